# The 32-bit DLL through import libraries that a Windows developer makes
# from the packaged regfit.def, with each of the usual tools and no option
# beyond the machine:
#   mingw:  i686-w64-mingw32-dlltool -d regfit.def -l libregfit.dll.a,
#           then gcc links tests/windows/msvc_host.c against it
#   llvm:   llvm-dlltool -m i386 -d regfit.def -l regfit.lib,
#           then clang (MSVC ABI) and lld-link
# The host calls regfit through the header (the stdcall symbol _regfit@12)
# and prints the typical call's words.  Each program runs on the PE loader
# (regfit_pe32_run: the program's imports bound to the DLL's exports as
# Windows binds them) with every runner of the 32-bit tests, and under
# 32-bit Wine where that runs.  Included by tests/windows/CMakeLists.txt
# (32-bit), after the runners are known.
set(def ${PROJECT_BINARY_DIR}/package/regfit.def)
set(host ${CMAKE_CURRENT_SOURCE_DIR}/msvc_host.c)
set(header ${PROJECT_SOURCE_DIR}/include/regfit.h)
set(import_dir ${CMAKE_CURRENT_BINARY_DIR}/import_libs)
set(warnings -Wall -Wextra)
if(REGFIT_WERROR)
  list(APPEND warnings -Werror)
endif()

add_custom_command(OUTPUT regfit_pe32_run
  COMMAND ${REGFIT_HOST_CC} ${host_flags} -I${here} ${here}/pe32_run.c ${here}/pe32_loader.c
          -o regfit_pe32_run
  DEPENDS ${here}/pe32_run.c ${loader}
  COMMENT "Building the 32-bit PE program runner (host compiler, -m32 -static)"
  VERBATIM)

# Each program sits next to its own copy of regfit.dll, where Windows finds it.
add_custom_command(OUTPUT ${import_dir}/mingw/host.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${REGFIT_DLL} ${import_dir}/mingw/regfit.dll
  COMMAND ${CMAKE_DLLTOOL} -d ${def} -l libregfit.dll.a
  COMMAND ${CMAKE_C_COMPILER} -O2 -msse2 -ffreestanding -fno-tree-loop-distribute-patterns
          ${warnings} -I${PROJECT_SOURCE_DIR}/include ${host} -nostdlib -Wl,-e,_start
          libregfit.dll.a -lkernel32 -o host.exe
  DEPENDS ${def} ${host} ${header} regfit
  WORKING_DIRECTORY ${import_dir}/mingw
  COMMENT "Linking the host through libregfit.dll.a made by dlltool from regfit.def"
  VERBATIM)
set(programs mingw)
set(outputs ${import_dir}/mingw/host.exe)
if(REGFIT_CLANG AND REGFIT_LLD_LINK)
  add_custom_command(OUTPUT ${import_dir}/llvm/host.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${REGFIT_DLL} ${import_dir}/llvm/regfit.dll
    COMMAND ${REGFIT_LLVM_DLLTOOL} -m i386 -d ${def} -l regfit.lib
    COMMAND ${REGFIT_LLVM_DLLTOOL} -m i386 -k -d ${CMAKE_CURRENT_BINARY_DIR}/kernel32.def
            -l kernel32.lib
    COMMAND ${REGFIT_CLANG} --target=i686-pc-windows-msvc -ffreestanding -O2 ${warnings}
            -I${PROJECT_SOURCE_DIR}/include -c ${host} -o host.obj
    COMMAND ${REGFIT_LLD_LINK} /nologo /nodefaultlib /entry:start /subsystem:console
            /out:host.exe host.obj regfit.lib kernel32.lib
    DEPENDS ${def} ${host} ${header} regfit ${CMAKE_CURRENT_BINARY_DIR}/kernel32.def
    WORKING_DIRECTORY ${import_dir}/llvm
    COMMENT "Linking the host through regfit.lib made by llvm-dlltool from regfit.def"
    VERBATIM)
  list(APPEND programs llvm)
  list(APPEND outputs ${import_dir}/llvm/host.exe)
endif()
file(MAKE_DIRECTORY ${import_dir}/mingw ${import_dir}/llvm)
add_custom_target(regfit_import_lib_hosts ALL DEPENDS regfit_pe32_run ${outputs})

foreach(program IN LISTS programs)
  set(exe ${import_dir}/${program}/host.exe)
  foreach(runner IN LISTS runners)
    set(prefix ${runner_prefix_${runner}})
    add_test(NAME win32_import_lib_${program}_${runner}
      COMMAND ${CMAKE_COMMAND} -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/msvc_host.expected
              "-DCOMMAND=${prefix};${CMAKE_CURRENT_BINARY_DIR}/regfit_pe32_run;${exe};${import_dir}/${program}/regfit.dll"
              -P ${REGFIT_COMPARE})
  endforeach()
  add_test(NAME win32_import_lib_${program}_wine
    COMMAND ${CMAKE_COMMAND} -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/msvc_host.expected
            "-DCOMMAND=${CMAKE_CROSSCOMPILING_EMULATOR};${exe}" -P ${REGFIT_COMPARE})
  set_tests_properties(win32_import_lib_${program}_wine PROPERTIES
    ENVIRONMENT "${wine_env}" FIXTURES_REQUIRED win32_wine
    SKIP_RETURN_CODE 77 SKIP_REGULAR_EXPRESSION "skipped: ")
endforeach()
