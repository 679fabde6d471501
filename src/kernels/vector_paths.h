// The vector paths of the kernels: the one list of them.
//
// Each row names a path and the processor family it is built for (any, x86,
// arm64 or wasm); within a family the widest path comes last, since a call
// runs the last path of the list that is built and runs here.  Everything
// else is made from this list or checked against it: the VectorPath enum and
// the path names (kernels.h), the library's sources path_<name>.cpp and the
// Windows test DLLs (CMake reads the rows below), the tests and the
// benchmark (they iterate the enum).  The table in dispatch.cpp has one row
// per path, at its enum value, checked at compile time.
//
// To add a path: a row here, path_<name>.cpp (an Isa and the shared
// row_kernels.inc, like path_avx2.cpp), and its row in dispatch.cpp (when
// the compiler builds it, and the test that says whether it runs).
#ifndef REGFIT_KERNELS_VECTOR_PATHS_H
#define REGFIT_KERNELS_VECTOR_PATHS_H

// clang-format off
#define REGFIT_VECTOR_PATHS(X) \
  X(generic, any)              \
  X(sse2, x86)                 \
  X(avx2, x86)                 \
  X(avx512, x86)               \
  X(neon, arm64)               \
  X(simd128, wasm)
// clang-format on

#endif
