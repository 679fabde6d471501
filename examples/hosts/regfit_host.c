/*
 * A host program in C that loads the library at run time, as most hosts of
 * the DLL do: LoadLibrary and GetProcAddress on Windows, dlopen and dlsym
 * elsewhere.  It makes the typical call and prints its results, then a
 * degenerate call (an exact fit) with floating-point exceptions masked around
 * it: the library's degenerate calls raise invalid, division by zero or
 * overflow, which trap in a host that unmasked them.
 *
 *   regfit_host [LIBRARY]     default: regfit.dll, or libregfit.so.1
 *
 * A host that links the import library (or -lregfit) calls regfit directly
 * through the header instead, as examples/typical_call.c does.
 */
#include <fenv.h>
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

/* Calls fit with every floating-point exception masked, then restores the
 * caller's environment (its masks and flags).  With the Microsoft C runtime:
 * _controlfp_s(&saved, _MCW_EM, _MCW_EM) before, _clearfp() and
 * _controlfp_s(&unused, saved, _MCW_EM) after. */
static void fit_masked(regfit_fn fit, const int32_t *param, float *result, const float *data) {
  fenv_t saved;
  feholdexcept(&saved);
  fit(param, result, data);
  fesetenv(&saved);
}

int main(int argc, char **argv) {
  enum { NVAR = 2, NCASE = 4 };
  int32_t param[30 + NCASE];
  float data[(NVAR + 1) * NCASE] = {
      1, 3, 2, 5, /* y  */
      1, 2, 3, 4, /* x1 */
      1, 0, 1, 0, /* x2 */
  };
  const float exact[2 * 3] = {
      3, 5, 7, /* y = 1 + 2 x */
      1, 2, 3, /* x */
  };
  float result[REGFIT_RESULT_WORDS];
  regfit_fn fit;
  uint32_t bits;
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

  fit_masked(fit, param, result, data);

  printf("coefficients      %.9g %.9g\n", result[0], result[1]);
  printf("intercept         %.9g\n", result[2]);
  printf("std coefficients  %.9g %.9g\n", result[20], result[21]);
  printf("multiple R        %.9g\n", result[39]);
  printf("partial correlations\n");
  for (i = 0; i < 3; ++i)
    printf("  %12.9g %12.9g %12.9g\n", result[40 + 3 * i], result[41 + 3 * i],
           result[42 + 3 * i]);

  /* The exact fit: one variable, three cases on a line. */
  memset(param, 0, sizeof param);
  param[0] = 1;
  param[1] = 3;
  param[11] = 1;
  for (i = 0; i < 3; ++i) param[30 + i] = 1;
  fit_masked(fit, param, result, exact);
  memcpy(&bits, &result[41], sizeof bits);
  printf("exact fit         %.9g %.9g R %.9g, partial correlation bits %08X\n", result[0],
         result[1], result[39], (unsigned)bits);

#ifdef _WIN32
  FreeLibrary(lib);
#else
  dlclose(lib);
#endif
  return 0;
}
