# Build for WebAssembly with Debian's clang, lld and wasi-libc headers:
#   cmake --preset wasm   ->   build/wasm/regfit.wasm
# The module imports nothing: the library needs no system interface, and
# only the compiler's memory routines come from wasi-libc.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(REGFIT_WASM_TARGET wasm32-wasi)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${REGFIT_WASM_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${REGFIT_WASM_TARGET})
# Compiler checks build a static library: a wasm program needs an entry.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
