// The guard against overlapping calls: one word that names the thread whose
// call owns the work areas, or 0 when no call does.
//
// A call claims the word with one atomic compare-and-exchange and clears it
// with one atomic store when it has written its result; nothing waits, and
// the word is touched nowhere else.  A call that finds the word held by
// another thread is refused (its caller marks the result rejected and leaves
// the work areas alone).  A call that finds the word held by its own thread
// takes over: one thread cannot be inside two calls, so the earlier call was
// abandoned half-way (a host caught a floating-point trap raised inside it
// and went on) and will never write anything again.
//
// A thread that ends while it holds the word (its call was abandoned and it
// never called again) gives it back as it ends: on Windows the DLL's entry
// point hears of every ending thread (DLL_THREAD_DETACH); on Linux with glibc
// the first claim on each thread registers an exit hook with the C library
// the shared library already links (__cxa_thread_atexit_impl, the hook behind
// thread_local destructors, called directly: the compiler's route would add
// the C++ runtime as a dependency).  A thread killed without ending normally
// (TerminateThread, pthread_cancel aside) may still leave the word held.
#ifndef REGFIT_BOUNDARY_CALL_GUARD_H
#define REGFIT_BOUNDARY_CALL_GUARD_H

namespace regfit_internal {

// True when this call may use the work areas; it then owns them until
// release_work_areas().
bool claim_work_areas();

// Ends the ownership taken by claim_work_areas().
void release_work_areas();

// Called on a thread that is ending: clears the word if this thread holds
// it, and leaves it alone otherwise.
void release_work_areas_of_ending_thread();

}  // namespace regfit_internal

#endif
