// Every block of a call as its own heap allocation of exactly the documented
// length: under AddressSanitizer or valgrind a read or write one word outside
// is reported.  Each call must also write exactly its documented positions,
// leave both input blocks alone and give the same bits as the same call on
// generous blocks.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cases.h"
#include "exact_call.h"
#include "paths.h"
#include "support.h"

namespace {

namespace rh = regfit_hardening;
namespace rt = regfit_test;

class ExactBlocks : public ::testing::TestWithParam<rt::NamedCall> {};

TEST_P(ExactBlocks, NothingOutsideTheDocumentedExtent) {
  const rt::Problem& c = GetParam().call;

  // The same call on generous blocks (REGFIT_RESULT_WORDS result words, padded inputs), on
  // the widest path: every other run must give these bits.
  std::vector<int32_t> param = c.param;
  param.resize(param.size() + 64, 1);
  std::vector<float> data = c.data;
  data.resize(data.size() + 64, 7.25f);
  rt::ResultBlock r;
  regfit(param.data(), r.w.data(), data.data());

  for (const rt::RunnablePath& path : rt::runnable_paths()) {
    SCOPED_TRACE(path.name());
    const rh::Outcome o = rh::exact_call(c, path.caller());
    EXPECT_EQ(o.fault, "");
    for (size_t i = 0; i < o.result.size(); ++i)
      if (o.extent.written(i)) {
        EXPECT_EQ(rt::hex(o.result[i]), rt::hex(rt::bits(r[i]))) << "word " << i;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, ExactBlocks, ::testing::ValuesIn(rt::whole_calls()),
                         [](const ::testing::TestParamInfo<rt::NamedCall>& i) { return i.param.name; });

TEST(ExactBlocks, SeededRandomCalls) {
  // The calls take turns on the vector paths that can run here.
  rt::Lcg g(20240611);
  int faults = 0;
  int rejected = 0, no_case = 0, no_variable = 0;
  const std::vector<rt::RunnablePath> paths = rt::runnable_paths();
  for (int n = 0; n < 4000 && faults < 10; ++n) {
    const rt::Problem c = rt::random_call(g);
    const rt::RunnablePath& path = paths[n % paths.size()];
    const rh::Outcome o = rh::exact_call(c, path.caller());
    if (!o.fault.empty()) {
      ++faults;
      ADD_FAILURE() << "call " << n << " on the " << path.name() << " path (nvar="
                    << o.extent.nvar << " ncase=" << o.extent.ncase << "): " << o.fault;
    }
    if (!o.extent.in_contract) ++rejected;
    else if (o.extent.ncase < 1) ++no_case;
    else if (o.extent.nsel == 0) ++no_variable;
  }
  // The generator reaches every kind of call.
  EXPECT_GT(rejected, 60);
  EXPECT_GT(no_case, 60);
  EXPECT_GT(no_variable, 60);
}

}  // namespace
