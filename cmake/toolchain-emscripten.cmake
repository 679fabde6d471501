# WebAssembly with the system's emscripten (Debian's package): finds emcc on
# PATH and uses the CMake platform file that ships beside it.
find_program(REGFIT_EMCC emcc REQUIRED)
get_filename_component(_emcc_real "${REGFIT_EMCC}" REALPATH)
get_filename_component(_em_root "${_emcc_real}" DIRECTORY)
set(_em_platform "${_em_root}/cmake/Modules/Platform/Emscripten.cmake")
if(NOT EXISTS "${_em_platform}")
  message(FATAL_ERROR "emscripten's CMake platform file not found beside ${_emcc_real}")
endif()
include("${_em_platform}")

# emcc runs node scripts that need the acorn parser.  Debian installs it under
# /usr/share/nodejs, which a Node.js from another source does not search, so
# every link names that folder.
execute_process(COMMAND node -e "require('acorn')" RESULT_VARIABLE _acorn_missing
                OUTPUT_QUIET ERROR_QUIET)
if(_acorn_missing AND EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs"
      CACHE STRING "" FORCE)
endif()
