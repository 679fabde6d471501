# Compiler flags that fix the arithmetic: every double operation rounds on its
# own, nothing is fused or reassociated, and 32-bit x86 uses SSE2, never x87
# extended precision.  -fno-math-errno lets sqrt compile to the IEEE square
# root instruction without a library call; it changes no result.

function(regfit_warning_flags target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(REGFIT_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

function(regfit_numeric_flags target)
  regfit_warning_flags(${target})
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -ffp-contract=off -fno-fast-math -fno-math-errno)
    if((CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR
        (CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^wasm"))
       AND NOT EMSCRIPTEN)
      target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
  endif()
endfunction()
