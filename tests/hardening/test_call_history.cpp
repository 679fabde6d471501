// Nothing a call leaves in the work areas reaches a later call: along a long
// seeded history of calls of every size and kind, each result equals the
// same call made first, on a private copy of the shared library that was
// loaded for that one call (its work areas all zero).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(REGFIT_SHARED_LIBRARY)
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "support.h"

namespace {

namespace rt = regfit_test;

using RegfitFn = void (*)(const int32_t*, float*, const float*);

#if defined(REGFIT_SHARED_LIBRARY)

// A copy of the shared library under a file name of its own: the dynamic
// loader treats it as a library it has never seen and maps fresh,
// zero-filled work areas.  Unloaded and deleted when it goes.
class FreshLibrary {
 public:
  FreshLibrary() {
    static int serial = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("regfit-fresh-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".so"))
                .string();
    std::filesystem::copy_file(REGFIT_SHARED_LIBRARY, path_,
                               std::filesystem::copy_options::overwrite_existing);
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) fn_ = reinterpret_cast<RegfitFn>(dlsym(handle_, "regfit"));
  }
  ~FreshLibrary() {
    if (handle_) dlclose(handle_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  FreshLibrary(const FreshLibrary&) = delete;
  FreshLibrary& operator=(const FreshLibrary&) = delete;

  RegfitFn fn() const { return fn_; }
  std::string error() const { return handle_ ? "no symbol regfit" : dlerror(); }

 private:
  std::string path_;
  void* handle_ = nullptr;
  RegfitFn fn_ = nullptr;
};

rt::ResultBlock call_with(RegfitFn fn, const rt::Problem& c) {
  rt::ResultBlock r;
  fn(c.param.data(), r.w.data(), c.data.data());
  return r;
}

TEST(CallHistory, EveryCallMatchesTheSameCallOnAFreshLibrary) {
  // The history runs twice side by side: on the static library linked into
  // this program and on one long-lived copy of the shared library.
  FreshLibrary kept;
  ASSERT_NE(kept.fn(), nullptr) << kept.error();

  rt::Lcg g(424242);
  int mismatches = 0;
  for (int n = 0; n < 500 && mismatches < 5; ++n) {
    // Mostly small calls, with a large one now and then, so that sizes go
    // up and down and small calls follow large ones.
    const rt::Problem c = rt::random_call(g, {n % 25 == 0 ? 6000 : 200});
    rt::ResultBlock want;
    {
      FreshLibrary fresh;
      ASSERT_NE(fresh.fn(), nullptr) << fresh.error();
      want = call_with(fresh.fn(), c);
    }
    const rt::ResultBlock got_static = call_with(&regfit, c);
    const rt::ResultBlock got_shared = call_with(kept.fn(), c);
    const auto a = rt::same_block(got_static, want);
    const auto b = rt::same_block(got_shared, want);
    if (!a || !b) {
      ++mismatches;
      ADD_FAILURE() << "call " << n << " (nvar=" << c.param[0] << " ncase=" << c.param[1]
                    << "): static library " << a.message() << "; shared library "
                    << b.message();
    }
  }
}

#else

TEST(CallHistory, EveryCallMatchesTheSameCallOnAFreshLibrary) {
  GTEST_SKIP() << "no shared library in this build";
}

#endif

}  // namespace
