#include "boundary/call_guard.h"

#include <atomic>
#include <cstdint>

#if defined(__GLIBC__)
// glibc's registration of a function to run when the calling thread ends
// (before its thread pointer goes away), as for a thread_local destructor.
// The DSO handle keeps this library loaded until the hook has run.
extern "C" int __cxa_thread_atexit_impl(void (*fn)(void*), void* arg, void* dso);
extern "C" void* __dso_handle;
#endif

namespace regfit_internal {

namespace {

// A non-zero word that differs between threads alive at the same time, read
// without calling anything: the thread identifier in the Windows thread
// environment block, or the thread pointer elsewhere.
inline uintptr_t this_thread() {
  uintptr_t id;
#if defined(_WIN32) && defined(__x86_64__)
  __asm__ volatile("movq %%gs:0x48, %0" : "=r"(id));  // TEB ClientId.UniqueThread
#elif defined(_WIN32) && defined(__i386__)
  __asm__ volatile("movl %%fs:0x24, %0" : "=r"(id));  // TEB ClientId.UniqueThread
#elif defined(__x86_64__)
  __asm__ volatile("movq %%fs:0, %0" : "=r"(id));     // the TCB's pointer to itself
#elif defined(__i386__)
  __asm__ volatile("movl %%gs:0, %0" : "=r"(id));
#elif defined(__wasm__) && !defined(__wasm_atomics__)
  id = 1;  // a module without shared memory runs on one thread
#else
  id = reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#endif
  return id;
}

std::atomic<uintptr_t> owner{0};
static_assert(std::atomic<uintptr_t>::is_always_lock_free,
              "the guard must compile to one locked instruction");

#if defined(__GLIBC__)
// Whether this thread has registered its exit hook.  Initial-exec: read
// through the thread pointer, with no call to the dynamic loader's
// __tls_get_addr (one byte of the static TLS reserve that glibc keeps for
// libraries loaded later).
__attribute__((tls_model("initial-exec"))) thread_local bool exit_hook_registered = false;

void on_thread_exit(void*) { release_work_areas_of_ending_thread(); }

// On a thread's first claim: ask glibc to call on_thread_exit when the thread
// ends.  Should the registration fail (no memory), the thread lives on
// without a hook, as every thread did before: it still takes the word back
// on its next call.
inline void hook_thread_exit() {
  if (exit_hook_registered) return;
  exit_hook_registered = __cxa_thread_atexit_impl(on_thread_exit, nullptr, &__dso_handle) == 0;
}
#else
// Windows: the DLL's entry point calls release_work_areas_of_ending_thread()
// (src/boundary/dll_main.cpp).  WebAssembly without threads: nothing ends.
inline void hook_thread_exit() {}
#endif

}  // namespace

bool claim_work_areas() {
  const uintptr_t me = this_thread();
  uintptr_t seen = 0;
  if (owner.compare_exchange_strong(seen, me, std::memory_order_acquire,
                                    std::memory_order_relaxed)) {
    hook_thread_exit();
    return true;
  }
  return seen == me;
}

void release_work_areas() { owner.store(0, std::memory_order_release); }

void release_work_areas_of_ending_thread() {
  uintptr_t mine = this_thread();
  owner.compare_exchange_strong(mine, 0, std::memory_order_release, std::memory_order_relaxed);
}

}  // namespace regfit_internal
