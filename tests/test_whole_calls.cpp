// The named whole calls (cases.h): each writes exactly its positions, every
// NaN it writes is the one NaN, the words the table pins hold their bits,
// and the call leaves its input blocks alone and gives the same bits again.
#include <cmath>
#include <string>

#include "cases.h"
#include "support.h"

namespace rt = regfit_test;

namespace {

class WholeCall : public ::testing::TestWithParam<rt::NamedCall> {};

TEST_P(WholeCall, WritesItsPositionsWithTheExpectedBits) {
  const rt::NamedCall& c = GetParam();
  const rt::Problem copy = c.call;
  const rt::ResultBlock r = rt::run(c.call);
  EXPECT_TRUE(rt::writes_exactly(r, c.call));
  EXPECT_EQ(copy.param, c.call.param) << "parameter block changed";
  EXPECT_EQ(copy.data.size(), c.call.data.size());
  for (size_t i = 0; i < copy.data.size(); ++i)
    ASSERT_EQ(rt::bits(copy.data[i]), rt::bits(c.call.data[i])) << "data word " << i << " changed";

  const rt::Extent e = rt::extent_of(c.call);
  for (int i = 0; i < REGFIT_RESULT_WORDS; ++i) {
    if (!e.written(i)) continue;
    const uint32_t b = rt::bits(r[i]);
    if (std::isnan(r[i])) {
      EXPECT_EQ(rt::hex(b), rt::hex(rt::CANONICAL_NAN)) << "word " << i;
    }
    if (c.every_written_nan) {
      EXPECT_EQ(rt::hex(b), rt::hex(rt::CANONICAL_NAN)) << "word " << i;
    }
  }
  for (const rt::Expect& x : c.expect) {
    EXPECT_TRUE(e.written(x.word)) << "the table pins word " << x.word << ", which is not written";
    EXPECT_EQ(rt::hex(rt::bits(r[x.word])), rt::hex(x.bits)) << "word " << x.word;
  }
  // Another sentinel set: the same bits in every written word.
  const rt::ResultBlock again = rt::run(c.call, 1);
  for (int i = 0; i < REGFIT_RESULT_WORDS; ++i)
    if (e.written(i)) {
      EXPECT_EQ(rt::hex(rt::bits(again[i])), rt::hex(rt::bits(r[i]))) << "word " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WholeCall, ::testing::ValuesIn(rt::whole_calls()),
                         [](const ::testing::TestParamInfo<rt::NamedCall>& i) { return i.param.name; });

}  // namespace
