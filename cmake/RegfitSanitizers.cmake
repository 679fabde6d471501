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
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # clang links its sanitizer runtime into executables only, and its C++
    # part only when the C++ driver links.  So a shared library leaves the
    # runtime's symbols to the program that loads it and cannot be linked
    # with --no-undefined, and C programs that load the C++ library are
    # linked by the C++ driver.  Applied once every directory is configured.
    function(_regfit_link_for_clang_sanitizers dir)
      get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(_t IN LISTS _targets)
        get_target_property(_type ${_t} TYPE)
        if(_type STREQUAL "EXECUTABLE")
          set_target_properties(${_t} PROPERTIES LINKER_LANGUAGE CXX)
        endif()
      endforeach()
      get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
      foreach(_d IN LISTS _subdirs)
        _regfit_link_for_clang_sanitizers(${_d})
      endforeach()
    endfunction()
    function(_regfit_clang_sanitizer_fixups)
      if(TARGET regfit)
        get_target_property(_opts regfit LINK_OPTIONS)
        list(REMOVE_ITEM _opts -Wl,--no-undefined)
        set_target_properties(regfit PROPERTIES LINK_OPTIONS "${_opts}")
      endif()
      _regfit_link_for_clang_sanitizers(${CMAKE_SOURCE_DIR})
    endfunction()
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
                   CALL _regfit_clang_sanitizer_fixups)
  endif()
endif()
