/*
 * A minimal loader for 32-bit x86 PE DLLs on Linux (i386): enough to run the
 * shipped regfit.dll without Windows.  It maps the headers and sections,
 * applies the base relocations, and refuses any DLL that needs more: imports
 * (it provides no Windows function), delay imports or TLS callbacks.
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

/* Maps the DLL at path.  Returns 0, or -1 with the reason in err.  The
 * entry point is not called. */
int pe32_load(const char *path, struct pe32_module *m, char *err, size_t errlen);

void pe32_unload(struct pe32_module *m);

/* Address of an export by name, or by ordinal when name is below 0x10000
 * (as GetProcAddress takes them); NULL when there is none. */
void *pe32_proc(const struct pe32_module *m, const char *name);

#endif
