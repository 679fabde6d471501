# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu):
#   cmake --preset aarch64   ->   build/aarch64/libregfit.so
# The tests run the library's own bytes under qemu-aarch64 (user mode), with
# the target's C runtime from /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(REGFIT_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${REGFIT_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${REGFIT_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${REGFIT_CROSS_TRIPLE})

# How the tests start a program of the target (user-mode emulation).
find_program(REGFIT_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(REGFIT_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${REGFIT_QEMU_AARCH64} -L /usr/${REGFIT_CROSS_TRIPLE})
endif()

# Programs come from the build machine; nothing else is looked up there.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
