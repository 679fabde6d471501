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

# regfit.def for the package: the DLL's export table as a caller sees it
# (names and ordinals, without the linker's internal names), from which a
# Windows developer makes an import library (lib /def:, dlltool,
# llvm-dlltool).  Both import libraries of the build come from it the same
# way, so the shipped ones are what the developer would make.
#
# On 32-bit x86 a host that calls through the header refers to the stdcall
# symbol _regfit@12, which neither export name gives an import library
# (dlltool makes _regfit from "regfit" and __regfit@12 from "_regfit@12").
# One more line, written as MinGW writes a decorated name (no leading
# underscore), adds that symbol, imported by ordinal 1, the export regfit:
#   regfit@12 @1 NONAME
# GNU dlltool and llvm-dlltool both read it so; ordinals never change, and
# the DLL's export table is not touched.  (An alias through "==" works with
# GNU dlltool, but llvm-dlltool makes it a weak alias that lld-link refuses
# under /safeseh, its default on x86.)
set(REGFIT_PACKAGE_DEF ${PROJECT_BINARY_DIR}/package/regfit.def)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(bits 32)
else()
  set(bits 64)
endif()
file(STRINGS ${REGFIT_DEF} def_exports REGEX "^[ \t]+[^; \t]")
set(def_text "; Exports of regfit.dll (${bits}-bit), version ${PROJECT_VERSION}: name and ordinal.\n")
string(APPEND def_text "LIBRARY regfit.dll\nEXPORTS\n")
foreach(line IN LISTS def_exports)
  string(REGEX REPLACE "^[ \t]*([^ \t=]+).*(@[0-9]+)[ \t]*$" "    \\1 \\2" line "${line}")
  string(APPEND def_text "${line}\n")
endforeach()
if(bits EQUAL 32)
  string(APPEND def_text
    "; For import libraries only (not a third export): the stdcall symbol\n"
    "; _regfit@12 that a call through regfit.h refers to, imported by ordinal 1.\n"
    "    regfit@12 @1 NONAME\n")
endif()
file(WRITE ${REGFIT_PACKAGE_DEF} "${def_text}")

# The import library for MinGW (libregfit.dll.a).  On 32-bit x86 ld's own
# (made from the export names) lacks _regfit@12: dlltool makes it from the
# package's regfit.def.  dlltool names the archive members after the output
# path and a prefix: fixed here, so the library does not depend on where the
# build runs.
if(bits EQUAL 32)
  add_custom_command(TARGET regfit POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --temp-prefix regfit -d ${REGFIT_PACKAGE_DEF}
            -l $<TARGET_LINKER_FILE_NAME:regfit>
    WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:regfit>
    VERBATIM)
endif()

# regfit.lib: the import library for the Microsoft linker (link.exe,
# lld-link), in the short import format that linker reads, from the same
# regfit.def.
find_program(REGFIT_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED
  DOC "llvm-dlltool, which writes regfit.lib (Debian: llvm-14)")
if(bits EQUAL 32)
  set(msvc_machine i386)
else()
  set(msvc_machine i386:x86-64)
endif()
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/regfit.lib
  COMMAND ${REGFIT_LLVM_DLLTOOL} -m ${msvc_machine}
          -d ${REGFIT_PACKAGE_DEF} -l ${PROJECT_BINARY_DIR}/regfit.lib
  DEPENDS ${REGFIT_PACKAGE_DEF}
  COMMENT "Writing regfit.lib, the import library for the Microsoft linker"
  VERBATIM)
add_custom_target(regfit_msvc_lib ALL DEPENDS ${PROJECT_BINARY_DIR}/regfit.lib)
