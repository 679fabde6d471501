# Fails unless the DLL imports nothing, or only from KERNEL32.dll: no MinGW
# runtime DLL (libgcc_s_*, libstdc++-6, libwinpthread-1), no C runtime.
# With ALLOWED, a program may import from those DLLs (names in capitals).
#   cmake -DOBJDUMP=... -DDLL=... [-DALLOWED=NAME.DLL;...] -P check_imports.cmake
if(NOT DEFINED ALLOWED)
  set(ALLOWED KERNEL32.DLL)
endif()
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${out}")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" name "${line}")
  string(TOUPPER "${name}" upper)
  list(FIND ALLOWED "${upper}" allowed)
  if(allowed EQUAL -1)
    message(FATAL_ERROR "${DLL} imports from ${name}")
  endif()
endforeach()
list(LENGTH imports n)
message(STATUS "${DLL}: ${n} imported DLLs (${imports})")
