# Runs COMMAND (a list) and fails unless it exits 0 and its standard output,
# with carriage returns removed, equals the file EXPECTED.
#   cmake -DCOMMAND="prog;arg..." -DEXPECTED=file [-DWORKDIR=dir] -P run_and_compare.cmake
if(NOT WORKDIR)
  set(WORKDIR .)
endif()
execute_process(COMMAND ${COMMAND} WORKING_DIRECTORY ${WORKDIR}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REPLACE "\r" "" out "${out}")
file(READ ${EXPECTED} want)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exit status ${rc}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(NOT out STREQUAL want)
  message(FATAL_ERROR "output differs from ${EXPECTED}\ngot:\n${out}\nwant:\n${want}\nstderr:\n${err}")
endif()
message(STATUS "output as expected:\n${out}")
