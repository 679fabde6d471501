# The WebAssembly module: regfit.wasm in the top of the build tree, exporting
# regfit, its memory and __heap_base (where free memory begins; the
# JavaScript module js/regfit.mjs places the three blocks there).
#
# The module imports nothing.  The library allocates nothing and needs no
# system interface; sqrt is the f64.sqrt instruction (-fno-math-errno).  It
# is linked without start files or default libraries; the memory routines
# that the compiler emits calls to come from wasi-libc's libc.a, which holds
# them free of any import.
set(REGFIT_WASM_STACK_BYTES 262144 CACHE STRING "Stack of the WebAssembly module, in bytes")

add_executable(regfit $<TARGET_OBJECTS:regfit_objects>)
set_target_properties(regfit PROPERTIES
  SUFFIX ".wasm"
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
target_link_options(regfit PRIVATE
  -nostartfiles -nodefaultlibs
  -Wl,--no-entry
  -Wl,--export=regfit
  -Wl,--export=__heap_base
  -Wl,-z,stack-size=${REGFIT_WASM_STACK_BYTES}
  -Wl,--stack-first            # a stack overflow traps instead of overwriting data
  -Wl,--strip-debug)
target_link_libraries(regfit PRIVATE c)
