# cpack pre-build script: fixes the time stamp of every file in the packages.
# SOURCE_DATE_EPOCH when it is set, else the time of the last commit of the
# source tree; cpack and cmake -E tar both read it from the environment.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${CPACK_REGFIT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "not a git checkout: set SOURCE_DATE_EPOCH (seconds since 1970) "
                        "to the time the packages should carry")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
