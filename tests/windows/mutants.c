/*
 * Broken stand-ins for the 32-bit regfit.dll, one per MUTANT_* macro.  Each
 * breaks one rule of the calling contract that the PE harness checks, so the
 * tests win32_harness_sees_* prove that the harness notices.  They export
 * the function under the real names and ordinals (mutant.def) and carry the
 * real version resource, so every check before the calls passes.
 */
#include <stdint.h>

#if defined(MUTANT_ALIGN)
/* Spills an SSE register as if ESP + 4 were 16-byte aligned on entry, as a
 * compiler that assumed more than 4-byte alignment would. */
__asm__(".text\n"
        ".globl _mutant\n"
        "_mutant:\n"
        "  movaps %xmm0, -28(%esp)\n"
        "  ret $12\n");
#else
#if defined(MUTANT_CDECL)
#define MUTANT_CONV /* leaves its 12 bytes of arguments to the caller */
#else
#define MUTANT_CONV __attribute__((stdcall))
#endif
void MUTANT_CONV mutant(const int32_t *param, float *result, const float *data) __asm__("_mutant");
void MUTANT_CONV mutant(const int32_t *param, float *result, const float *data) {
  (void)param;
  (void)data;
  result[0] = 0.0f;
#if defined(MUTANT_EBX)
  __asm__ volatile("xorl %ebx, %ebx"); /* basic asm: nothing restores EBX */
#elif defined(MUTANT_MXCSR)
  {
    uint32_t m;
    __asm__ volatile("stmxcsr %0" : "=m"(m));
    m ^= 0x6000u; /* another rounding mode */
    __asm__ volatile("ldmxcsr %0" : : "m"(m));
  }
#elif defined(MUTANT_X87)
  {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    cw ^= 0x0300u; /* another precision */
    __asm__ volatile("fldcw %0" : : "m"(cw));
  }
#endif
}
#endif

int __attribute__((stdcall)) DllMainCRTStartup(void *instance, uint32_t reason, void *reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return 1;
}
