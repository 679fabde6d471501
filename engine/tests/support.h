// What the engine's tests share: running the engine on bytes, reading its
// JSON, comparing floats bit for bit, the library called directly on the
// same floats, the fixtures and R's reference values.
#ifndef REGFIT_ENGINE_TESTS_SUPPORT_H
#define REGFIT_ENGINE_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"

namespace engine_test {

using nlohmann::json;
using regfit_engine::Options;
using regfit_engine::Report;

// The bytes of engine/tests/fixtures/NAME, or of examples/NAME.
std::string fixture(const std::string& name);
std::string example(const std::string& name);

// The report of bytes under the file name file; fails the test (and returns
// an empty report) when the engine throws.
Report report(const std::string& bytes, const std::string& file, const Options& opt = Options());
// The JSON object of the same analysis.
json report_json(const std::string& bytes, const std::string& file,
                 const Options& opt = Options());
// The message of the InputError the analysis throws; empty when it throws
// none.
std::string input_error(const std::string& bytes, const std::string& file,
                        const Options& opt = Options());

std::vector<std::string> lines(const std::string& s);

// Same float bits; a JSON null stands for any NaN or infinity.
::testing::AssertionResult same(const json& got, float want, const std::string& what);

// What the library writes for runs (dependent first), every case and
// variable selected.
struct Direct {
  std::vector<float> coef, std_coef, pcorr;
  float intercept = 0, r = 0, r2 = 0;
  int ncol = 0;
};
Direct direct_call(const std::vector<std::vector<float>>& runs);
// The JSON's library results equal the direct call's, bit for bit.
void expect_results(const json& j, const Direct& d);

// R's lm() on the fixtures, from reference/make_reference.R:
// set -> (quantity, term) -> value.
using Reference = std::map<std::pair<std::string, std::string>, double>;
const std::map<std::string, Reference>& r_reference();

// The records of reference/NAME (a CSV file R wrote), header first, each
// field's text without its quotes.
std::vector<std::vector<std::string>> reference_csv(const std::string& name);

// Within rel of want, relative; abs_tol admits tiny values (p-values).
::testing::AssertionResult agrees(const json& got, double want, double rel, double abs_tol,
                                  const std::string& what);

}  // namespace engine_test

#endif
