# Fails unless the disassembly of FILE holds instructions of the vector path
# it must run (a path left out by its #if would still give the right bits).
#   cmake -DOBJDUMP=... -DFILE=... -DPATTERN=regex -DWHAT=name -P check_vector_code.cmake
execute_process(COMMAND ${OBJDUMP} -d ${FILE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${FILE} failed")
endif()
string(REGEX MATCHALL "${PATTERN}" found "${out}")
list(LENGTH found n)
if(n EQUAL 0)
  message(FATAL_ERROR "${FILE}: no ${WHAT} instruction (${PATTERN}): the path is not built")
endif()
message(STATUS "${FILE}: ${n} ${WHAT} instructions")
