// A result block may overlap the parameter or the data block: every input
// word is read before the first result word is written, so the results are
// those of separate blocks, and the words not written keep their contents.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "support.h"

namespace {

namespace rt = regfit_test;

struct Overlap {
  const char* name;
  int nvar, ncase;
  int result_at;  // word of the shared buffer where the result block starts,
                  // from the start of the parameter block (the data block
                  // follows it directly)
  bool rejected;  // nvar made out of contract
  friend void PrintTo(const Overlap& o, std::ostream* os) { *os << o.name; }
};

const Overlap OVERLAPS[] = {
    {"ResultIsParam", 3, 40, 0, false},
    {"ResultStartsAmongVariableFlags", 3, 40, 12, false},
    {"ResultStartsAmongCaseFlags", 5, 60, 45, false},
    {"ResultIsData", 4, 50, 80, false},
    {"ResultStartsInsideData", 19, 30, 60 + 7 * 30, false},
    {"ResultCoversParamAndData", 2, 8, -5, false},
    {"RejectedResultIsParam", 20, 40, 0, true},
};

class OverlappingBlocks : public ::testing::TestWithParam<Overlap> {};

TEST_P(OverlappingBlocks, GiveTheResultsOfSeparateBlocks) {
  const Overlap& o = GetParam();
  rt::Problem p = rt::random_problem(60 + static_cast<uint64_t>(o.ncase), o.nvar, o.ncase);
  for (int c = 0; c < o.ncase; c += 7) p.case_flag(c) = 0;
  if (o.nvar > 2) p.var_flag(2) = 0;
  if (o.rejected) p.param[REGFIT_NVAR] = REGFIT_MAX_VARS + 1;
  const rt::ResultBlock want = rt::run(p);

  // One buffer: room before, the parameter block, the data block, room after.
  const int before = 8;
  const int param_at = before;
  const int data_at = param_at + static_cast<int>(p.param.size());
  std::vector<uint32_t> buf(static_cast<size_t>(data_at) + p.data.size() + REGFIT_RESULT_WORDS + 16);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = rt::sentinel(i);
  std::memcpy(&buf[param_at], p.param.data(), p.param.size() * 4);
  std::memcpy(&buf[data_at], p.data.data(), p.data.size() * 4);
  const std::vector<uint32_t> initial = buf;
  const int result_at = param_at + o.result_at;
  ASSERT_GE(result_at, 0);

  regfit(reinterpret_cast<const int32_t*>(&buf[param_at]),
         reinterpret_cast<float*>(&buf[result_at]),
         reinterpret_cast<const float*>(&buf[data_at]));

  const rt::Extent e = rt::extent_of(p);
  for (size_t i = 0; i < buf.size(); ++i) {
    const int w = static_cast<int>(i) - result_at;
    const bool result_word = w >= 0 && w < REGFIT_RESULT_WORDS && e.written(static_cast<size_t>(w));
    const uint32_t expected = result_word ? rt::bits(want[w]) : initial[i];
    EXPECT_EQ(buf[i], expected) << "buffer word " << i << " (result word " << w << "): got "
                                << rt::hex(buf[i]) << ", want " << rt::hex(expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, OverlappingBlocks, ::testing::ValuesIn(OVERLAPS),
                         [](const ::testing::TestParamInfo<Overlap>& i) { return i.param.name; });

}  // namespace
