/*
 * A Windows test host for the shipped regfit.dll, built for the DLL's own
 * architecture: x64 for the 64-bit DLL, x86 for the 32-bit one (run under
 * Wine here, or on Windows):
 *   1. loads the DLL with LoadLibrary and resolves regfit by both names and
 *      both ordinals, which must give one address,
 *   2. checks the export table against the .def file and the version
 *      resource,
 *   3. calls the entry point for thread attach and detach (process attach
 *      and detach are LoadLibrary's and FreeLibrary's),
 *   4. replays every golden vector and compares every result word bit for
 *      bit; each block ends right before a no-access page, and MXCSR (and
 *      on x86 the x87 control word) must come back unchanged.  Every
 *      differing word is reported with its distance in ulps, its call and
 *      the processor, and the replay goes on to the last vector.
 *
 *   regfit_windows_harness DLL DEF VECTORS VERSION
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <xmmintrin.h>

#include "exports_check.h"
#include "vectors.h"

#define MXCSR_CONTROL 0xFFC0u

#ifdef _WIN64
#define ARCH "win64"
#define MACHINE 0x8664 /* x64, PE32+ */
#define MAGIC 0x20B
#define x87_control() 0u
#else
#define ARCH "win32"
#define MACHINE 0x14C /* x86, PE32 */
#define MAGIC 0x10B
static unsigned x87_control(void) {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
#endif

/* stdcall on x86; x64 has one calling convention. */
typedef void(__stdcall *regfit_fn)(const int32_t *param, float *result, const float *data);
typedef BOOL(WINAPI *entry_fn)(HINSTANCE, DWORD, LPVOID);

/* A block of n words that ends right before a no-access page. */
struct guarded {
  uint8_t *map;
  size_t size, page;
};

static void *guarded_block(struct guarded *g, size_t words) {
  const size_t bytes = words * 4;
  DWORD old;
  if (!g->map || g->size - g->page < bytes) {
    SYSTEM_INFO si;
    if (g->map) VirtualFree(g->map, 0, MEM_RELEASE);
    GetSystemInfo(&si);
    g->page = si.dwPageSize;
    g->size = (bytes + g->page - 1) / g->page * g->page + g->page;
    g->map = VirtualAlloc(NULL, g->size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!g->map || !VirtualProtect(g->map + g->size - g->page, g->page, PAGE_NOACCESS, &old)) {
      fprintf(stderr, "VirtualAlloc failed\n");
      exit(2);
    }
  }
  return g->map + g->size - g->page - bytes;
}

static void *proc(HMODULE lib, LPCSTR name) {
  void *p;
  FARPROC f = GetProcAddress(lib, name);
  memcpy(&p, &f, sizeof p);
  return p;
}

int main(int argc, char **argv) {
  HMODULE lib;
  struct pe_headers h;
  struct rv_file vectors;
  struct rv_record r;
  struct guarded gp = {0}, gd = {0}, gr = {0};
  char err[160];
  void *by_name, *by_decorated, *by_one, *by_two;
  regfit_fn fit;
  entry_fn entry;
  uint32_t export_rva, index;
  struct rv_tally tally = {0, 0, 0, 0};
  unsigned failures = 0, words = 0, mxcsr, x87;
  int more;
  if (argc != 5) {
    fprintf(stderr, "usage: %s DLL DEF VECTORS VERSION\n", argv[0]);
    return 2;
  }
  lib = LoadLibraryA(argv[1]);
  if (!lib) {
    fprintf(stderr, "%s: LoadLibrary failed, error %lu\n", argv[1], GetLastError());
    return 1;
  }
  by_name = proc(lib, "regfit");
  by_decorated = proc(lib, "_regfit@12");
  by_one = proc(lib, MAKEINTRESOURCEA(1));
  by_two = proc(lib, MAKEINTRESOURCEA(2));
  printf("%s loaded at %p\n  regfit %p, _regfit@12 %p, @1 %p, @2 %p\n", argv[1], (void *)lib,
         by_name, by_decorated, by_one, by_two);
  if (!by_name || by_decorated != by_name || by_one != by_name || by_two != by_name) {
    fprintf(stderr, "both names and both ordinals must give one address\n");
    return 1;
  }
  if (proc(lib, MAKEINTRESOURCEA(3)) || proc(lib, "DllMainCRTStartup")) {
    fprintf(stderr, "the DLL exports more than regfit\n");
    return 1;
  }

  if (pe_parse_headers((const uint8_t *)lib, 4096, &h, err, sizeof err) != 0) {
    fprintf(stderr, "%s\n", err);
    return 1;
  }
  if (h.machine != MACHINE || h.magic != MAGIC) {
    fprintf(stderr, "not an image for this architecture (%s)\n", ARCH);
    return 1;
  }
  export_rva = check_exports((const uint8_t *)lib, &h, argv[2]);
  if (!export_rva || (const uint8_t *)lib + export_rva != (const uint8_t *)by_name) return 1;
  if (check_version((const uint8_t *)lib, &h, argv[4]) != 0) return 1;

  by_one = (uint8_t *)lib + h.entry_rva;
  memcpy(&entry, &by_one, sizeof entry);
  if (!h.entry_rva || entry((HINSTANCE)lib, DLL_THREAD_ATTACH, NULL) != TRUE ||
      entry((HINSTANCE)lib, DLL_THREAD_DETACH, NULL) != TRUE) {
    fprintf(stderr, "entry point did not return TRUE for thread attach and detach\n");
    return 1;
  }

  if (rv_open(&vectors, argv[3]) != 0) {
    fprintf(stderr, "(the vectors are written by the native build's golden_vectors test)\n");
    return 1;
  }
  memcpy(&fit, &by_name, sizeof fit);
  printf("processor: %s\n", rv_processor());
  mxcsr = _mm_getcsr();
  x87 = x87_control();
  for (index = 0; (more = rv_next(&vectors, &r)) == 1; ++index) {
    uint32_t *param = guarded_block(&gp, r.nparam);
    uint32_t *data = r.ndata ? guarded_block(&gd, r.ndata) : NULL;
    uint32_t *result = guarded_block(&gr, r.nresult);
    rv_stage(&r, param, data, result);
    fit((const int32_t *)param, (float *)result, (const float *)data);
    if (rv_compare_tally(&r, result, index, ARCH, &tally) != 0) ++failures;
    if ((_mm_getcsr() & MXCSR_CONTROL) != (mxcsr & MXCSR_CONTROL) || x87_control() != x87) {
      fprintf(stderr, ARCH ": vector %u changed MXCSR or the x87 control word\n",
              (unsigned)index);
      ++failures;
    }
    if (!rv_inputs_intact(&r, param, data)) {
      fprintf(stderr, ARCH ": vector %u changed its parameter or data block\n", (unsigned)index);
      ++failures;
    }
    words += r.nresult;
  }
  if (more < 0 || index != vectors.count) {
    fprintf(stderr, "%s: cut short\n", argv[3]);
    return 1;
  }
  rv_close(&vectors);
  if (!FreeLibrary(lib)) {
    fprintf(stderr, "FreeLibrary failed\n");
    return 1;
  }
  if (failures) {
    char largest[24];
    if (tally.largest_ulps == UINT32_MAX) snprintf(largest, sizeof largest, "a NaN");
    else snprintf(largest, sizeof largest, "%u ulps", (unsigned)tally.largest_ulps);
    fprintf(stderr,
            ARCH ": FAILED (%u failures): %u of %u result words differ in %u of %u vectors, "
            "the largest by %s; MXCSR 0x%04X at the start; processor %s\n",
            failures, tally.words, words, tally.vectors, (unsigned)index, largest, mxcsr,
            rv_processor());
    return 1;
  }
  printf(ARCH ": %u vectors, %u result words bit-identical\n", (unsigned)index, words);
  return 0;
}
