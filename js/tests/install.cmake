# An empty project with the package installed from its tarball, offline (the
# package has no dependencies), and the test files copied in so that they
# import it by its name, as its users do.
# Usage: cmake -DNPM=... -DPROJECT=... -DTARBALL=... -DTESTS=... -P install.cmake
file(REMOVE_RECURSE ${PROJECT})
file(MAKE_DIRECTORY ${PROJECT})
file(WRITE ${PROJECT}/package.json
  "{\"name\": \"regfit-consumer\", \"private\": true, \"type\": \"module\"}\n")
execute_process(
  COMMAND ${NPM} install --offline --no-audit --no-fund --ignore-scripts --loglevel=error ${TARBALL}
  WORKING_DIRECTORY ${PROJECT} COMMAND_ERROR_IS_FATAL ANY)
file(GLOB files ${TESTS}/*.mjs ${TESTS}/*.cjs ${TESTS}/*.test.ts ${TESTS}/*.test.cts ${TESTS}/tsconfig.json ${TESTS}/fixtures/*)
file(COPY ${files} DESTINATION ${PROJECT})
