#include "boundary/call_guard.h"

#include <atomic>
#include <cstdint>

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

}  // namespace

bool claim_work_areas() {
  const uintptr_t me = this_thread();
  uintptr_t seen = 0;
  if (owner.compare_exchange_strong(seen, me, std::memory_order_acquire,
                                    std::memory_order_relaxed))
    return true;
  return seen == me;
}

void release_work_areas() { owner.store(0, std::memory_order_release); }

}  // namespace regfit_internal
