// Entry point of the Windows DLLs (linked without the C runtime's start-up
// code, so this is the entry the loader calls directly).
//
// The library has nothing to set up or tear down: its work areas are static
// storage that the loader zero-fills, and no call depends on another.  Process
// and thread attach and detach therefore do no work and report success.
#include <windows.h>

extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE, DWORD, LPVOID) { return TRUE; }
