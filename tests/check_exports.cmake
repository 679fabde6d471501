# Fails unless the dynamic symbol table of LIB defines exactly one function:
# regfit.  NM: the nm of the target (default: nm).
if(NOT NM)
  set(NM nm)
endif()
execute_process(COMMAND ${NM} -D --defined-only ${LIB}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [TtWwiI] [^\n]+" funcs "${out}")
if(NOT funcs MATCHES "^[0-9a-f]+ T regfit$")
  message(FATAL_ERROR "exported functions are not exactly {regfit}:\n${out}")
endif()
