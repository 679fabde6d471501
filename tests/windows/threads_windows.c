/*
 * The shipped regfit.dll under real Windows threads (run under Wine here):
 *   1. threads call without a lock for a while: every result block is
 *      either bit-equal to the single-threaded result or marked rejected
 *      (NaN in words 0, 39 and 40, every other word untouched);
 *   2. a call abandoned by a floating-point trap (a vectored exception
 *      handler jumps out of it) holds the work areas: a call on another
 *      thread is rejected, the next call on the same thread runs normally
 *      and frees them;
 *   3. a call abandoned on a thread that then ends: the DLL hears of the
 *      ending thread (DLL_THREAD_DETACH) and frees the work areas, so a
 *      thread that was alive all along (main) calls normally.
 *
 *   regfit_threads_windows DLL
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <xmmintrin.h>

#include "regfit.h"

typedef void(REGFIT_CALL *regfit_fn)(const int32_t *, float *, const float *);
static regfit_fn call_regfit;

#define CALLS 12
#define MAX_CASE 160
#define SENTINEL(i) (0x5EAD0000u | (uint32_t)(i))
#define QNAN 0x7FC00000u

struct call {
  int32_t param[REGFIT_PARAM_WORDS(MAX_CASE)];
  float data[REGFIT_DATA_WORDS(REGFIT_MAX_VARS, MAX_CASE)];
  uint32_t want[REGFIT_RESULT_WORDS];
};
static struct call calls[CALLS];

static uint32_t lcg_state = 12345;
static uint32_t lcg(void) {
  lcg_state = lcg_state * 1664525u + 1013904223u;
  return lcg_state >> 8;
}

static void run(const struct call *c, uint32_t *out) {
  float r[REGFIT_RESULT_WORDS];
  int i;
  for (i = 0; i < REGFIT_RESULT_WORDS; ++i) {
    const uint32_t s = SENTINEL(i);
    memcpy(&r[i], &s, 4);
  }
  call_regfit(c->param, r, c->data);
  memcpy(out, r, sizeof r);
}

/* Random well-posed calls of assorted sizes; the last one is an exact fit
 * (y = 2x + 1), which divides by zero. */
static void make_calls(void) {
  int n, i, k;
  for (n = 0; n < CALLS; ++n) {
    struct call *c = &calls[n];
    const int nvar = n == CALLS - 1 ? 1 : 1 + (int)(lcg() % REGFIT_MAX_VARS);
    const int ncase = n == CALLS - 1 ? 5 : nvar + 2 + (int)(lcg() % (MAX_CASE - nvar - 2));
    memset(c->param, 0, sizeof c->param);
    c->param[REGFIT_NVAR] = nvar;
    c->param[REGFIT_NCASE] = ncase;
    for (k = 1; k <= nvar; ++k) c->param[REGFIT_VAR_FLAG(k)] = 1;
    for (i = 0; i < ncase; ++i) c->param[REGFIT_CASE_FLAG(i)] = lcg() % 8 ? 1 : 0;
    for (i = 0; i < ncase; ++i) {
      double y = 3.25;
      for (k = 1; k <= nvar; ++k) {
        const float x = n == CALLS - 1 ? (float)i : (float)(lcg() % 20000) / 100.0f - 50.0f;
        c->data[REGFIT_DATA(k, i, ncase)] = x;
        y += (k % 3 - 1.3) * x;
      }
      c->data[REGFIT_DATA(0, i, ncase)] =
          n == CALLS - 1 ? 2.0f * (float)i + 1.0f : (float)(y + (lcg() % 8000) / 100.0 - 40.0);
    }
    if (n == CALLS - 1)
      for (i = 0; i < ncase; ++i) c->param[REGFIT_CASE_FLAG(i)] = 1;
    run(c, c->want);
  }
}

static int rejected(const uint32_t *r) {
  int i;
  for (i = 0; i < REGFIT_RESULT_WORDS; ++i) {
    const int mark = i == REGFIT_INTERCEPT(0) || i == REGFIT_MULT_R || i == REGFIT_PCORR(0, 0, 1);
    if (r[i] != (mark ? QNAN : SENTINEL(i))) return 0;
  }
  return 1;
}

/* ------------------------------------------------ unlocked threads */
static volatile LONG right, refused, wrong;
static ULONGLONG stop_at;

static DWORD WINAPI caller(LPVOID arg) {
  uint32_t seed = (uint32_t)(uintptr_t)arg * 2654435761u, r[REGFIT_RESULT_WORDS];
  while (GetTickCount64() < stop_at) {
    const struct call *c;
    seed = seed * 1664525u + 1013904223u;
    c = &calls[(seed >> 8) % (CALLS - 1)];
    run(c, r);
    if (memcmp(r, c->want, sizeof r) == 0)
      InterlockedIncrement(&right);
    else if (rejected(r))
      InterlockedIncrement(&refused);
    else
      InterlockedIncrement(&wrong);
  }
  return 0;
}

static int unlocked_threads(int nthreads) {
  HANDLE h[8];
  int t;
  right = refused = wrong = 0;
  stop_at = GetTickCount64() + 700;
  for (t = 0; t < nthreads; ++t) h[t] = CreateThread(NULL, 0, caller, (LPVOID)(uintptr_t)(t + 1), 0, NULL);
  WaitForMultipleObjects((DWORD)nthreads, h, TRUE, INFINITE);
  for (t = 0; t < nthreads; ++t) CloseHandle(h[t]);
  printf("%d threads: %ld right, %ld rejected, %ld wrong\n", nthreads, right, refused, wrong);
  return wrong == 0 && right > 0;
}

/* ------------------------------------------------ a call abandoned by a trap */
static void *jump_out[5];
static volatile LONG trapped;

static LONG CALLBACK on_exception(EXCEPTION_POINTERS *e) {
  switch (e->ExceptionRecord->ExceptionCode) {
    case STATUS_FLOAT_MULTIPLE_TRAPS:
    case STATUS_FLOAT_INVALID_OPERATION:
    case STATUS_FLOAT_DIVIDE_BY_ZERO:
    case STATUS_FLOAT_OVERFLOW:
      trapped = 1;
      __builtin_longjmp(jump_out, 1);
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
}

static DWORD WINAPI other_thread_call(LPVOID out) {
  run(&calls[0], (uint32_t *)out);
  return 0;
}

static void call_on_other_thread(uint32_t *out) {
  HANDLE h = CreateThread(NULL, 0, other_thread_call, out, 0, NULL);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
}

static __attribute__((noinline)) void abandon_exact_fit(void) {
  uint32_t r[REGFIT_RESULT_WORDS];
  _mm_setcsr(_mm_getcsr() & ~0x0680u); /* unmask invalid, divide-by-zero, overflow */
  run(&calls[CALLS - 1], r);
}

static int abandoned_call(void) {
  uint32_t r[REGFIT_RESULT_WORDS];
  const unsigned mxcsr = _mm_getcsr();
  int ok = 1;
  PVOID handler = AddVectoredExceptionHandler(1, on_exception);
  if (__builtin_setjmp(jump_out) == 0) abandon_exact_fit();
  _mm_setcsr(mxcsr);
  RemoveVectoredExceptionHandler(handler);
  if (!trapped) {
    printf("skipped: the exact fit did not trap with exceptions unmasked\n");
    return 1;
  }
  call_on_other_thread(r);
  if (!rejected(r)) ok = 0, printf("abandoned call: another thread's call was not rejected\n");
  run(&calls[0], r);
  if (memcmp(r, calls[0].want, sizeof r) != 0)
    ok = 0, printf("abandoned call: the same thread's next call gave other bits\n");
  call_on_other_thread(r);
  if (memcmp(r, calls[0].want, sizeof r) != 0)
    ok = 0, printf("abandoned call: the work areas stayed held\n");
  if (ok) printf("abandoned call: taken over by its thread, then free\n");
  return ok;
}

/* The abandoning thread: abandons the exact fit, checks that the work areas
 * are held (another thread is rejected), and ends without calling again. */
static volatile LONG held_while_alive;

static DWORD WINAPI abandon_and_end(LPVOID unused) {
  uint32_t r[REGFIT_RESULT_WORDS];
  const unsigned mxcsr = _mm_getcsr();
  (void)unused;
  if (__builtin_setjmp(jump_out) == 0) abandon_exact_fit();
  _mm_setcsr(mxcsr);
  call_on_other_thread(r);
  held_while_alive = rejected(r);
  return 0;
}

static int abandoned_by_ending_thread(void) {
  uint32_t r[REGFIT_RESULT_WORDS];
  PVOID handler = AddVectoredExceptionHandler(1, on_exception);
  HANDLE h;
  trapped = 0;
  h = CreateThread(NULL, 0, abandon_and_end, NULL, 0, NULL);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
  RemoveVectoredExceptionHandler(handler);
  if (!trapped) {
    printf("skipped: the exact fit did not trap with exceptions unmasked\n");
    return 1;
  }
  if (!held_while_alive) {
    printf("ended thread: its abandoned call did not hold the work areas\n");
    return 0;
  }
  run(&calls[0], r);
  if (memcmp(r, calls[0].want, sizeof r) != 0) {
    printf("ended thread: the work areas stayed held after the thread ended\n");
    return 0;
  }
  printf("ended thread: its abandoned call's hold ended with it\n");
  return 1;
}

int main(int argc, char **argv) {
  HMODULE lib;
  FARPROC f;
  int ok = 1;
  if (argc != 2) {
    fprintf(stderr, "usage: %s DLL\n", argv[0]);
    return 2;
  }
  lib = LoadLibraryA(argv[1]);
  f = lib ? GetProcAddress(lib, "regfit") : NULL;
  if (!f) {
    fprintf(stderr, "%s: cannot load regfit\n", argv[1]);
    return 2;
  }
  memcpy(&call_regfit, &f, sizeof f);
  make_calls();
  ok &= unlocked_threads(2);
  ok &= unlocked_threads(4);
  ok &= unlocked_threads(8);
  ok &= abandoned_call();
  ok &= abandoned_by_ending_thread();
  printf(ok ? "threads: passed\n" : "threads: FAILED\n");
  return ok ? 0 : 1;
}
