# The WebAssembly modules, in the top of the build tree:
#   regfit.wasm         built for 128-bit SIMD (every current engine has it);
#   regfit_scalar.wasm  the same library without SIMD, for engines without it.
# Each exports regfit, its memory and __heap_base (where free memory begins;
# the JavaScript module js/regfit.mjs places the three blocks there).
#
# A module imports nothing.  The library allocates nothing and needs no
# system interface; sqrt is the f64.sqrt instruction (-fno-math-errno).  It
# is linked without start files or default libraries; the memory routines
# that the compiler emits calls to come from wasi-libc's libc.a, which holds
# them free of any import.
set(REGFIT_WASM_STACK_BYTES 262144 CACHE STRING "Stack of the WebAssembly modules, in bytes")

# The scalar module's objects: the library's sources as regfit_objects has
# them, without SIMD.
add_library(regfit_objects_scalar OBJECT ${REGFIT_SOURCES})
target_include_directories(regfit_objects_scalar PRIVATE
  ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
set_target_properties(regfit_objects_scalar PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
regfit_numeric_flags(regfit_objects_scalar)
target_compile_options(regfit_objects PRIVATE -msimd128)

function(regfit_wasm_module name objects)
  add_executable(${name} $<TARGET_OBJECTS:${objects}>)
  set_target_properties(${name} PROPERTIES
    SUFFIX ".wasm"
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  target_link_options(${name} PRIVATE
    -nostartfiles -nodefaultlibs
    -Wl,--no-entry
    -Wl,--export=regfit
    -Wl,--export=__heap_base
    -Wl,-z,stack-size=${REGFIT_WASM_STACK_BYTES}
    -Wl,--stack-first            # a stack overflow traps instead of overwriting data
    -Wl,--strip-debug)
  target_link_libraries(${name} PRIVATE c)
endfunction()

regfit_wasm_module(regfit regfit_objects)
regfit_wasm_module(regfit_scalar regfit_objects_scalar)
