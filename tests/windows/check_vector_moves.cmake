# Fails if the DLL's code holds an aligned vector move: its wider vector
# paths rely on every such move having become the unaligned form, since the
# compiler may spill a wide register to a stack slot that is not aligned.
#   cmake -DOBJDUMP=... -DDLL=... -P check_vector_moves.cmake
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${DLL}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${DLL} failed")
endif()
string(REGEX MATCHALL "[^\n]*[ \t](v?movap[sd]|v?movdqa(32|64)?|v?movntdqa)[ \t][^\n]*" aligned "${out}")
list(LENGTH aligned n)
if(n GREATER 0)
  list(SUBLIST aligned 0 5 shown)
  string(REPLACE ";" "\n" shown "${shown}")
  message(FATAL_ERROR "${DLL}: ${n} aligned vector moves, e.g.\n${shown}")
endif()
string(REGEX MATCHALL "[ \t]vmovup[sd][ \t][^\n]*ymm" wide "${out}")
list(LENGTH wide nwide)
message(STATUS "${DLL}: no aligned vector move; ${nwide} unaligned 32-byte moves")
