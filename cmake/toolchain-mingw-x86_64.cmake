# Cross build for 64-bit Windows (x64) with the mingw-w64 toolchain:
#   cmake --preset win64   ->   build/win64/regfit.dll
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(REGFIT_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model (Debian's -posix compilers), for std::thread in the
# command-line host; the DLL uses no threads and comes out the same bytes.
set(CMAKE_C_COMPILER ${REGFIT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${REGFIT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${REGFIT_MINGW_TRIPLE}-windres)

# Programs come from the build machine; nothing else is looked up there.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run the Windows programs under Wine, in the prefix that the
# environment variable WINEPREFIX names (the tests keep one in the build tree).
set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine64-run.sh)
