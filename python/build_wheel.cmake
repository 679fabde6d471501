# Builds the wheel from a staging folder made afresh, so that nothing of an
# earlier build (setuptools' build/ and egg-info folders) slips into it.
# Usage: cmake -DPYTHON=... -DSTAGE=... -DOUTDIR=... -DWHEEL=...
#              -DFILES=a;b;... -DPACKAGE_FILES=a;b;... -DLIBRARY=... -DSONAME=...
#              -DPLATFORM=... -P build_wheel.cmake
#   FILES          go to the top of the staging folder (pyproject.toml, setup.py...)
#   PACKAGE_FILES  go into the package folder regfit/
#   LIBRARY        the shared library, copied into regfit/ as SONAME
#   PLATFORM       the wheel's platform tag (manylinux_2_18_x86_64...)
file(REMOVE_RECURSE ${STAGE})
file(REMOVE ${WHEEL})
file(MAKE_DIRECTORY ${STAGE}/regfit ${OUTDIR})
file(COPY ${FILES} DESTINATION ${STAGE})
file(COPY ${PACKAGE_FILES} DESTINATION ${STAGE}/regfit)
file(COPY_FILE ${LIBRARY} ${STAGE}/regfit/${SONAME})
# The wheel records each file's mode: from the kind of file (0755 where the
# owner may execute, else 0644), never from the umask of the build.  The
# staged files are set so, and the files that setuptools writes itself
# (METADATA, WHEEL...) are made under umask 022.
execute_process(COMMAND chmod -R u=rwX,go=rX ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env REGFIT_WHEEL_PLATFORM=${PLATFORM}
          sh -c "umask 022 && exec \"$@\"" sh
          ${PYTHON} -m build --wheel --no-isolation --skip-dependency-check --outdir ${OUTDIR}
          ${STAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT EXISTS ${WHEEL})
  message(FATAL_ERROR "building the wheel failed (${status}):\n${out}")
endif()
