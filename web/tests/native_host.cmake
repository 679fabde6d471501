# cmake -DSOURCE=<source folder> -P native_host.cmake
# Builds the native command-line host that the page's test compares with,
# build/linux/regfit (configuring the linux preset first when needed), so
# that the web workflow does not depend on another one having run.
if(NOT EXISTS "${SOURCE}/build/linux/CMakeCache.txt")
  execute_process(COMMAND "${CMAKE_COMMAND}" --preset linux
                  WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE rc OUTPUT_QUIET)
  if(rc)
    message(FATAL_ERROR "configuring the linux preset failed")
  endif()
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build --preset linux --target regfit_cli
                WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "building build/linux/regfit failed")
endif()
