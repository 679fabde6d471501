/*
 * Runs block jobs on threads that each take the next block number from one shared counter, and
 * cuts the used cases into blocks; each block's error is kept in its own slot, so the one rethrown
 * does not depend on thread timing.
 */
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace regfit_engine {

void for_each_block(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job) {
  if (threads <= 1 || count <= 1) {
    for (std::size_t b = 0; b < count; ++b) job(b);
    return;
  }
  std::vector<std::exception_ptr> errors(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t b; (b = next++) < count;) {
      try {
        job(b);
      } catch (...) {
        errors[b] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  // This thread works too, so one fewer thread is started, and never more threads than blocks.
  const std::size_t helpers = std::min<std::size_t>(threads, count) - 1;
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had
    }
  }
  work();
  for (std::thread& t : pool) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

Blocks blocks_of(const int32_t* use_case, int64_t cases, int64_t per_block) {
  Blocks b;
  int64_t used = 0;
  for (int64_t c = 0; c < cases; ++c) {
    if (!use_case[c]) continue;
    if (used % per_block == 0) {
      if (!b.begin.empty()) b.end.push_back(c);
      // The first block starts at case 0, not at the first used case, so leading unused cases fall
      // in it.
      b.begin.push_back(b.begin.empty() ? 0 : c);
    }
    ++used;
  }
  if (b.begin.empty()) b.begin.push_back(0);
  b.end.push_back(cases);
  return b;
}

}  // namespace regfit_engine
