// The analysis's work side by side: the used cases cut into blocks of a
// fixed size whatever the number of threads, each block's sums formed in
// case order, and the blocks' sums added in block order.  The results are
// therefore the same bits on one thread and on many.
#ifndef REGFIT_ENGINE_PARALLEL_H
#define REGFIT_ENGINE_PARALLEL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace regfit_engine {

// Runs job(b) for every b in [0, count) on up to `threads` threads, this
// one among them (one: this thread alone, in order).  An exception of a
// job is rethrown here: the one of the lowest b that threw.  Where no more
// threads can be had, the ones there do the rest.
void for_each_block(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job);

// The cases [begin, end) of each block: every block but the last holds
// exactly `per_block` used cases (a used case is one whose flag is set).
struct Blocks {
  std::vector<int64_t> begin, end;
  std::size_t size() const { return begin.size(); }
};
Blocks blocks_of(const int32_t* use_case, int64_t cases, int64_t per_block);

}  // namespace regfit_engine

#endif
