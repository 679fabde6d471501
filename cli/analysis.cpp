/*
 * Turns a Dataset into one regfit call and its Results. analyse encodes the counts, the variable
 * flags and the case flags in the parameter block, lays the value runs end to end as the data
 * block, calls regfit and reads each statistic from its fixed offset in the result block. It then
 * adds warnings for too few usable cases, for constant variables and for non-finite results;
 * degenerate_results builds the last of these from the filled Results.
 */
#include "analysis.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "regfit.h"

namespace regfit_cli {

namespace {

std::string quoted(const std::string& name) { return "\"" + printable(name) + "\""; }

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string s;
  // The separator goes only between parts, so one part gives itself and no parts give an empty
  // string.
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? sep : "") + parts[i];
  return s;
}

// Where the results are non-finite, by name.
std::string degenerate_results(const Dataset& ds, const Results& r) {
  std::vector<std::string> parts;
  const int nvar = ds.nvar();
  std::vector<std::string> names;
  for (int k = 0; k < nvar; ++k)
    if (!std::isfinite(r.coef[k])) names.push_back(quoted(ds.names[k + 1]));
  if (!names.empty()) parts.push_back("coefficients of " + join(names, ", "));
  names.clear();
  for (int k = 0; k < nvar; ++k)
    if (!std::isfinite(r.std_coef[k])) names.push_back(quoted(ds.names[k + 1]));
  if (!names.empty()) parts.push_back("standardized coefficients of " + join(names, ", "));
  if (!std::isfinite(r.intercept)) parts.push_back("intercept");
  if (!std::isfinite(r.r)) parts.push_back("R");
  if (!std::isfinite(r.r2)) parts.push_back("R squared");
  names.clear();
  // A row is named when any of its ncol entries is non-finite; row 0 belongs to the dependent,
  // ds.names[0].
  for (int v = 0; v < r.ncol; ++v) {
    bool bad = false;
    for (int j = 0; j < r.ncol; ++j) bad = bad || !std::isfinite(r.pcorr[v * r.ncol + j]);
    if (bad) names.push_back(quoted(ds.names[v]));
  }
  if (!names.empty()) parts.push_back("partial correlations in the rows of " + join(names, ", "));
  return join(parts, "; ");
}

}  // namespace

Results analyse(const Dataset& ds) {
  const int32_t nvar = ds.nvar();
  const int64_t ncase = ds.cases_read;
  // The library's limits; load_dataset refuses anything beyond them.
  if (nvar < 1 || nvar > REGFIT_MAX_VARS || ncase < 1 || ncase > REGFIT_MAX_CASES)
    throw std::logic_error("data set outside the library's limits");

  // Word 0 holds the independents and word 1 the cases; words 11 to 10 + nvar hold a 1 per
  // independent, and from word 30 there is one use flag per case; the rest stay 0. For nvar 2 and
  // 5 cases, words 11, 12 and 30 to 34 are set.
  std::vector<int32_t> param(REGFIT_PARAM_WORDS(ncase), 0);
  param[0] = nvar;
  param[1] = static_cast<int32_t>(ncase);
  for (int k = 1; k <= nvar; ++k) param[10 + k] = 1;
  for (int64_t c = 0; c < ncase; ++c) param[30 + c] = ds.use_case[c];

  std::vector<float> data;
  data.reserve(static_cast<std::size_t>((nvar + 1) * ncase));
  for (const auto& run : ds.values) data.insert(data.end(), run.begin(), run.end());

  std::vector<float> result(REGFIT_RESULT_WORDS, 0.0f);
  regfit(param.data(), result.data(), data.data());

  Results r;
  r.ncol = nvar + 1;
  // Offsets in the result block: the coefficients at 0 to nvar - 1, the intercept at nvar, the
  // standardized coefficients at 20 + k, R at 39, and the ncol x ncol partial correlations from
  // 40.
  for (int k = 0; k < nvar; ++k) {
    r.coef.push_back(result[k]);
    r.std_coef.push_back(result[20 + k]);
  }
  r.intercept = result[nvar];
  r.r = result[39];
  r.r2 = static_cast<float>(static_cast<double>(r.r) * static_cast<double>(r.r));
  r.pcorr.assign(result.begin() + 40, result.begin() + 40 + r.ncol * r.ncol);

  // Warnings.
  if (ds.cases_used < r.ncol + 1)
    r.warnings.push_back("only " + std::to_string(ds.cases_used) + " usable case" +
                         (ds.cases_used == 1 ? "" : "s") + " for " + std::to_string(r.ncol) +
                         " analysed columns; at least " + std::to_string(r.ncol + 1) +
                         " are needed for a meaningful analysis");
  // A variable is constant when every used case equals its first used value; the scan stops at the
  // first value that differs.
  if (ds.cases_used >= 2) {
    for (int v = 0; v < r.ncol; ++v) {
      bool constant = true;
      float first = 0.0f;
      bool have = false;
      for (int64_t c = 0; c < ncase && constant; ++c) {
        if (!ds.use_case[c]) continue;
        const float x = ds.values[v][c];
        if (!have) {
          first = x;
          have = true;
        } else if (x != first) {
          constant = false;
        }
      }
      if (constant)
        r.warnings.push_back("variable " + quoted(ds.names[v]) +
                             " is constant over the used cases");
    }
  }
  const std::string bad = degenerate_results(ds, r);
  if (!bad.empty())
    r.warnings.push_back("the analysis is degenerate: NaN or infinite " + bad);
  return r;
}

}  // namespace regfit_cli
