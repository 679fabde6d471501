# Sanitizer builds.  REGFIT_SANITIZE lists the sanitizers for -fsanitize=
# (the sanitizer presets use "address,undefined"); every target defined after
# this file is included is instrumented, and any report ends the program
# (-fno-sanitize-recover=all).  The numeric flags of RegfitFlags.cmake stay
# in force.
set(REGFIT_SANITIZE "" CACHE STRING "Sanitizers for -fsanitize= (empty: none)")

if(REGFIT_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "REGFIT_SANITIZE needs gcc or clang")
  endif()
  add_compile_options(-fsanitize=${REGFIT_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${REGFIT_SANITIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # gcc's instrumentation makes -Wmaybe-uninitialized report false
    # positives (in std::regex, for one), which -Werror would turn into errors.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# A C program that calls the C++ library.  clang links the C++ part of its
# sanitizer runtime only when the C++ driver links, so a sanitized C host is
# linked as C++.
function(regfit_c_host_link target)
  if(REGFIT_SANITIZE)
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
  endif()
endfunction()
