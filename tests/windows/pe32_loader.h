/*
 * A minimal loader for 32-bit x86 PE DLLs on Linux (i386): enough to run the
 * shipped regfit.dll without Windows.  It maps the headers and sections,
 * applies the base relocations, and refuses any DLL that needs more: imports
 * (it provides no Windows function), delay imports or TLS callbacks.  A test
 * program (.exe) loads the same way, its imports bound by a resolver that
 * the caller provides (the DLL's exports, a few stand-in system functions).
 */
#ifndef REGFIT_PE32_LOADER_H
#define REGFIT_PE32_LOADER_H

#include <stddef.h>
#include <stdint.h>

#include "pe_image.h"

struct pe32_module {
  uint8_t *base;         /* where the image is mapped */
  size_t size;           /* SizeOfImage */
  struct pe_headers h;   /* headers of the mapped image */
  uint32_t relocations;  /* relocations applied */
};

/* Maps the DLL at path and gives the calling thread a thread block (see
 * pe32_thread_block).  Returns 0, or -1 with the reason in err.  The entry
 * point is not called. */
int pe32_load(const char *path, struct pe32_module *m, char *err, size_t errlen);

/* The address that an import of an image binds to: dll is the DLL's name as
 * the image spells it, name an export name, or an ordinal when below
 * 0x10000.  NULL when there is none (the load fails, naming it). */
typedef void *(*pe32_resolver)(void *ctx, const char *dll, const char *name);

/* Maps a 32-bit x86 program as pe32_load maps a DLL, binding each import
 * through resolve.  Its entry point is not called. */
int pe32_load_program(const char *path, struct pe32_module *m, pe32_resolver resolve,
                      void *ctx, char *err, size_t errlen);

void pe32_unload(struct pe32_module *m);

/* Gives the calling thread what Windows code finds through FS: a thread
 * environment block with its own address at 0x18 and a non-zero thread
 * identifier at 0x24 (an LDT segment, as Windows has).  Linux i386 code
 * addresses thread data through GS and leaves FS unused.  Returns 0, or -1
 * with the reason in err. */
int pe32_thread_block(char *err, size_t errlen);

/* Address of an export by name, or by ordinal when name is below 0x10000
 * (as GetProcAddress takes them); NULL when there is none. */
void *pe32_proc(const struct pe32_module *m, const char *name);

#endif
