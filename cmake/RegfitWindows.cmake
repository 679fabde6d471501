# The Windows DLL: regfit.dll in the top of the build tree, its export table
# from one .def file per target, an entry point that does nothing, and a
# version resource.
#
# The DLL depends on no runtime DLL: it is linked without the C runtime and
# without start-up files, so it imports nothing (a clean Windows loads it as
# it is).  The library code needs no runtime: no allocation, no exceptions, no
# I/O, and sqrt compiles to the SSE2 instruction (-fno-math-errno).  The
# memory routines that the compiler emits calls to come from dll_runtime.c,
# and libgcc is linked statically in case the compiler emits a helper call;
# the Windows tests check the import table.
enable_language(RC)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(REGFIT_DEF ${PROJECT_SOURCE_DIR}/src/boundary/regfit-win32.def)
  set(REGFIT_DLL_DESCRIPTION "regfit multiple linear regression (32-bit, stdcall)")
  set(REGFIT_DLL_ENTRY _DllMainCRTStartup@12)
else()
  set(REGFIT_DEF ${PROJECT_SOURCE_DIR}/src/boundary/regfit-win64.def)
  set(REGFIT_DLL_DESCRIPTION "regfit multiple linear regression (64-bit)")
  set(REGFIT_DLL_ENTRY DllMainCRTStartup)
endif()

configure_file(${PROJECT_SOURCE_DIR}/src/boundary/regfit.rc.in
               ${PROJECT_BINARY_DIR}/regfit.rc @ONLY)

# Every vector path, the AVX2 one included, is chosen at run time as on
# Linux.  GCC for mingw-w64 does not keep 32-byte stack slots aligned, so the
# assembler turns every aligned vector move into the unaligned form: a spill
# to a misaligned slot cannot fault, and the arithmetic is the same.
set(REGFIT_DLL_FLAGS -Wa,-muse-unaligned-vector-move)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # A 32-bit Windows caller keeps the stack 4-byte aligned only.  Every
  # function that needs more (vector spills) realigns its own frame.
  list(APPEND REGFIT_DLL_FLAGS -mincoming-stack-boundary=2)
endif()
target_compile_options(regfit_objects PRIVATE ${REGFIT_DLL_FLAGS})

# regfit_add_dll(TARGET DIR [SOURCES...]): a regfit.dll in DIR from the
# library objects or, with SOURCES, from those compiled on their own (the
# test variants that run one vector path only).
function(regfit_add_dll target dir)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/boundary/dll_runtime.c PROPERTIES
    COMPILE_OPTIONS "-ffreestanding;-fno-tree-loop-distribute-patterns")
  if(ARGN)
    add_library(${target} SHARED ${ARGN})
  else()
    add_library(${target} SHARED $<TARGET_OBJECTS:regfit_objects>)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_sources(${target} PRIVATE
    ${PROJECT_SOURCE_DIR}/src/boundary/dll_main.cpp
    ${PROJECT_SOURCE_DIR}/src/boundary/dll_runtime.c
    ${PROJECT_BINARY_DIR}/regfit.rc
    ${REGFIT_DEF})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  regfit_numeric_flags(${target})
  target_compile_options(${target} PRIVATE ${REGFIT_DLL_FLAGS})
  # regfit.dll, not libregfit.dll; the import library stays libregfit.dll.a.
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME regfit
    RUNTIME_OUTPUT_DIRECTORY ${dir}
    ARCHIVE_OUTPUT_DIRECTORY ${dir}
    LINK_DEPENDS ${REGFIT_DEF})
  target_link_options(${target} PRIVATE
    -nostdlib -nostartfiles -static-libgcc
    -Wl,--entry=${REGFIT_DLL_ENTRY}
    -Wl,--no-insert-timestamp      # the same sources give the same bytes
    -Wl,--no-undefined)
  target_link_libraries(${target} PRIVATE gcc)
endfunction()

regfit_add_dll(regfit ${PROJECT_BINARY_DIR})
add_library(regfit::regfit ALIAS regfit)

# The import library (libregfit.dll.a) for hosts that link it through the
# header.  On 32-bit x86 such a host refers to the stdcall symbol
# _regfit@12, which the linker's import library (made from the export names)
# lacks; dlltool makes one that binds _regfit@12 to the export named regfit.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  file(WRITE ${PROJECT_BINARY_DIR}/regfit-import.def
    "; Import library only: the stdcall symbol, imported by the plain name.\n"
    "LIBRARY regfit.dll\nEXPORTS\n    regfit@12 @1\n")
  # dlltool names the archive members after the output path and a prefix:
  # fixed here, so the library does not depend on where the build runs.
  add_custom_command(TARGET regfit POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at --temp-prefix regfit
            -d ${PROJECT_BINARY_DIR}/regfit-import.def
            -l $<TARGET_LINKER_FILE_NAME:regfit>
    WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:regfit>
    VERBATIM)
endif()

# regfit.lib: the import library for the Microsoft linker (link.exe,
# lld-link), in the short import format that linker reads.  On 32-bit x86 it
# binds the stdcall symbol _regfit@12 to the export named regfit; on x64 the
# symbol is plain regfit.
find_program(REGFIT_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED
  DOC "llvm-dlltool, which writes regfit.lib (Debian: llvm-14)")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(msvc_machine i386)
  set(msvc_export "regfit@12")
  set(msvc_kill_at -k)
else()
  set(msvc_machine i386:x86-64)
  set(msvc_export "regfit")
  set(msvc_kill_at)
endif()
file(WRITE ${PROJECT_BINARY_DIR}/regfit-msvc.def
  "; regfit.lib only: the symbol a Microsoft-ABI caller refers to.\n"
  "LIBRARY regfit.dll\nEXPORTS\n    ${msvc_export}\n")
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/regfit.lib
  COMMAND ${REGFIT_LLVM_DLLTOOL} -m ${msvc_machine} ${msvc_kill_at}
          -d ${PROJECT_BINARY_DIR}/regfit-msvc.def -l ${PROJECT_BINARY_DIR}/regfit.lib
  DEPENDS ${PROJECT_BINARY_DIR}/regfit-msvc.def
  COMMENT "Writing regfit.lib, the import library for the Microsoft linker"
  VERBATIM)
add_custom_target(regfit_msvc_lib ALL DEPENDS ${PROJECT_BINARY_DIR}/regfit.lib)
