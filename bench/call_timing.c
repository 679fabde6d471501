/*
 * Time per call of regfit through a library loaded at run time: the
 * 64-bit DLL under Wine (built by the win64 preset) against the Linux shared
 * library (built by the bench preset), the same problems as the benchmark's.
 * Run the two one after the other, pinned to one CPU, several times over,
 * and compare round by round (docs/speed.md).
 *
 *   regfit_call_timing LIBRARY [ROUNDS]
 *
 * Prints one line per size: ncol, nobs, and the smallest and the median
 * over the rounds of the time per call in microseconds, each round a batch
 * of about 2 ms (wall-clock time: Wine's thread CPU time is in 10 ms
 * ticks).
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "regfit.h"

#ifdef _WIN32
#include <windows.h>
typedef void(__stdcall *regfit_fn)(const int32_t *, float *, const float *);
static double seconds(void) {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return (double)t.QuadPart / (double)f.QuadPart;
}
static regfit_fn load(const char *path) {
  HMODULE lib = LoadLibraryA(path);
  FARPROC f = lib ? GetProcAddress(lib, "regfit") : NULL;
  regfit_fn fn = NULL;
  memcpy(&fn, &f, sizeof fn);
  return fn;
}
#else
#include <dlfcn.h>
#include <time.h>
typedef void (*regfit_fn)(const int32_t *, float *, const float *);
static double seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}
static regfit_fn load(const char *path) {
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  void *f = lib ? dlsym(lib, "regfit") : NULL;
  regfit_fn fn = NULL;
  memcpy(&fn, &f, sizeof fn);
  return fn;
}
#endif

static uint64_t state;
static double uniform(void) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return (double)(state >> 11) * 0x1.0p-53;
}

/* The benchmark's problem (bench/bench_regfit.cpp). */
static void make_problem(int ncol, int nobs, int32_t *param, float *data) {
  const int nvar = ncol - 1;
  int k, c, w;
  state = 0x5EED0000u + (uint64_t)ncol * 100003u + (uint64_t)nobs;
  for (c = 0; c < 30 + nobs; ++c) param[c] = 1;
  for (w = 2; w <= 29; ++w) param[w] = w >= 11 && w <= 10 + nvar;
  param[0] = nvar;
  param[1] = nobs;
  for (k = 1; k <= nvar; ++k)
    for (c = 0; c < nobs; ++c) data[(size_t)k * nobs + c] = (float)(-50.0 + 200.0 * uniform());
  for (c = 0; c < nobs; ++c) {
    double y = 12.375;
    for (k = 1; k <= nvar; ++k) y += (k % 3 - 1.3) * 0.71 * data[(size_t)k * nobs + c];
    data[c] = (float)(y + 80.0 * (uniform() - 0.5));
  }
}

static int by_value(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char **argv) {
  static const int cols[] = {3, 11, 20}, obs[] = {104, 1024, 16384, 65536};
  int rounds, i, j, r;
  regfit_fn fit;
  float result[REGFIT_RESULT_WORDS];
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s LIBRARY [ROUNDS]\n", argv[0]);
    return 2;
  }
  rounds = argc == 3 ? atoi(argv[2]) : 9;
  if (rounds < 1 || rounds > 99 || !(fit = load(argv[1]))) {
    fprintf(stderr, "%s: cannot load regfit\n", argv[1]);
    return 1;
  }
  for (i = 0; i < 3; ++i)
    for (j = 0; j < 4; ++j) {
      const int ncol = cols[i], nobs = obs[j];
      int32_t *param = malloc(sizeof *param * (30 + (size_t)nobs));
      float *data = malloc(sizeof *data * (size_t)ncol * nobs);
      double t[99];
      long reps = 1;
      if (!param || !data) return 1;
      make_problem(ncol, nobs, param, data);
      for (r = 0; r < rounds; ++r) {
        for (;;) {
          const double t0 = seconds();
          long n;
          for (n = 0; n < reps; ++n) fit(param, result, data);
          t[r] = seconds() - t0;
          if (t[r] >= 2e-3) break;
          reps *= 2;
        }
        t[r] /= (double)reps;
      }
      qsort(t, (size_t)rounds, sizeof t[0], by_value);
      printf("%d %d %.3f %.3f\n", ncol, nobs, t[0] * 1e6, t[rounds / 2] * 1e6);
      free(param);
      free(data);
    }
  return 0;
}
