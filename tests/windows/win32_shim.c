/* LoadLibraryA, GetProcAddress and FreeLibrary of shim/windows.h on the test
 * loader: the DLL is mapped, its entry point is called for process attach
 * and detach, and exports are found by name or by ordinal. */
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include "pe32_loader.h"
#include "shim/windows.h"

typedef BOOL(WINAPI *entry_fn)(void *instance, uint32_t reason, void *reserved);

static BOOL call_entry(struct pe32_module *m, uint32_t reason) {
  entry_fn entry;
  void *p = m->base + m->h.entry_rva;
  memcpy(&entry, &p, sizeof entry);
  return m->h.entry_rva && entry(m->base, reason, NULL);
}

HMODULE LoadLibraryA(LPCSTR path) {
  char err[160];
  struct pe32_module *m = malloc(sizeof *m);
  if (!m) return NULL;
  if (pe32_load(path, m, err, sizeof err) != 0) {
    fprintf(stderr, "%s: %s\n", path, err);
    free(m);
    return NULL;
  }
  if (!call_entry(m, 1 /* DLL_PROCESS_ATTACH */)) {
    pe32_unload(m);
    free(m);
    return NULL;
  }
  return m;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  FARPROC f;
  void *p = pe32_proc((struct pe32_module *)module, name);
  memcpy(&f, &p, sizeof f);
  return f;
}

BOOL FreeLibrary(HMODULE module) {
  struct pe32_module *m = module;
  const BOOL ok = call_entry(m, 0 /* DLL_PROCESS_DETACH */);
  pe32_unload(m);
  free(m);
  return ok;
}
