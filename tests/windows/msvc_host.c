/*
 * A host built the way a Microsoft toolchain builds one: compiled for the
 * MSVC ABI (clang --target=i686-pc-windows-msvc or x86_64-pc-windows-msvc)
 * and linked by lld-link against regfit.lib, the import library for the
 * Microsoft linker.  It has no C runtime: its own entry point, and an import
 * library for the five kernel32 functions it calls.
 *
 * It calls regfit through the import library (on 32-bit, the stdcall symbol
 * _regfit@12 that the header's declaration makes), checks that both export
 * names and both ordinals give one address, and prints the written words of
 * the typical call's result block as hexadecimal bit patterns, one per line:
 * "word bits".  Exit status 0 unless a check fails.
 */
#include "regfit.h"

typedef void *HANDLE;
typedef unsigned long DWORD;
typedef int BOOL;
typedef void(__stdcall *FARPROC)(void);

#define IMPORT __declspec(dllimport)
IMPORT HANDLE __stdcall GetStdHandle(DWORD which);
IMPORT BOOL __stdcall WriteFile(HANDLE file, const void *bytes, DWORD n, DWORD *written,
                                void *overlapped);
IMPORT __declspec(noreturn) void __stdcall ExitProcess(unsigned status);
IMPORT HANDLE __stdcall GetModuleHandleA(const char *name);
IMPORT FARPROC __stdcall GetProcAddress(HANDLE module, const char *name);
#define STD_OUTPUT_HANDLE ((DWORD)-11)

/* A program that uses floating point must define this without a C runtime. */
int _fltused = 0;

static void put(const char *s, DWORD n) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s, n, &written, 0);
}

static void put_line(const char *s) {
  DWORD n = 0;
  while (s[n]) ++n;
  put(s, n);
  put("\n", 1);
}

/* "word bits" with bits as 8 hex digits. */
static void put_word(int word, const float *value) {
  static const char hex[] = "0123456789abcdef";
  char line[16];
  const unsigned char *b = (const unsigned char *)value;
  unsigned bits = b[0] | (unsigned)b[1] << 8 | (unsigned)b[2] << 16 | (unsigned)b[3] << 24;
  int i, n = 0;
  if (word >= 100) line[n++] = (char)('0' + word / 100);
  if (word >= 10) line[n++] = (char)('0' + word / 10 % 10);
  line[n++] = (char)('0' + word % 10);
  line[n++] = ' ';
  for (i = 7; i >= 0; --i) line[n++] = hex[bits >> (4 * i) & 15];
  line[n++] = '\n';
  put(line, (DWORD)n);
}

/* The typical call of examples/hosts/regfit_host.c: y on x1 and x2, four
 * cases, all selected.  Static blocks start zeroed. */
enum { NVAR = 2, NCASE = 4, NCOL = NVAR + 1 };
static int32_t param[REGFIT_PARAM_WORDS(NCASE)];
static const float data[REGFIT_DATA_WORDS(NVAR, NCASE)] = {
    1, 3, 2, 5, /* y  */
    1, 2, 3, 4, /* x1 */
    1, 0, 1, 0, /* x2 */
};
static float result[REGFIT_RESULT_WORDS];

void __cdecl start(void) {
  HANDLE dll = GetModuleHandleA("regfit.dll");
  FARPROC by_name, by_decorated, by_one, by_two;
  int k, i;

  if (!dll) {
    put_line("regfit.dll is not loaded");
    ExitProcess(1);
  }
  by_name = GetProcAddress(dll, "regfit");
  by_decorated = GetProcAddress(dll, "_regfit@12");
  by_one = GetProcAddress(dll, (const char *)1);
  by_two = GetProcAddress(dll, (const char *)2);
  if (!by_name || by_decorated != by_name || by_one != by_name || by_two != by_name) {
    put_line("both names and both ordinals must give one address");
    ExitProcess(1);
  }

  param[REGFIT_NVAR] = NVAR;
  param[REGFIT_NCASE] = NCASE;
  for (k = 1; k <= NVAR; ++k) param[REGFIT_VAR_FLAG(k)] = 1;
  for (i = 0; i < NCASE; ++i) param[REGFIT_CASE_FLAG(i)] = 1;

  regfit(param, result, data); /* through regfit.lib */

  for (k = 1; k <= NVAR; ++k) put_word(REGFIT_COEF(k), &result[REGFIT_COEF(k)]);
  put_word(REGFIT_INTERCEPT(NVAR), &result[REGFIT_INTERCEPT(NVAR)]);
  for (k = 1; k <= NVAR; ++k) put_word(REGFIT_STD_COEF(k), &result[REGFIT_STD_COEF(k)]);
  put_word(REGFIT_MULT_R, &result[REGFIT_MULT_R]);
  for (i = 0; i < NCOL * NCOL; ++i) put_word(REGFIT_PCORR(0, i, NCOL), &result[REGFIT_PCORR(0, i, NCOL)]);
  ExitProcess(0);
}
