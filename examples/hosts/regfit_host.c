/*
 * A host program in C that loads the library at run time, as most hosts of
 * the DLL do: LoadLibrary and GetProcAddress on Windows, dlopen and dlsym
 * elsewhere.  It makes the typical call and prints its results.
 *
 *   regfit_host [LIBRARY]     default: regfit.dll, or libregfit.so.1
 *
 * A host that links the import library (or -lregfit) calls regfit directly
 * through the header instead, as examples/typical_call.c does.
 */
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "regfit.h"

/* REGFIT_CALL is stdcall on 32-bit Windows and the default elsewhere. */
typedef void(REGFIT_CALL *regfit_fn)(const int32_t *param, float *result, const float *data);

int main(int argc, char **argv) {
  enum { NVAR = 2, NCASE = 4 };
  int32_t param[30 + NCASE];
  float data[(NVAR + 1) * NCASE] = {
      1, 3, 2, 5, /* y  */
      1, 2, 3, 4, /* x1 */
      1, 0, 1, 0, /* x2 */
  };
  float result[REGFIT_RESULT_WORDS];
  regfit_fn fit;
  int i;

#ifdef _WIN32
  HMODULE lib = LoadLibraryA(argc > 1 ? argv[1] : "regfit.dll");
  if (!lib) {
    fprintf(stderr, "cannot load the library\n");
    return 1;
  }
  /* By name; MAKEINTRESOURCEA(1) would find it by ordinal. */
  fit = (regfit_fn)(void (*)(void))GetProcAddress(lib, "regfit");
#else
  void *lib = dlopen(argc > 1 ? argv[1] : "libregfit.so.1", RTLD_NOW);
  if (!lib) {
    fprintf(stderr, "cannot load the library: %s\n", dlerror());
    return 1;
  }
  *(void **)&fit = dlsym(lib, "regfit");
#endif
  if (!fit) {
    fprintf(stderr, "regfit not found in the library\n");
    return 1;
  }

  memset(param, 0, sizeof param);
  param[0] = NVAR;
  param[1] = NCASE;
  param[11] = param[12] = 1;                      /* both variables */
  for (i = 0; i < NCASE; ++i) param[30 + i] = 1; /* every case */
  for (i = 0; i < REGFIT_RESULT_WORDS; ++i) result[i] = 0.0f;

  fit(param, result, data);

  printf("coefficients      %.9g %.9g\n", result[0], result[1]);
  printf("intercept         %.9g\n", result[2]);
  printf("std coefficients  %.9g %.9g\n", result[20], result[21]);
  printf("multiple R        %.9g\n", result[39]);
  printf("partial correlations\n");
  for (i = 0; i < 3; ++i)
    printf("  %12.9g %12.9g %12.9g\n", result[40 + 3 * i], result[41 + 3 * i],
           result[42 + 3 * i]);

#ifdef _WIN32
  FreeLibrary(lib);
#else
  dlclose(lib);
#endif
  return 0;
}
