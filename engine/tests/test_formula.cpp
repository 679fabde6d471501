// Model formulas: the terms R's terms() makes, the columns and values of
// R's model.matrix() (from reference/make_formula.R), and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "csv.h"
#include "formula.h"
#include "support.h"

namespace {

using namespace engine_test;
using regfit_engine::FormulaColumn;
using regfit_engine::InputError;
using regfit_engine::model_matrix;
using regfit_engine::ModelMatrix;
using regfit_engine::read_terms;
using regfit_engine::Terms;

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "|" : "") + v[i];
  return s;
}

// A data set held as a table of typed columns: numbers as floats, text as
// levels in order of appearance.
struct Table {
  std::vector<std::string> names;
  std::vector<std::vector<float>> numbers;
  std::vector<std::vector<int32_t>> codes;
  std::vector<std::vector<std::string>> levels;
  std::size_t rows = 0;

  explicit Table(const std::string& bytes) {
    regfit_engine::CsvReader csv(bytes, "data", ',');
    std::vector<regfit_engine::Field> f;
    std::size_t count = 0;
    int64_t line = 0;
    std::vector<std::vector<std::string>> cells;
    csv.next(f, std::vector<bool>(64, true), count, line);
    for (std::size_t i = 0; i < count; ++i) names.push_back(f[i].text);
    cells.resize(count);
    while (csv.next(f, std::vector<bool>(64, true), count, line)) {
      for (std::size_t i = 0; i < names.size(); ++i) cells[i].push_back(f[i].text);
      ++rows;
    }
    numbers.resize(names.size());
    codes.resize(names.size());
    levels.resize(names.size());
    for (std::size_t c = 0; c < names.size(); ++c) {
      bool text = false;
      for (const std::string& t : cells[c]) {
        float v;
        double d;
        const auto kind = regfit_engine::parse_cell(t, '.', v, d);
        if (kind == regfit_engine::CellKind::number) numbers[c].push_back(v);
        else if (kind == regfit_engine::CellKind::missing) numbers[c].push_back(NAN);
        else text = true;
      }
      if (!text) continue;
      numbers[c].clear();
      std::map<std::string, int32_t> code;
      for (const std::string& t : cells[c]) {
        if (t == "NA" || t.empty()) {
          codes[c].push_back(-1);
          continue;
        }
        const auto [it, fresh] = code.emplace(t, static_cast<int32_t>(levels[c].size()));
        if (fresh) levels[c].push_back(t);
        codes[c].push_back(it->second);
      }
    }
  }
  std::vector<FormulaColumn> columns() const {
    std::vector<FormulaColumn> out;
    for (std::size_t c = 0; c < names.size(); ++c) {
      FormulaColumn col;
      col.name = names[c];
      if (codes[c].empty()) {
        col.numbers = numbers[c].data();
      } else {
        col.codes = codes[c].data();
        col.levels = levels[c].data();
        col.level_count = levels[c].size();
      }
      out.push_back(col);
    }
    return out;
  }
};

const Table& data() {
  static const Table t(fixture("formula.csv"));
  return t;
}

ModelMatrix matrix(const std::string& formula, std::size_t max_columns = 19,
                   const std::vector<int32_t>& keep = {}) {
  const Table& t = data();
  return model_matrix(read_terms(formula, t.names), t.columns(), t.rows, keep, max_columns);
}

// Term labels and model-matrix column names as R gives them, for every
// formula of reference/formula_terms.csv: ".", "-", ":", "*", "^", I(),
// the functions, poly, scale, factor; numbers and factors crossed, each
// factor coded by contrasts or by all its levels as R decides.
TEST(Formula, TermsAndColumnsAreRs) {
  const auto rows = reference_csv("formula_terms.csv");
  ASSERT_GT(rows.size(), 30u);
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const std::string& f = rows[k][0];
    try {
      const Terms t = read_terms(f, data().names);
      EXPECT_EQ(joined(t.labels()), rows[k][1]) << f;
      const ModelMatrix m = matrix(f, 1000);
      EXPECT_EQ("(Intercept)|" + joined(m.names), rows[k][2]) << f;
    } catch (const InputError& e) {
      ADD_FAILURE() << f << ": " << e.what();
    }
  }
}

// Every value of R's model.matrix for the formulas of
// reference/formula_values.csv (poly, scale, log, exp, the factors'
// indicators and their products), over the rows R keeps.
TEST(Formula, ValuesAreRs) {
  const auto rows = reference_csv("formula_values.csv");
  ASSERT_GT(rows.size(), 100u);
  std::map<std::string, ModelMatrix> done;
  int checked = 0;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const std::string& f = rows[k][0];
    if (!done.count(f)) done.emplace(f, matrix(f));
    const ModelMatrix& m = done.at(f);
    const std::size_t row = std::stoul(rows[k][1]) - 1;
    const std::string& name = rows[k][2];
    const double want = std::strtod(rows[k][3].c_str(), nullptr);
    ASSERT_TRUE(m.used.at(row)) << f << ": row " << row + 1 << " is used in R";
    if (name == "(Intercept)") continue;
    std::size_t c = 0;
    while (c < m.names.size() && m.names[c] != name) ++c;
    ASSERT_LT(c, m.names.size()) << f << ": no column " << name;
    const double got = m.columns[c][row];
    EXPECT_LE(std::fabs(got - want), 1e-13 * std::max(1.0, std::fabs(want)))
        << f << ": " << name << " row " << row + 1 << " got " << got << ", R " << want;
    ++checked;
  }
  EXPECT_GT(checked, 250);
  // The rows used: R drops row 3 (y missing) and, where c is a variable,
  // row 5.
  EXPECT_EQ(done.at("y ~ f*g + sqrt(b)").cases_used, 12);
  EXPECT_EQ(done.at("y ~ poly(a, 3) + scale(b) + log(c) + I(a^2):f").cases_used, 11);
}

// A subset leaves out levels it keeps no case of, as lm drops unused
// levels; poly and scale still take every row, as R's model frame
// evaluates them before the subset.
TEST(Formula, SubsetDropsLevelsButNotPolyRows) {
  std::vector<int32_t> keep(data().rows, 1);
  for (std::size_t r = 0; r < keep.size(); ++r)
    if (data().codes[4][r] == 0) keep[r] = 0;  // f == "p"
  const ModelMatrix m = matrix("y ~ f + poly(a, 2)", 19, keep);
  EXPECT_EQ(joined(m.names), "fr|poly(a, 2)1|poly(a, 2)2");
  const ModelMatrix all = matrix("y ~ f + poly(a, 2)");
  for (std::size_t r = 0; r < keep.size(); ++r) {
    if (m.used[r]) {
      EXPECT_EQ(m.columns[1][r], all.columns[2][r]) << r;
    }
  }
}

// The 19-column limit counts the model matrix's columns and names the
// terms that make them; bad formulas name the character where they fail.
TEST(Formula, RefusesWhatItCannotFit) {
  struct {
    const char* formula;
    const char* error;
  } bad[] = {
      {"y ~ a - 1", "the intercept is always fitted"},
      {"y ~ 0 + a", "the intercept is always fitted"},
      {"y ~ a + 0", "the intercept is always fitted"},
      {"y ~ -1 + a", "the intercept is always fitted"},
      {"y ~ 0", "the intercept is always fitted"},
      {"y ~ 1", "no term after \"~\" at character 6"},
      {"~ a", "a response before \"~\" expected at character 1"},
      {"y ~", "a variable expected at character 4"},
      {"y a", "\"~\" expected at character 3"},
      {"y ~ a +", "a variable expected at character 8"},
      {"y ~ (a + b", "a \")\" expected at character 11"},
      {"y ~ a b", "unexpected \"b\" at character 7"},
      {"y ~ zz", "\"zz\" is not a column at character 5"},
      {"y ~ log(zz)", "\"zz\" is not a column at character 9"},
      {"y ~ foo(a)", "unknown function \"foo\""},
      {"y ~ poly(a)", "poly() takes a variable and a degree"},
      {"y ~ poly(a, 1.5)", "poly(x, K) takes a whole degree K from 1 to 19"},
      {"y ~ log(a, 2)", "log() takes one argument"},
      {"y ~ a + 2", "a number other than 0 or 1 as a term"},
      {"y ~ a/b", "\"/\" (nesting) is not supported"},
      {"y ~ a %in% f", "%in% is not supported"},
      {"y ~ -a", "a term removed from nothing"},
      {"y ~ (a + b)^x", "a whole power from 1 to 999 expected"},
      {"y ~ I(a * 1e999)", "a number expected at character 11"},
      {"y ~ `a", "a closing backquote expected"},
      {"y ~ log(poly(a, 2))", "log() of poly, scale or factor is not supported"},
  };
  for (const auto& b : bad) {
    std::string e;
    try {
      read_terms(b.formula, data().names);
    } catch (const InputError& x) {
      e = x.what();
    }
    EXPECT_NE(e.find(b.error), std::string::npos) << b.formula << ": " << e;
  }
  struct {
    const char* formula;
    const char* error;
  } bad_data[] = {
      {"y ~ .^2", "35 model-matrix columns besides the intercept, more than 19 (a 1, b 1, c 1, "
                  "f 2, g 1, n 1, `a b` 1, a:b 1,"},
      {"y ~ poly(n, 3)", "poly(n, 3): the degree must be less than the number of distinct"},
      {"y ~ poly(c, 2)", "poly(c, 2): missing values are not allowed in poly"},
      {"y ~ log(f)", "\"f\" holds text (a factor); arithmetic and functions need numbers"},
      {"f ~ a", "the response f must be numbers"},
      {"y ~ log(a - 2)", "log(a - 2) is infinite in row"},
      {"y ~ I(a) + log(a - 2.25)", "log(a - 2.25) is infinite in row 1"},
  };
  for (const auto& b : bad_data) {
    std::string e;
    try {
      matrix(b.formula);
    } catch (const InputError& x) {
      e = x.what();
    }
    EXPECT_NE(e.find(b.error), std::string::npos) << b.formula << ": " << e;
  }
  // A factor with one level over the cases used.
  std::vector<int32_t> keep(data().rows, 0);
  keep[0] = keep[3] = keep[6] = 1;  // f == "p" alone
  EXPECT_THROW(matrix("y ~ a + f", 19, keep), InputError);
}

// Deep nesting is an error at a bounded depth, never a stack overflow.
TEST(Formula, DeepNestingIsAnError) {
  for (const std::string& f :
       {"y ~ " + std::string(100000, '(') + "a" + std::string(100000, ')'),
        "y ~ I(" + std::string(100000, '(') + "a" + std::string(100000, ')') + ")",
        "y ~ I(a" + [] {
          std::string s;
          for (int i = 0; i < 100000; ++i) s += "+a";
          return s;
        }() + ")",
        "y ~ I(" + std::string(100000, '-') + "a)", "y ~ I(a" + std::string(50000, '^') + ")"}) {
    std::string e;
    try {
      read_terms(f, data().names);
    } catch (const InputError& x) {
      e = x.what();
    }
    EXPECT_TRUE(e.find("nested deeper than 100 levels") != std::string::npos ||
                e.find("expected") != std::string::npos)
        << e.substr(0, 200);
  }
  // Term lists stop growing at MAX_TERMS: a power of many variables fails
  // early instead of building billions of terms.
  std::vector<std::string> wide;
  std::string sum = "y ~ (x0";
  for (int i = 0; i < 3000; ++i) {
    wide.push_back("x" + std::to_string(i));
    if (i) sum += " + x" + std::to_string(i);
  }
  wide.push_back("y");
  std::string e;
  try {
    read_terms(sum + ")^2", wide);
  } catch (const InputError& x) {
    e = x.what();
  }
  EXPECT_NE(e.find("more than 4096 terms"), std::string::npos) << e.substr(0, 200);
  // A long flat formula is no nesting.
  std::string flat = "y ~ a";
  for (int i = 0; i < 100000; ++i) flat += " + b - b";
  EXPECT_EQ(joined(read_terms(flat, data().names).labels()), "a");
}

}  // namespace
