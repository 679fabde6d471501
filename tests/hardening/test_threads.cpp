// Calls must not overlap, so a host that calls from several threads holds
// its own lock around each call: such calls give the same bits as the same
// calls made one after another on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "random_calls.h"
#include "support.h"

namespace {

namespace rh = regfit_hardening;
namespace rt = regfit_test;

TEST(Threads, CallsSerialisedByTheHostGiveSingleThreadedBits) {
  rt::Lcg g(77);
  std::vector<rh::Call> calls;
  for (int i = 0; i < 24; ++i) calls.push_back(rh::random_call(g, 120));
  const rt::Problem large = rt::random_problem(8, 19, 400);
  calls.push_back(rh::Call{large.param, large.data});

  std::vector<rt::ResultBlock> want(calls.size());
  for (size_t i = 0; i < calls.size(); ++i)
    regfit(calls[i].param.data(), want[i].w.data(), calls[i].data.data());

  constexpr int THREADS = 4;
  constexpr int CALLS_PER_THREAD = 150;
  std::mutex host_lock;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < CALLS_PER_THREAD; ++n) {
        const size_t i = (static_cast<size_t>(t) * 7 + static_cast<size_t>(n) * 5) % calls.size();
        rt::ResultBlock r;
        {
          std::lock_guard<std::mutex> hold(host_lock);
          regfit(calls[i].param.data(), r.w.data(), calls[i].data.data());
        }
        if (!rt::same_block(r, want[i])) ++mismatches;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
