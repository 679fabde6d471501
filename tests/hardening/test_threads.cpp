// Calls from several threads.  Calls serialised by the host give the bits of
// the same calls made one after another.  Calls that overlap are refused,
// never mixed: every result block is either bit-equal to the single-threaded
// result or marked rejected (NaN in words 0, 39 and 40, nothing else
// written).  A call abandoned half-way by a floating-point trap holds the
// work areas until the next call on its thread takes them over, or until that
// thread ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cases.h"
#include "support.h"

namespace {

namespace rt = regfit_test;

// Random calls of every kind and one large one, with their single-threaded
// results.
struct CallSet {
  std::vector<rt::Problem> calls;
  std::vector<rt::ResultBlock> want;
  explicit CallSet(uint64_t seed) {
    rt::Lcg g(seed);
    for (int i = 0; i < 24; ++i) calls.push_back(rt::random_call(g, {120}));
    const rt::Problem large = rt::random_problem(seed + 1, 19, 400);
    calls.push_back(large);
    want.resize(calls.size());
    for (size_t i = 0; i < calls.size(); ++i)
      regfit(calls[i].param.data(), want[i].w.data(), calls[i].data_ptr());
  }
};

// NaN 0x7FC00000 in words 0, 39 and 40 and every other word untouched.
bool rejected(const rt::ResultBlock& r) {
  for (int i = 0; i < REGFIT_RESULT_WORDS; ++i) {
    const bool mark =
        i == REGFIT_INTERCEPT(0) || i == REGFIT_MULT_R || i == REGFIT_PCORR(0, 0, 1);
    if (mark ? rt::bits(r[i]) != rt::CANONICAL_NAN : !r.untouched(i)) return false;
  }
  return true;
}

TEST(Threads, CallsSerialisedByTheHostGiveSingleThreadedBits) {
  const CallSet set(77);
  constexpr int THREADS = 4;
  constexpr int CALLS_PER_THREAD = 150;
  std::mutex host_lock;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < CALLS_PER_THREAD; ++n) {
        const size_t i = (static_cast<size_t>(t) * 7 + static_cast<size_t>(n) * 5) % set.calls.size();
        rt::ResultBlock r;
        {
          std::lock_guard<std::mutex> hold(host_lock);
          regfit(set.calls[i].param.data(), r.w.data(), set.calls[i].data.data());
        }
        if (!rt::same_block(r, set.want[i])) ++mismatches;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// Threads call without a lock for a while; each result is checked.
class UnlockedThreads : public ::testing::TestWithParam<int> {};

TEST_P(UnlockedThreads, EveryBlockIsRightOrRejected) {
  const int nthreads = GetParam();
  const CallSet set(500 + static_cast<uint64_t>(nthreads));
  const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
  std::atomic<long> right{0}, refused{0}, wrong{0};
  std::mutex report_lock;
  std::string first_wrong;
  std::vector<std::thread> threads;
  for (int t = 0; t < nthreads; ++t) {
    threads.emplace_back([&, t] {
      rt::Lcg g(static_cast<uint64_t>(t) + 1);
      while (std::chrono::steady_clock::now() < stop) {
        const size_t i = g.next() % set.calls.size();
        rt::ResultBlock r;
        regfit(set.calls[i].param.data(), r.w.data(), set.calls[i].data.data());
        const ::testing::AssertionResult same = rt::same_block(r, set.want[i]);
        if (same) {
          ++right;
        } else if (rejected(r)) {
          ++refused;
        } else if (wrong++ == 0) {
          std::lock_guard<std::mutex> hold(report_lock);
          first_wrong = "call " + std::to_string(i) + ": " + same.message();
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0) << "first: " << first_wrong;
  EXPECT_GT(right.load(), 0);
  RecordProperty("right", std::to_string(right.load()));
  RecordProperty("rejected", std::to_string(refused.load()));
}

INSTANTIATE_TEST_SUITE_P(Threads, UnlockedThreads, ::testing::Values(2, 4, 8),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::to_string(i.param) + "Threads";
                         });

#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
// ------------------------------------------------ calls abandoned by a trap

constexpr int UNMASKED = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
sigjmp_buf trap_jump;
void leave_by_jump(int) { siglongjmp(trap_jump, 1); }

// Runs f with UNMASKED exceptions unmasked and a SIGFPE handler that jumps
// out of the trapping code (a host that catches the exception and goes on).
// Restores the environment and the handler; true when f trapped.
template <typename F>
bool trapped(F f) {
  struct sigaction on_trap {}, old {};
  on_trap.sa_handler = leave_by_jump;
  sigemptyset(&on_trap.sa_mask);
  sigaction(SIGFPE, &on_trap, &old);
  std::fenv_t env;
  std::fegetenv(&env);
  const bool jumped = sigsetjmp(trap_jump, 1) != 0;
  if (!jumped) {
    feenableexcept(UNMASKED);
    f();
  }
  std::fesetenv(&env);
  sigaction(SIGFPE, &old, nullptr);
  return jumped;
}

rt::ResultBlock run_on_other_thread(const rt::Problem& p) {
  rt::ResultBlock r;
  std::thread([&] { regfit(p.param.data(), r.w.data(), p.data.data()); }).join();
  return r;
}

// Calls of the table of whole calls that trap with the exceptions unmasked:
// 0/0, a zero pivot, a zero variance, an infinity minus an infinity.
const char* const DEGENERATE_CALLS[] = {"NoCaseSelected2", "PerfectFit", "ConstantVariable2",
                                        "InfinityInSelectedValue"};

class AbandonedCall : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    volatile double zero = 0.0;
    if (!trapped([&] { zero = zero / zero; }))
      GTEST_SKIP() << "floating-point traps are not delivered here (an emulator or valgrind)";
  }
};

TEST_P(AbandonedCall, HoldsTheWorkAreasUntilItsThreadCallsAgain) {
  const rt::Problem good = rt::random_problem(43, 4, 30);
  const rt::ResultBlock want = rt::run(good);
  const rt::Problem& bad = rt::whole_call(GetParam()).call;
  rt::ResultBlock abandoned;
  ASSERT_TRUE(trapped([&] { regfit(bad.param.data(), abandoned.w.data(), bad.data.data()); }))
      << "the degenerate call completed with exceptions unmasked";

  // Held by this thread: another thread is refused and touches nothing.
  EXPECT_TRUE(rejected(run_on_other_thread(good)));
  // This thread takes over, and its call releases the work areas.
  EXPECT_TRUE(rt::same_block(rt::run(good), want));
  EXPECT_TRUE(rt::same_block(run_on_other_thread(good), want));
}

// The thread that abandoned the call ends without calling again: the work
// areas are free for everyone after it.  Another thread that ends meanwhile
// (one that made a call of its own before) leaves the abandoned hold alone.
TEST_P(AbandonedCall, IsReleasedWhenItsThreadEnds) {
  const rt::Problem good = rt::random_problem(44, 3, 25);
  const rt::ResultBlock want = rt::run(good);
  const rt::Problem& bad = rt::whole_call(GetParam()).call;

  std::promise<void> called, abandoned, bystander_gone;
  std::promise<void> bystander_may_end;
  std::shared_future<void> may_end = bystander_may_end.get_future().share();
  std::thread bystander([&] {
    rt::run(good);  // a call of its own: this thread, too, is known to the library
    called.set_value();
    may_end.wait();
  });
  called.get_future().wait();  // so that its call cannot overlap the one abandoned
  bool jumped = false, held = false;
  std::thread owner([&] {
    rt::ResultBlock r;
    jumped = trapped([&] { regfit(bad.param.data(), r.w.data(), bad.data.data()); });
    held = rejected(run_on_other_thread(good));
    abandoned.set_value();
    bystander_gone.get_future().wait();
  });
  abandoned.get_future().wait();
  bystander_may_end.set_value();
  bystander.join();
  EXPECT_TRUE(rejected(run_on_other_thread(good)))
      << "a thread that ended released a hold that was not its own";
  bystander_gone.set_value();
  owner.join();
  ASSERT_TRUE(jumped) << "the degenerate call completed with exceptions unmasked";
  EXPECT_TRUE(held) << "the abandoned call did not hold the work areas";

  // This thread was alive all along, so it cannot have the dead thread's
  // identity (a new thread may: glibc reuses the memory of ended threads).
  EXPECT_TRUE(rt::same_block(rt::run(good), want))
      << "the work areas stayed held after the thread that held them ended";
  EXPECT_TRUE(rt::same_block(run_on_other_thread(good), want));
}

INSTANTIATE_TEST_SUITE_P(Traps, AbandonedCall, ::testing::ValuesIn(DEGENERATE_CALLS),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param);
                         });
#endif

}  // namespace
