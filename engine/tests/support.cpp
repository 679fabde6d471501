/*
 * Helpers that the engine's tests share: they read fixture and example files, run make_report, and
 * turn a throw into a gtest failure with an empty result so that a test goes on. same compares a
 * JSON number bit for bit with the float it should print. direct_call runs the regfit entry point
 * on plain columns, and expect_results checks a report's JSON against that run. r_reference and
 * reference_csv load R's reference values for the looser comparison done by agrees.
 */
#include "support.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "bits.h"
#include "csv.h"
#include "regfit.h"

namespace engine_test {

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened is recorded as a failure and reads as empty text.
  EXPECT_TRUE(in) << "cannot open " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string fixture(const std::string& name) {
  return read_all(std::string(REGFIT_ENGINE_FIXTURES) + "/" + name);
}

std::string example(const std::string& name) {
  return read_all(std::string(REGFIT_EXAMPLES) + "/" + name);
}

Report report(const std::string& bytes, const std::string& file, const Options& opt) {
  try {
    return regfit_engine::make_report(bytes, file, opt);
  } catch (const std::exception& e) {
    ADD_FAILURE() << file << ": the engine threw: " << e.what();
    // An empty Report lets report_json return an empty object instead of stopping the test.
    return {};
  }
}

json report_json(const std::string& bytes, const std::string& file, const Options& opt) {
  const Report rep = report(bytes, file, opt);
  if (rep.json.empty()) return json::object();
  // The report must be exactly one line: its first line feed is also its last character.
  EXPECT_EQ(rep.json.find('\n'), rep.json.size() - 1) << "one JSON object, one line";
  return json::parse(rep.json);
}

std::string input_error(const std::string& bytes, const std::string& file, const Options& opt) {
  try {
    regfit_engine::make_report(bytes, file, opt);
  } catch (const regfit_engine::InputError& e) {
    return e.what();
  }
  // An empty string means no InputError was thrown; any other exception leaves this function.
  return "";
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// A JSON number as the float it was printed from; null reads as NaN.
static float jf(const json& v) {
  // The double that JSON holds is rounded back to float, which gives back the printed float
  // exactly when the printing round-trips.
  return v.is_null() ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(v.get<double>());
}

::testing::AssertionResult same(const json& got, float want, const std::string& what) {
  using regfit_test::bits;
  if (got.is_null()) {
    // Null stands for any non-finite float, so NaN and both infinities match it.
    if (!std::isfinite(want)) return ::testing::AssertionSuccess();
  } else if (got.is_number() && bits(jf(got)) == bits(want)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << what << ": got " << got.dump() << " ("
         << (got.is_number() ? regfit_test::hex(bits(jf(got))) : "-") << "), want " << want
         << " (" << regfit_test::hex(bits(want)) << ")";
}

Direct direct_call(const std::vector<std::vector<float>>& runs) {
  // The last run is the one more than the nvar variables, and every run must hold runs[0].size()
  // cases.
  const int nvar = static_cast<int>(runs.size()) - 1;
  const int ncase = static_cast<int>(runs[0].size());
  std::vector<int32_t> param(30 + ncase, 0);
  param[0] = nvar;
  param[1] = ncase;
  for (int k = 1; k <= nvar; ++k) param[10 + k] = 1;
  // The words not set here stay 0, and there are 30 of them plus one per case.
  for (int c = 0; c < ncase; ++c) param[30 + c] = 1;
  std::vector<float> data;
  // The runs are laid out one after another, so case c of run k sits at k * ncase + c.
  for (const auto& run : runs) data.insert(data.end(), run.begin(), run.end());
  std::vector<float> result(REGFIT_RESULT_WORDS, 0.0f);
  regfit(param.data(), result.data(), data.data());

  Direct d;
  d.ncol = nvar + 1;
  for (int k = 0; k < nvar; ++k) {
    d.coef.push_back(result[k]);
    d.std_coef.push_back(result[20 + k]);
  }
  d.intercept = result[nvar];
  d.r = result[39];
  // r is squared in double and rounded once to float, so the report's r_squared must round the
  // same way to pass the bitwise check.
  d.r2 = static_cast<float>(static_cast<double>(d.r) * d.r);
  // The partial correlations are a row-major ncol by ncol matrix starting at word 40.
  d.pcorr.assign(result.begin() + 40, result.begin() + 40 + d.ncol * d.ncol);
  return d;
}

void expect_results(const json& j, const Direct& d) {
  // The sizes are asserted first, so the loop never reads past either array.
  ASSERT_EQ(j.at("coefficients").size(), d.coef.size());
  ASSERT_EQ(j.at("standardized_coefficients").size(), d.std_coef.size());
  for (std::size_t k = 0; k < d.coef.size(); ++k) {
    EXPECT_TRUE(same(j["coefficients"][k], d.coef[k], "coefficient " + std::to_string(k)));
    EXPECT_TRUE(same(j["standardized_coefficients"][k], d.std_coef[k],
                     "standardized coefficient " + std::to_string(k)));
  }
  EXPECT_TRUE(same(j.at("intercept"), d.intercept, "intercept"));
  EXPECT_TRUE(same(j.at("r"), d.r, "R"));
  EXPECT_TRUE(same(j.at("r_squared"), d.r2, "R squared"));
  const json& m = j.at("partial_correlations").at("matrix");
  ASSERT_EQ(m.size(), static_cast<std::size_t>(d.ncol));
  for (int v = 0; v < d.ncol; ++v) {
    ASSERT_EQ(m[v].size(), static_cast<std::size_t>(d.ncol));
    for (int c = 0; c < d.ncol; ++c)
      EXPECT_TRUE(same(m[v][c], d.pcorr[v * d.ncol + c],
                       "partial correlation " + std::to_string(v) + "," + std::to_string(c)));
  }
}

const std::map<std::string, Reference>& r_reference() {
  // The table is built once, on the first call, and shared by every later caller.
  static const std::map<std::string, Reference> ref = [] {
    std::map<std::string, Reference> m;
    std::ifstream in(std::string(REGFIT_ENGINE_FIXTURES) + "/../reference/lm.csv");
    EXPECT_TRUE(in) << "cannot open reference/lm.csv";
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::istringstream ls(line);
      for (std::string x; std::getline(ls, x, ',');) f.push_back(x);
      // The line is split on every comma with no quoting, and only lines of exactly four fields
      // are kept, keyed by the first field and then by the pair of the next two.
      if (f.size() == 4) m[f[0]][{f[1], f[2]}] = std::strtod(f[3].c_str(), nullptr);
    }
    return m;
  }();
  return ref;
}

std::vector<std::vector<std::string>> reference_csv(const std::string& name) {
  const std::string path = std::string(REGFIT_ENGINE_FIXTURES) + "/../reference/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  // Unlike r_reference, CsvReader honours quoted fields here.
  regfit_engine::CsvReader csv(bytes, name, ',');
  std::vector<regfit_engine::Field> fields;
  std::size_t count = 0;
  int64_t line = 0;
  std::vector<std::vector<std::string>> rows;
  while (csv.next(fields, std::vector<bool>(16, true), count, line)) {
    rows.emplace_back();
    for (std::size_t i = 0; i < count && i < fields.size(); ++i)
      rows.back().push_back(fields[i].text);
  }
  return rows;
}

::testing::AssertionResult agrees(const json& got, double want, double rel, double abs_tol,
                                  const std::string& what) {
  if (got.is_number()) {
    const double g = got.get<double>();
    // Either tolerance is enough: with want 2, rel 1e-6 and abs_tol 0, any value within 2e-6 of 2
    // passes.
    if (std::fabs(g - want) <= rel * std::fabs(want) || std::fabs(g - want) <= abs_tol)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << what << ": got " << g << ", R " << want << " (relative difference "
           << std::fabs(g - want) / std::fabs(want) << ")";
  }
  // A null or any other non-number always fails.
  return ::testing::AssertionFailure() << what << ": got " << got.dump() << ", R " << want;
}

}  // namespace engine_test
