/*
 * A checked stdcall call with three 32-bit arguments (i386 Linux).  The thunk
 * (call32.S) sets up the caller's state, makes the call and records what the
 * callee left behind:
 *   - the stack pointer after the return, against the stack pointer before
 *     the arguments were pushed (stdcall: the callee removes its 12 bytes);
 *   - the callee-saved registers EBX, ESI, EDI and EBP, loaded with known
 *     values before the call;
 *   - MXCSR, the x87 control word, the x87 status word (stack top) and the
 *     direction flag.
 * The callee is entered with ESP = entry_mod (mod 16) at its first
 * instruction, so a DLL that assumes more than the 4-byte alignment that
 * 32-bit Windows guarantees shows it.  Offsets are fixed: call32.S uses them.
 */
#ifndef REGFIT_CALL32_H
#define REGFIT_CALL32_H

#include <stdint.h>

#define CALL32_EBX 0x1BADB0B1u
#define CALL32_ESI 0x2BADB0B2u
#define CALL32_EDI 0x3BADB0B3u
#define CALL32_EBP 0x4BADB0B4u

struct call32 {
  uint32_t fn;                      /*  0 */
  uint32_t arg[3];                  /*  4: pushed right to left */
  uint32_t entry_mod;               /* 16: 0, 4, 8 or 12 */
  uint32_t mxcsr_in;                /* 20: MXCSR for the call */
  uint32_t fpucw_in;                /* 24: x87 control word for the call */
  uint32_t eax;                     /* 28: return value */
  uint32_t esp_before;              /* 32: ESP before the pushes */
  uint32_t esp_after;               /* 36: ESP after the return */
  uint32_t ebx, esi, edi, ebp;      /* 40: after the return */
  uint32_t mxcsr_out;               /* 56 */
  uint32_t fpucw_out;               /* 60 */
  uint32_t eflags_out;              /* 64 */
  uint32_t saved_esp;               /* 68: the thunk's own */
  uint32_t saved_mxcsr, saved_fpucw; /* 72, 76: restored after the call */
  uint32_t fpusw_before, fpusw_out;  /* 80, 84: x87 status word */
  uint32_t esp_entry;               /* 88: ESP the callee sees (return address) */
};

void call32_checked(struct call32 *c);

#endif
