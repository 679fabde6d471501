/*
 * Runs the shipped 32-bit regfit.dll on Linux (i386, natively or under
 * qemu-i386) through its own bytes:
 *   1. maps it with the minimal PE loader (which refuses any import),
 *   2. checks its export table against the .def file and its version
 *      resource,
 *   3. calls the entry point for process and thread attach and detach,
 *   4. replays every golden vector through a stdcall thunk at each of the
 *      four 4-byte stack alignments mod 16, checking the stack pointer, the
 *      callee-saved registers, MXCSR, the x87 control and status words and
 *      the direction flag after every call, and every result word bit for
 *      bit.  Every block ends right before an inaccessible page, so a read
 *      or write past the words a call may touch faults.
 *
 *   regfit_pe32_harness DLL DEF VECTORS VERSION
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "call32.h"
#include "exports_check.h"
#include "pe32_loader.h"
#include "vectors.h"

#define MXCSR_DEFAULT 0x1F80u   /* all exceptions masked, round to nearest */
#define MXCSR_CONTROL 0xFFC0u   /* everything but the sticky status flags */
#define FPUCW_DEFAULT 0x037Fu   /* 64-bit precision, round to nearest */
/* Rounding up: any x87 arithmetic in the DLL would change result bits under
 * this control word; loads and stores of doubles do not.  (The precision
 * control stays at 64 bits: qemu-i386 rounds loads to a lower precision
 * setting, which the processor does not.) */
#define FPUCW_HOSTILE 0x0B7Fu
#define FPUSW_TOP 0x3800u
#define EFLAGS_DF 0x0400u

static unsigned failures;

/* The call in progress, for the report of a crash (a misaligned SSE access,
 * or a block read or written past its end). */
static volatile unsigned current_call, current_mod;

static void crashed(int sig) {
  char msg[128];
  const int n = snprintf(msg, sizeof msg, "win32: signal %d in call %u, entry ESP = %u mod 16\n",
                         sig, current_call, current_mod);
  if (n > 0 && write(2, msg, (size_t)n) < 0) _exit(3);
  _exit(3);
}

static void fail(const char *fmt, const char *what, unsigned index, unsigned mod) {
  if (++failures <= 20) {
    fprintf(stderr, fmt, what);
    fprintf(stderr, " (call %u, entry ESP = %u mod 16)\n", index, mod);
  }
}

/* Makes one checked call and verifies the caller's state after it. */
static uint32_t checked_call(void *fn, uint32_t a, uint32_t b, uint32_t c, unsigned mod,
                             uint32_t mxcsr, uint32_t fpucw, unsigned index) {
  struct call32 k;
  memset(&k, 0, sizeof k);
  k.fn = (uint32_t)(uintptr_t)fn;
  k.arg[0] = a;
  k.arg[1] = b;
  k.arg[2] = c;
  k.entry_mod = mod;
  k.mxcsr_in = mxcsr;
  k.fpucw_in = fpucw;
  current_call = index;
  current_mod = mod;
  call32_checked(&k);
  if (k.esp_entry % 16 != mod) fail("%s", "thunk: wrong entry alignment", index, mod);
  if (k.esp_after != k.esp_before) {
    char msg[96];
    snprintf(msg, sizeof msg, "ESP after the call is ESP before the pushes %+d",
             (int)(k.esp_after - k.esp_before));
    fail("%s", msg, index, mod);
  }
  if (k.ebx != CALL32_EBX) fail("%s not preserved", "EBX", index, mod);
  if (k.esi != CALL32_ESI) fail("%s not preserved", "ESI", index, mod);
  if (k.edi != CALL32_EDI) fail("%s not preserved", "EDI", index, mod);
  if (k.ebp != CALL32_EBP) fail("%s not preserved", "EBP", index, mod);
  if ((k.mxcsr_out & MXCSR_CONTROL) != (mxcsr & MXCSR_CONTROL))
    fail("%s control bits changed", "MXCSR", index, mod);
  if ((k.fpucw_out & 0xFFFF) != fpucw) fail("%s changed", "x87 control word", index, mod);
  if ((k.fpusw_out & FPUSW_TOP) != (k.fpusw_before & FPUSW_TOP))
    fail("%s", "x87 register stack not left empty", index, mod);
  if (k.eflags_out & EFLAGS_DF) fail("%s", "direction flag left set", index, mod);
  return k.eax;
}

/* A block of n words that ends right before an inaccessible page. */
struct guarded {
  uint8_t *map;
  size_t size, page;
};

static void *guarded_block(struct guarded *g, size_t words) {
  const size_t bytes = words * 4;
  if (!g->map || g->size - g->page < bytes) {
    if (g->map) munmap(g->map, g->size);
    g->page = (size_t)sysconf(_SC_PAGESIZE);
    g->size = (bytes + g->page - 1) / g->page * g->page + g->page;
    g->map = mmap(NULL, g->size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (g->map == MAP_FAILED || mprotect(g->map + g->size - g->page, g->page, PROT_NONE) != 0) {
      perror("mmap");
      exit(2);
    }
  }
  return g->map + g->size - g->page - bytes;
}

int main(int argc, char **argv) {
  struct pe32_module m;
  struct rv_file vectors;
  struct rv_record r;
  struct guarded gp = {0}, gd = {0}, gr = {0};
  char err[160];
  void *entry, *fn;
  uint32_t export_rva, index;
  struct rv_tally tally = {0, 0, 0, 0};
  unsigned pass, compared = 0, words = 0;
  int more;
  if (argc != 5) {
    fprintf(stderr, "usage: %s DLL DEF VECTORS VERSION\n", argv[0]);
    return 2;
  }
  signal(SIGSEGV, crashed);
  signal(SIGBUS, crashed);
  signal(SIGFPE, crashed);
  signal(SIGILL, crashed);
  if (pe32_load(argv[1], &m, err, sizeof err) != 0) {
    fprintf(stderr, "%s: %s\n", argv[1], err);
    return 1;
  }
  printf("%s: mapped at %p, %u bytes, %u relocations applied, no imports\n", argv[1],
         (void *)m.base, (unsigned)m.size, (unsigned)m.relocations);
  printf("processor: %s\n", rv_processor());

  export_rva = check_exports(m.base, &m.h, argv[2]);
  if (!export_rva) return 1;
  if (check_version(m.base, &m.h, argv[4]) != 0) return 1;
  fn = m.base + export_rva;
  if (pe32_proc(&m, "regfit") != fn || pe32_proc(&m, "_regfit@12") != fn ||
      pe32_proc(&m, (const char *)1) != fn || pe32_proc(&m, (const char *)2) != fn) {
    fprintf(stderr, "lookup by both names and both ordinals does not give one address\n");
    return 1;
  }

  /* DllMain(instance, reason, reserved) for process and thread attach. */
  entry = m.base + m.h.entry_rva;
  if (!m.h.entry_rva) {
    fprintf(stderr, "no entry point\n");
    return 1;
  }
  if (checked_call(entry, (uint32_t)(uintptr_t)m.base, 1, 0, 4, MXCSR_DEFAULT, FPUCW_DEFAULT,
                   0) != 1 ||
      checked_call(entry, (uint32_t)(uintptr_t)m.base, 2, 0, 8, MXCSR_DEFAULT, FPUCW_DEFAULT,
                   0) != 1) {
    fprintf(stderr, "entry point did not return TRUE on attach\n");
    return 1;
  }

  if (rv_open(&vectors, argv[3]) != 0) {
    fprintf(stderr, "(the vectors are written by the native build's golden_vectors test)\n");
    return 1;
  }
  /* Every vector at each alignment in turn; the x87 control word alternates
   * between the default and one under which x87 arithmetic would differ. */
  for (pass = 0; pass < 4; ++pass) {
    const unsigned mod = 4 * pass;
    const uint32_t fpucw = pass % 2 ? FPUCW_HOSTILE : FPUCW_DEFAULT;
    vectors.next = 4;
    for (index = 0; (more = rv_next(&vectors, &r)) == 1; ++index) {
      uint32_t *param = guarded_block(&gp, r.nparam);
      uint32_t *data = r.ndata ? guarded_block(&gd, r.ndata) : NULL;
      uint32_t *result = guarded_block(&gr, r.nresult);
      rv_stage(&r, param, data, result);
      checked_call(fn, (uint32_t)(uintptr_t)param, (uint32_t)(uintptr_t)result,
                   (uint32_t)(uintptr_t)data, mod, MXCSR_DEFAULT, fpucw, index);
      if (rv_compare_tally(&r, result, index, "win32", &tally) != 0) ++failures;
      if (!rv_inputs_intact(&r, param, data))
        fail("%s", "parameter or data block changed", index, mod);
      ++compared;
      words += r.nresult;
    }
    if (more < 0) {
      fprintf(stderr, "%s: cut short\n", argv[3]);
      return 1;
    }
    if (index != vectors.count) {
      fprintf(stderr, "%s: %u records, header says %u\n", argv[3], index, vectors.count);
      return 1;
    }
  }

  /* A caller running in another rounding mode with flush-to-zero gets its
   * MXCSR back unchanged (results are not compared: they follow the mode). */
  vectors.next = 4;
  if (rv_next(&vectors, &r) == 1) {
    uint32_t *param = guarded_block(&gp, r.nparam);
    uint32_t *data = r.ndata ? guarded_block(&gd, r.ndata) : NULL;
    uint32_t *result = guarded_block(&gr, r.nresult);
    rv_stage(&r, param, data, result);
    checked_call(fn, (uint32_t)(uintptr_t)param, (uint32_t)(uintptr_t)result,
                 (uint32_t)(uintptr_t)data, 12, MXCSR_DEFAULT | 0x6000u | 0x8000u, 0x0C7Fu, 0);
  }

  rv_close(&vectors);

  if (checked_call(entry, (uint32_t)(uintptr_t)m.base, 3, 0, 12, MXCSR_DEFAULT, FPUCW_DEFAULT,
                   0) != 1 ||
      checked_call(entry, (uint32_t)(uintptr_t)m.base, 0, 0, 0, MXCSR_DEFAULT, FPUCW_DEFAULT,
                   0) != 1) {
    fprintf(stderr, "entry point did not return TRUE on detach\n");
    return 1;
  }
  pe32_unload(&m);

  if (failures) {
    char largest[24];
    if (tally.largest_ulps == UINT32_MAX) snprintf(largest, sizeof largest, "a NaN");
    else snprintf(largest, sizeof largest, "%u ulps", (unsigned)tally.largest_ulps);
    fprintf(stderr,
            "win32: FAILED (%u failures): %u result words differ in %u replayed vectors, the "
            "largest by %s; processor %s\n",
            failures, tally.words, tally.vectors, largest, rv_processor());
    return 1;
  }
  printf("win32: %u vectors x 4 stack alignments: %u calls, %u result words bit-identical;\n"
         "  stdcall stack, EBX/ESI/EDI/EBP, MXCSR, x87 control word preserved on every call\n",
         vectors.count, compared, words);
  return 0;
}
