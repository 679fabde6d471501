/*
 * Just enough of <windows.h> for examples/hosts/regfit_host.c to be built as
 * a 32-bit Linux program (with -D_WIN32) that loads the 32-bit DLL through
 * the test loader: the same host source then runs against the shipped DLL
 * where Windows is not at hand.  Implemented in win32_shim.c.
 */
#ifndef REGFIT_TEST_WINDOWS_SHIM_H
#define REGFIT_TEST_WINDOWS_SHIM_H

#include <stdint.h>

#ifndef __stdcall
#define __stdcall __attribute__((stdcall))
#endif
#define WINAPI __stdcall

typedef int BOOL;
typedef void *HMODULE;
typedef int(WINAPI *FARPROC)(void);
typedef const char *LPCSTR;

#define MAKEINTRESOURCEA(i) ((LPCSTR)(uintptr_t)(uint16_t)(i))

HMODULE LoadLibraryA(LPCSTR path);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

#endif
