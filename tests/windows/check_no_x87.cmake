# Fails if the 32-bit DLL holds any x87 instruction: its arithmetic is SSE2
# only, so not even a double passing through the x87 stack (fld/fstp) may
# appear.  Every x87 mnemonic starts with "f" (fld, fstp, fnstcw, fxch, ...)
# and no SSE2 or integer instruction does; the fxsave family is x87 state as
# well.  Disassembles all code sections.
#   cmake -DOBJDUMP=... -DDLL=... -P check_no_x87.cmake
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${DLL}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "file format pei-i386")
  message(FATAL_ERROR "${OBJDUMP} -d ${DLL} failed, or not a 32-bit image")
endif()
# Instruction lines: "  addr:\tmnemonic operands"; a symbol line starts a
# function.
string(REPLACE ";" "\\;" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(function "?")
set(found "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ <(.+)>:$")
    set(function "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ *([0-9a-f]+):\t(f[a-z0-9]*|wait)( |$)")
    math(EXPR count "${count} + 1")
    string(APPEND found "\n  ${function}: ${line}")
  endif()
endforeach()
if(count GREATER 0)
  message(FATAL_ERROR "${DLL}: ${count} x87 instructions:${found}")
endif()
message(STATUS "${DLL}: no x87 instruction")
