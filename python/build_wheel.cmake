# Builds the wheel from a staging folder made afresh, so that nothing of an
# earlier build (setuptools' build/ and egg-info folders) slips into it.
# Usage: cmake -DPYTHON=... -DSTAGE=... -DOUTDIR=... -DWHEEL=...
#              -DFILES=a;b;... -DPACKAGE_FILES=a;b;... -DLIBRARY=... -DSONAME=... -P build_wheel.cmake
#   FILES          go to the top of the staging folder (pyproject.toml, setup.py...)
#   PACKAGE_FILES  go into the package folder regfit/
#   LIBRARY        the shared library, copied into regfit/ as SONAME
file(REMOVE_RECURSE ${STAGE})
file(REMOVE ${WHEEL})
file(MAKE_DIRECTORY ${STAGE}/regfit ${OUTDIR})
file(COPY ${FILES} DESTINATION ${STAGE})
file(COPY ${PACKAGE_FILES} DESTINATION ${STAGE}/regfit)
file(COPY_FILE ${LIBRARY} ${STAGE}/regfit/${SONAME})
execute_process(
  COMMAND ${PYTHON} -m build --wheel --no-isolation --skip-dependency-check --outdir ${OUTDIR}
          ${STAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT EXISTS ${WHEEL})
  message(FATAL_ERROR "building the wheel failed (${status}):\n${out}")
endif()
