// --subset: the cases R's subset() keeps, for expressions written with R's
// operators and with words; text columns compared with levels; inputs deep
// or long enough to overflow a recursive parser; the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "csv.h"
#include "subset.h"
#include "support.h"

namespace {

using namespace engine_test;
using regfit_engine::InputError;
using regfit_engine::subset_flags;
using regfit_engine::SubsetColumn;
using regfit_engine::SubsetData;
using regfit_engine::SubsetExpression;

// The data rows (1-based) an expression keeps, as R numbers them.
std::string kept(const std::string& bytes, const std::string& expr) {
  const std::vector<int32_t> f = subset_flags(bytes, "subset.csv", ',', '.', expr);
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (f[i]) out += (out.empty() ? "" : " ") + std::to_string(i + 1);
  return out;
}

// Every expression of reference/subset.csv keeps the rows R keeps
// (make_subset.R): three-valued logic, a case whose condition is NA left
// out, %in%, is.na, levels in quotes, the words and R's operators alike.
TEST(Subset, KeepsTheCasesRKeeps) {
  const std::string data = fixture("subset.csv");
  const auto rows = reference_csv("subset.csv");
  ASSERT_GT(rows.size(), 30u);
  ASSERT_EQ(rows[0], (std::vector<std::string>{"expr", "r_expr", "kept"}));
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const auto& r = rows[k];
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(kept(data, r[0]), r[2]) << r[0] << "   (R: " << r[1] << ")";
    // R's spelling, where it is a different one, keeps the same rows
    // (except && and ||, which R refuses on columns).
    EXPECT_EQ(kept(data, r[1]), r[2]) << r[1];
  }
}

// The missing case first noticed: not (z > 3) keeps 2 of 7 cases, as R's
// subset = !(z > 3) does, not the cases whose z is missing.
TEST(Subset, NotOfAComparisonDropsTheMissingValues) {
  const std::string bytes = "y,x,z\n1,2,1\n2,3.5,NA\n3,1,5\n4,7,\n5,2,NA\n6,1,2\n7,0,NA\n";
  EXPECT_EQ(kept(bytes, "not (z > 3)"), "1 6");
  Options opt;
  opt.sel.x = std::vector<std::string>{"x"};
  opt.subset = "!(z > 3)";
  const json j = report_json(bytes, "z.csv", opt);
  EXPECT_EQ(j["subset"]["cases_kept"], 2);
}

// A table of typed columns seen through the interface: a text column whose
// levels read as numbers matches them by value; the flags follow the
// cases of the data, whatever the block they fall in.
class Columns : public SubsetData {
 public:
  std::vector<float> x;
  std::vector<int32_t> codes;
  std::vector<std::string> levels;
  int64_t cases() const override { return static_cast<int64_t>(x.size()); }
  SubsetColumn column(const std::string& name, bool numbers) override {
    SubsetColumn c;
    if (name == "x") {
      c.numbers = x.data();
    } else if (name == "g" && !numbers) {
      c.codes = codes.data();
      c.levels = levels.data();
      c.level_count = levels.size();
    } else {
      throw InputError("no column " + name);
    }
    return c;
  }
};

TEST(Subset, EvaluatesTypedColumnsThroughTheInterface) {
  Columns t;
  t.levels = {"1", "1.0", "b", "01", "-0", "0"};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int i = 0; i < 5000; ++i) {
    t.x.push_back(i % 7 == 0 ? nan : static_cast<float>(i % 10));
    t.codes.push_back(i % 11 == 0 ? -1 : i % 6);
  }
  struct {
    const char* expr;
    bool (*want)(float x, int32_t g);  // g < 0: missing; x NaN: missing
  } cases[] = {
      {"g == 1", [](float, int32_t g) { return g == 0 || g == 1 || g == 3; }},
      {"g == \"1\"", [](float, int32_t g) { return g == 0 || g == 1 || g == 3; }},
      {"g == 0", [](float, int32_t g) { return g == 4 || g == 5; }},
      {"g != 'b'", [](float, int32_t g) { return g >= 0 && g != 2; }},
      {"g %in% c(\"b\", 0, NA)", [](float, int32_t g) { return g < 0 || g == 2 || g >= 4; }},
      {"x > 4 | g == 'b'",
       [](float x, int32_t g) { return x > 4 || g == 2; }},  // NA | TRUE is TRUE
      {"x > 4 & !is.na(g)", [](float x, int32_t g) { return x > 4 && g >= 0; }},
      {"!(x <= 4) & g != 'b'", [](float x, int32_t g) { return x > 4 && g >= 0 && g != 2; }},
      {"x == \"3\" | x == 'three'", [](float x, int32_t) { return x == 3; }},
      {"x != 'three'", [](float x, int32_t) { return !std::isnan(x); }},
  };
  for (const auto& c : cases) {
    const std::vector<int32_t> f = SubsetExpression(c.expr).flags(t);
    ASSERT_EQ(f.size(), t.x.size());
    int wrong = 0;
    for (std::size_t i = 0; i < f.size(); ++i)
      if (f[i] != c.want(t.x[i], t.codes[i]) && wrong++ < 3)
        ADD_FAILURE() << c.expr << ": case " << i << " x " << t.x[i] << " g " << t.codes[i];
  }
  // Ordering comparisons ask for numbers: the data says no.
  EXPECT_THROW(SubsetExpression("g > 1").flags(t), InputError);
}

// Deep or long expressions parse and evaluate without recursion, so no
// input overflows the stack, through the engine as the packages call it.
TEST(Subset, DeepAndLongExpressionsNeedNoStack) {
  const std::string mt = fixture("mtcars.csv");
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct {
    std::string expr;
    int kept;
  } cases[] = {
      {repeat("(", 30000) + "cyl == 4" + repeat(")", 30000), 11},
      {repeat("not ", 20000) + "cyl == 4", 11},
      {repeat("!", 20001) + "(cyl == 4)", 21},
      {"cyl == 4" + repeat(" or hp > 1000", 999999), 11},
      {repeat("cyl == 4 | (", 100000) + "cyl == 6" + repeat(")", 100000), 18},
      {repeat("(not ", 100000) + "cyl == 8" + repeat(")", 100000), 14},
  };
  for (const auto& c : cases) {
    Options opt;
    opt.subset = c.expr;
    opt.outputs.text = false;
    const json j = report_json(mt, "mtcars.csv", opt);
    EXPECT_EQ(j["subset"]["cases_kept"], c.kept) << c.expr.substr(0, 40);
  }
  // The same depth of parentheses left open: an error at the end.
  Options open;
  open.subset = repeat("(", 100000) + "cyl == 4";
  EXPECT_NE(input_error(mt, "mtcars.csv", open).find("a \")\" expected at character 100009"),
            std::string::npos);
}

// Names select columns as --x does (blanks trimmed when no column has the
// exact spelling); a name in the expression held in Windows-1252 reads as
// UTF-8 and the JSON holds it.
TEST(Subset, NamesColumnsAsTheSelectionDoes) {
  EXPECT_EQ(kept("y,\"x \"\n1,1\n2,2\n3,3\n", "x > 1"), "2 3");
  EXPECT_EQ(kept("y,a b\n1,1\n2,2\n", "`a b` == 2"), "2");
  const std::string latin = "y,x,t\xe9\n1,1,1\n2,3,2\n3,2,3\n4,5,4\n";
  Options opt;
  opt.subset = "\"t\xe9\" > 1";
  const json j = report_json(latin, "latin.csv", opt);
  EXPECT_EQ(j["subset"]["cases_kept"], 3);
  EXPECT_EQ(j["subset"]["expression"], "\"t\xc3\xa9\" > 1");
}

// Malformed expressions name the character where they fail; unknown
// columns and text where numbers are compared name the problem.
TEST(Subset, RefusesWhatItCannotRead) {
  const std::string data = fixture("subset.csv");
  struct {
    const char* expr;
    const char* error;
  } bad[] = {
      {"z >", "--subset: a number expected at character 4 of \"z >\""},
      {"z > 'a'", "a number expected at character 5"},
      {"z == w", "a number or a level in quotes expected at character 6"},
      {"z > 1)", "unexpected \")\" at character 6"},
      {"(z > 1))", "unexpected \")\" at character 8"},
      {"((z > 1)", "a \")\" expected at character 9"},
      {"z > 1 &", "a column name expected at character 8"},
      {"z > 1 & | w > 1", "a column name expected at character 9"},
      {"!", "a column name expected at character 2"},
      {"z", "a comparison (==, !=, <, <=, >, >=) or %in% expected at character 2"},
      {"z %in% (1, 2)", "c(...) expected at character 8"},
      {"z %in% c(1, w)", "a number, a level in quotes or NA expected at character 13"},
      {"z %in% c(1 2)", "a \",\" or \")\" expected at character 12"},
      {"g == \"a", "a closing quote expected at character 8"},
      {"is.na(z", "a \")\" expected at character 8"},
      {"z > 1 w", "unexpected \"w\" at character 7"},
      {"z > 1e999", "a number expected at character 5"},
      {"zz > 1", "--subset: \"zz\" is not a column of subset.csv"},
      {"g > 1", "subset.csv, line 2, column 3 (g): \"a\" is not a number, which --subset "
                "compares"},
      {"1 < g", "\"a\" is not a number, which --subset compares"},
  };
  for (const auto& b : bad) {
    std::string e;
    try {
      subset_flags(data, "subset.csv", ',', '.', b.expr);
    } catch (const InputError& x) {
      e = x.what();
    }
    EXPECT_NE(e.find(b.error), std::string::npos) << b.expr << ": " << e;
  }
}

}  // namespace
