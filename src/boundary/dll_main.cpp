// Entry point of the Windows DLLs (linked without the C runtime's start-up
// code, so this is the entry the loader calls directly).
//
// The library has nothing to set up or tear down: its work areas are static
// storage that the loader zero-fills, and no call depends on another.  One
// notification matters: a thread that ends while it holds the guard against
// overlapping calls (its call was abandoned half-way by a floating-point trap
// and it never called again) gives the guard back, so that a dead thread never
// locks the library.  The loader sends DLL_THREAD_DETACH on the ending thread
// itself, which is what the guard compares.  Everything else reports success.
#include <windows.h>

#include "boundary/call_guard.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_THREAD_DETACH) regfit_internal::release_work_areas_of_ending_thread();
  return TRUE;
}
