/*
 * Runs a 32-bit Windows test program that calls regfit.dll through an
 * import library, on the PE loader (a static 32-bit Linux program, run
 * natively or under qemu-i386), where 32-bit Wine cannot run:
 *
 *   regfit_pe32_run PROGRAM.exe regfit.dll
 *
 * The program's imports from regfit.dll bind to the DLL's exports by name or
 * ordinal, as the Windows loader binds them: an import library that names an
 * export the DLL lacks fails here as it would there.  Its kernel32 imports
 * bind to the stand-ins below, which are enough for tests/windows/msvc_host.c
 * (standard output, exit, and looking the DLL up by name).  The exit status
 * is the program's.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "pe32_loader.h"

#define WINAPI __attribute__((stdcall))
typedef uint32_t DWORD;

static struct pe32_module dll;
static const char *dll_name;

static void *WINAPI get_std_handle(DWORD which) {
  return which == (DWORD)-11 ? (void *)1 : (void *)2; /* STD_OUTPUT_HANDLE: fd 1 */
}

static int WINAPI write_file(void *handle, const void *bytes, DWORD n, DWORD *written,
                             void *overlapped) {
  const ssize_t done = write((int)(uintptr_t)handle, bytes, n);
  (void)overlapped;
  if (written) *written = done < 0 ? 0 : (DWORD)done;
  return done == (ssize_t)n;
}

static void WINAPI exit_process(unsigned status) {
  fflush(stdout);
  _exit((int)status);
}

static void *WINAPI get_module_handle(const char *name) {
  return name && strcasecmp(name, dll_name) == 0 ? dll.base : NULL;
}

static void *WINAPI get_proc_address(void *module, const char *name) {
  return module == dll.base ? pe32_proc(&dll, name) : NULL;
}

static const struct {
  const char *name;
  void *address;
} kernel32[] = {
    {"GetStdHandle", (void *)get_std_handle},
    {"WriteFile", (void *)write_file},
    {"ExitProcess", (void *)exit_process},
    {"GetModuleHandleA", (void *)get_module_handle},
    {"GetProcAddress", (void *)get_proc_address},
};

static void *resolve(void *ctx, const char *from, const char *name) {
  unsigned i;
  (void)ctx;
  if (strcasecmp(from, dll_name) == 0) return pe32_proc(&dll, name);
  if (strcasecmp(from, "kernel32.dll") != 0 || (uintptr_t)name < 0x10000) return NULL;
  for (i = 0; i < sizeof kernel32 / sizeof kernel32[0]; ++i)
    if (strcmp(kernel32[i].name, name) == 0) return kernel32[i].address;
  return NULL;
}

int main(int argc, char **argv) {
  struct pe32_module program;
  char err[256];
  const char *slash;
  if (argc != 3) {
    fprintf(stderr, "usage: %s PROGRAM.exe regfit.dll\n", argv[0]);
    return 2;
  }
  slash = strrchr(argv[2], '/');
  dll_name = slash ? slash + 1 : argv[2];
  if (pe32_load(argv[2], &dll, err, sizeof err) != 0) {
    fprintf(stderr, "%s: %s\n", argv[2], err);
    return 2;
  }
  if (pe32_load_program(argv[1], &program, resolve, NULL, err, sizeof err) != 0) {
    fprintf(stderr, "%s: %s\n", argv[1], err);
    return 2;
  }
  /* The program's entry point takes nothing and ends in ExitProcess. */
  ((void (*)(void))(program.base + program.h.entry_rva))();
  fprintf(stderr, "%s: the entry point returned instead of calling ExitProcess\n", argv[1]);
  return 2;
}
