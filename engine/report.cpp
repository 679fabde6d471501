#include "report.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace regfit_engine {

namespace {

constexpr std::size_t WIDTH = 80;        // of the terminal
constexpr std::size_t NAME_WIDTH = 18;   // longest name shown whole in tables

// The library's floats: enough digits to read back as the same float.
std::string num(double v) { return fmt::format("{:.9g}", v); }
// Derived figures carry about float precision: six digits.
std::string fig(double v) { return fmt::format("{:.6g}", v); }
std::string pval(double p) { return p < 1e-16 ? std::string("<1e-16") : fmt::format("{:.3g}", p); }

// Width on a terminal: UTF-8 continuation bytes take no room.
std::size_t width(const std::string& s) {
  std::size_t w = 0;
  for (unsigned char c : s) w += (c & 0xC0) != 0x80;
  return w;
}
std::string left(const std::string& s, std::size_t w) {
  return s + std::string(w > width(s) ? w - width(s) : 0, ' ');
}
std::string right(const std::string& s, std::size_t w) {
  return std::string(w > width(s) ? w - width(s) : 0, ' ') + s;
}

// A table, columns two spaces apart: the first column left-aligned, the
// others right-aligned (numbers) or left-aligned (text).
std::string table(const std::vector<std::vector<std::string>>& rows, bool numbers = true) {
  std::vector<std::size_t> w;
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (w.size() <= i) w.push_back(0);
      w[i] = std::max(w[i], width(row[i]));
    }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i)
      line += i == 0 ? left(row[i], w[i])
                     : "  " + (numbers ? right(row[i], w[i]) : left(row[i], w[i]));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

// A name for a table cell: escaped, and shortened when very long.
std::string cell(const std::string& name) {
  std::string s = printable(name, 1 << 20);
  if (width(s) <= NAME_WIDTH) return s;
  std::string cut;
  std::size_t w = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80 && ++w > NAME_WIDTH - 1) break;
    cut.push_back(static_cast<char>(c));
  }
  return cut + "~";
}

std::string separator_name(char sep) {
  return sep == ';' ? "semicolon" : sep == '\t' ? "tab" : "comma";
}

// JSON with floats as floats, so every number prints with the fewest digits
// that read back as the same float; keys keep their order.  Derived figures
// are rounded to float too: they carry no more precision.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

Json number(double v) { return static_cast<float>(v); }

}  // namespace

std::string text_report(const Origin& origin, const Dataset& ds, const Results& r) {
  const int nvar = ds.nvar();
  std::string out;
  if (origin.bundled) out += "Bundled example: " + origin.description + "\n";
  out += table({{"File", printable(ds.file, 1 << 20)},
                {"Format", fmt::format("{}-separated, decimal {}", separator_name(ds.sep),
                                       ds.decimal == ',' ? "comma" : "point")},
                {"Dependent", printable(ds.names[0], 1 << 20)},
                {"Cases", fmt::format("{} read, {} used", ds.cases_read, ds.cases_used)}},
               false);
  if (r.centered)
    out += "Centered: each column's mean was subtracted before the call; the intercept is\n"
           "recovered from the means.\n";
  out += "\n";

  // Estimates as R prints them, then the interval, standardized
  // coefficient and VIF.
  const std::string lv = fmt::format("{:g}%", r.level * 100);
  std::vector<std::vector<std::string>> t1{
      {"Coefficients", "Estimate", "Std. error", "t value", "Pr(>|t|)"}};
  std::vector<std::vector<std::string>> t2{
      {"", lv + " CI lower", "upper", "Standardized", "VIF"}};
  for (int k = 0; k <= nvar; ++k) {
    const Estimate& e = r.est[k];
    const std::string name = k < nvar ? cell(ds.names[k + 1]) : "Intercept";
    t1.push_back({name, num(k < nvar ? r.coef[k] : r.intercept), fig(e.se), fig(e.t), pval(e.p)});
    t2.push_back({name, fig(e.lo), fig(e.hi), k < nvar ? num(r.std_coef[k]) : "",
                  k < nvar ? fig(r.vif[k]) : ""});
  }
  out += table(t1) + "\n" + table(t2) + "\n";

  out += table({{"Multiple R", num(r.r)},
                {"R squared", num(r.r2)},
                {"Adjusted R squared", fig(r.adj_r2)},
                {"Residual std. error", fmt::format("{} on {} degrees of freedom", fig(r.sigma),
                                                    r.df_resid)},
                {"F statistic", fmt::format("{} on {} and {} DF, p-value {}", fig(r.f),
                                            r.df_model, r.df_resid, pval(r.f_p))}},
               false);
  out += "\nAnalysis of variance\n";
  const double msr = r.ssr / r.df_model, mse = r.rss / r.df_resid;
  out += table({{"Source", "Df", "Sum of squares", "Mean square", "F value", "Pr(>F)"},
                {"Regression", std::to_string(r.df_model), fig(r.ssr), fig(msr), fig(r.f),
                 pval(r.f_p)},
                {"Residual", std::to_string(r.df_resid), fig(r.rss), fig(mse), "", ""},
                {"Total", std::to_string(r.n - 1), fig(r.tss), "", "", ""}});

  // The partial correlation matrix, labelled on both sides, in blocks of
  // as many columns as fit the width.
  out += "\nPartial correlations (dependent variable first)\n";
  std::vector<std::string> names;
  std::size_t nw = 0, mw = 0;
  for (const auto& n : ds.names) {
    names.push_back(cell(n));
    nw = std::max(nw, width(names.back()));
    mw = std::max(mw, width(names.back()));
  }
  for (float v : r.pcorr) mw = std::max(mw, width(num(v)));
  const std::size_t per_block = std::max<std::size_t>(1, (WIDTH - nw) / (mw + 2));
  for (int j0 = 0; j0 < r.ncol; j0 += static_cast<int>(per_block)) {
    const int j1 = std::min(r.ncol, j0 + static_cast<int>(per_block));
    if (j0 > 0) out += "\n";
    out += std::string(nw, ' ');
    for (int j = j0; j < j1; ++j) out += "  " + right(names[j], mw);
    out += "\n";
    for (int v = 0; v < r.ncol; ++v) {
      out += left(names[v], nw);
      for (int j = j0; j < j1; ++j) out += "  " + right(num(r.pcorr[v * r.ncol + j]), mw);
      out += "\n";
    }
  }
  return out;
}

std::string json_report(const Origin& origin, const Dataset& ds, const Results& r) {
  const int nvar = ds.nvar();
  Json j;
  j["file"] = ds.file;
  if (origin.bundled) j["bundled_example"] = origin.description;
  j["separator"] = std::string(1, ds.sep);
  j["decimal"] = std::string(1, ds.decimal);
  j["centered"] = r.centered;
  j["dependent"] = ds.names[0];
  j["independent"] = Json::array();
  for (int k = 0; k < nvar; ++k) j["independent"].push_back(ds.names[k + 1]);
  j["cases_read"] = ds.cases_read;
  j["cases_used"] = ds.cases_used;
  // NaN and infinities print as null.
  j["coefficients"] = r.coef;
  j["standardized_coefficients"] = r.std_coef;
  j["intercept"] = r.intercept;
  j["r"] = r.r;
  j["r_squared"] = r.r2;
  Json rows = Json::array();
  for (int v = 0; v < r.ncol; ++v)
    rows.push_back(std::vector<float>(r.pcorr.begin() + v * r.ncol,
                                      r.pcorr.begin() + (v + 1) * r.ncol));
  j["partial_correlations"] = {{"columns", ds.names}, {"matrix", rows}};

  // Derived by the host.
  j["level"] = number(r.level);
  auto estimates = [&](const Estimate& e) {
    return Json{{"std_error", number(e.se)}, {"t", number(e.t)},        {"p", number(e.p)},
                {"ci_lower", number(e.lo)},  {"ci_upper", number(e.hi)}};
  };
  Json vars = Json::array();
  for (int k = 0; k < nvar; ++k) {
    Json e = estimates(r.est[k]);
    e["vif"] = number(r.vif[k]);
    e["standardized_from_b"] = number(r.std_coef_check[k]);
    vars.push_back(e);
  }
  j["inference"] = {{"independent", vars}, {"intercept", estimates(r.est[nvar])}};
  j["model"] = {{"df_model", r.df_model},
                {"df_residual", r.df_resid},
                {"residual_std_error", number(r.sigma)},
                {"adjusted_r_squared", number(r.adj_r2)},
                {"f", number(r.f)},
                {"f_p", number(r.f_p)},
                {"condition_number", number(r.cond)},
                {"aliased", r.aliased}};
  j["anova"] = {
      {"regression", {{"df", r.df_model}, {"ss", number(r.ssr)}, {"ms", number(r.ssr / r.df_model)}}},
      {"residual", {{"df", r.df_resid}, {"ss", number(r.rss)}, {"ms", number(r.rss / r.df_resid)}}},
      {"total", {{"df", r.n - 1}, {"ss", number(r.tss)}}}};
  j["warnings"] = r.warnings;
  return j.dump() + "\n";
}

std::string residuals_csv(const Dataset& ds, const Results& r) {
  const bool labels = !ds.labels.empty();
  auto text = [](const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  };
  auto value = [](double v) { return std::isfinite(v) ? fmt::format("{}", v) : std::string(); };
  std::string out = labels ? "line,label,observed,fitted,residual,standardized_residual\n"
                           : "line,observed,fitted,residual,standardized_residual\n";
  for (int64_t c = 0; c < ds.cases_read; ++c) {
    out += std::to_string(ds.line[c]);
    if (labels) out += "," + text(ds.labels[c]);
    std::string observed;  // as analysed
    if (ds.use_case[c])
      observed = r.centered ? fmt::format("{}", ds.exact[0][c]) : fmt::format("{}", ds.values[0][c]);
    out += "," + observed + "," + value(r.fitted[c]) + "," +
           value(r.resid[c]) + "," + value(r.std_resid[c]) + "\n";
  }
  return out;
}

}  // namespace regfit_engine
