# cmake -DSOURCE=<source folder> -P inputs.cmake
# Builds what the npm package carries from the other WebAssembly builds:
# build/wasm/regfit.wasm and regfit_scalar.wasm (wasm preset) and
# build/web/npm/engine.mjs and engine.wasm (web preset), configuring a preset first when
# needed.
foreach(step "wasm;regfit;regfit_scalar" "web;regfit_npm_engine")
  list(POP_FRONT step preset)
  if(NOT EXISTS "${SOURCE}/build/${preset}/CMakeCache.txt")
    execute_process(COMMAND "${CMAKE_COMMAND}" --preset ${preset}
                    WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE rc OUTPUT_QUIET)
    if(rc)
      message(FATAL_ERROR "configuring the ${preset} preset failed")
    endif()
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build --preset ${preset} --target ${step}
                  WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE rc OUTPUT_QUIET)
  if(rc)
    message(FATAL_ERROR "building ${step} in build/${preset} failed")
  endif()
endforeach()
