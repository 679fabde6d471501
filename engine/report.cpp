#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

namespace regfit_engine {

namespace {

constexpr std::size_t WIDTH = 80;        // of the terminal
constexpr std::size_t NAME_WIDTH = 18;   // longest name shown whole in tables

// The library's floats: enough digits to read back as the same float.
// NaN is spelled one way whatever its sign bit.
std::string num(double v) { return std::isnan(v) ? "nan" : fmt::format("{:.9g}", v); }
// Derived figures carry about float precision: six digits.
std::string fig(double v) { return std::isnan(v) ? "nan" : fmt::format("{:.6g}", v); }
std::string pval(double p) {
  return std::isnan(p) ? "nan" : p < 1e-16 ? std::string("<1e-16") : fmt::format("{:.3g}", p);
}
// A case by its label, or by its line in the file.
std::string case_name(const Dataset& ds, int64_t c) {
  return ds.labels.empty() ? fmt::format("line {}", ds.line[c]) : printable(ds.labels[c], 40);
}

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

// JSON whose keys keep their order.  The library's floats print with the
// fewest digits that read back as the same float.  Derived figures are
// doubles with the double's range, so the text and the JSON never disagree
// on one (no overflow to null, no underflow to 0); they print with 9
// significant digits, more than the float input carries, and few enough
// that a last-bit difference between two builds' math libraries does not
// show.
using Json = nlohmann::ordered_json;

Json number(double v) {
  if (!std::isfinite(v)) return nullptr;
  return std::strtod(fmt::format("{:.9g}", v).c_str(), nullptr);
}
// number(v) without a string on the heap: the double nearest v written
// with 9 significant digits.
Json number9(double v) {
  if (!std::isfinite(v)) return nullptr;
  char text[40];
  *fmt::format_to_n(text, sizeof text - 1, "{:.9g}", v).out = '\0';
  return std::strtod(text, nullptr);
}

// Appends the per-case columns as one JSON object, as dumping them from a
// document would write them: a million cases as a document would first
// hold every value in a node of its own.
void cases_json(const Dataset& ds, const Results& r, std::string& out) {
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ');
  // About 20 bytes a value: one allocation rather than a copy at each doubling.
  out.reserve(out.size() + static_cast<std::size_t>(ds.cases_read) * 8 * 20 + 256);
  auto column = [&](const char* key, const std::vector<double>& v) {
    out += ",\"";
    out += key;
    out += "\":[";
    for (int64_t c = 0; c < ds.cases_read; ++c) {
      if (c) out += ',';
      writer.dump(v.empty() ? Json(nullptr) : number9(v[c]), false, false, 0);
    }
    out += ']';
  };
  out += "{\"line\":[";
  for (std::size_t c = 0; c < ds.line.size(); ++c) {
    if (c) out += ',';
    out += fmt::format_int(ds.line[c]).c_str();
  }
  out += ']';
  column("fitted", r.fitted);
  column("residual", r.resid);
  column("standardized_residual", r.std_resid);
  column("studentized_residual", r.stud_resid);
  column("hat", r.hat);
  column("cooks_distance", r.cooks);
  column("dffits", r.dffits);
  out += '}';
}

// The shortest decimal that reads back as f, held as the nearest double.
Json lib(float f) {
  if (!std::isfinite(f)) return nullptr;
  return std::strtod(fmt::format("{}", f).c_str(), nullptr);
}
Json lib(const std::vector<float>& v) {
  Json a = Json::array();
  for (float f : v) a.push_back(lib(f));
  return a;
}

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
  if (r.subset_kept >= 0)
    out += fmt::format("Subset: {} keeps {} of the {} cases\n", printable(r.subset, 200),
                       r.subset_kept, ds.cases_read);
  if (r.centered) {
    std::vector<std::string> shifted, kept;
    for (int v = 0; v <= nvar; ++v)
      (r.offset[v] != 0 ? shifted : kept).push_back(quoted(ds.names[v]));
    std::string line = "Centered: ";
    line += shifted.empty() ? std::string("no column")
                            : fmt::format("{} shifted by an offset near the mean",
                                          fmt::join(shifted, ", "));
    // Unshifted: the offset that keeps every digit is 0 (a mean near 0 on
    // the column's grid), or no offset keeps them.
    if (!kept.empty())
      line += fmt::format("; {} left as {}", fmt::join(kept, ", "),
                          kept.size() == 1 ? "it is" : "they are");
    line += ". The intercept is that of the file's columns.";
    // Wrapped at the terminal's width.
    std::string wrapped, word;
    std::size_t col = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
      if (i < line.size() && line[i] != ' ') {
        word += line[i];
        continue;
      }
      if (col > 0 && col + 1 + width(word) > WIDTH) {
        wrapped += "\n";
        col = 0;
      } else if (col > 0) {
        wrapped += " ";
        ++col;
      }
      wrapped += word;
      col += width(word);
      word.clear();
    }
    out += wrapped + "\n";
  }
  if (r.robust != Robust::none)
    out += fmt::format("Standard errors: heteroscedasticity-consistent ({}); F is the robust Wald "
                       "test.\n",
                       robust_name(r.robust));
  out += "\n";

  // Estimates as R prints them, then the interval, standardized
  // coefficient and VIF.  An aliased variable has no estimate: NA, as R.
  const std::string lv = fmt::format("{:g}%", r.level * 100);
  std::vector<std::vector<std::string>> t1{
      {"Coefficients", "Estimate", "Std. error", "t value", "Pr(>|t|)"}};
  std::vector<std::vector<std::string>> t2{
      {"", lv + " CI lower", "upper", "Standardized", "VIF"}};
  for (int k = 0; k <= nvar; ++k) {
    const Estimate& e = r.est[k];
    const std::string name = k < nvar ? cell(ds.names[k + 1]) : "Intercept";
    if (k < nvar && r.is_aliased[k]) {
      t1.push_back({name, "NA", "NA", "NA", "NA"});
      t2.push_back({name, "NA", "NA", "NA", "NA"});
      continue;
    }
    t1.push_back({name, num(k < nvar ? r.coef[k] : r.intercept), fig(e.se), fig(e.t), pval(e.p)});
    t2.push_back({name, fig(e.lo), fig(e.hi), k < nvar ? num(r.std_coef[k]) : "",
                  k < nvar ? fig(r.vif[k]) : ""});
  }
  out += table(t1);
  if (!r.aliased.empty())
    out += fmt::format("({} not defined because of singularities)\n", r.aliased.size());
  out += "\n" + table(t2) + "\n";

  out += table({{"Multiple R", num(r.r)},
                {"R squared", num(r.r2)},
                {"Adjusted R squared", fig(r.adj_r2)},
                {"Residual std. error", fmt::format("{} on {} degrees of freedom", fig(r.sigma),
                                                    r.df_resid)},
                {r.robust != Robust::none ? "Wald F (robust)" : "F statistic",
                 fmt::format("{} on {} and {} DF, p-value {}", fig(r.f), r.df_model, r.df_resid,
                             pval(r.f_p))}},
               false);
  out += "\nAnalysis of variance\n";
  const double msr = r.ssr / r.df_model, mse = r.rss / r.df_resid;
  const double f_classic = msr / mse;
  out += table({{"Source", "Df", "Sum of squares", "Mean square", "F value", "Pr(>F)"},
                {"Regression", std::to_string(r.df_model), fig(r.ssr), fig(msr),
                 fig(r.robust != Robust::none ? f_classic : r.f),
                 pval(r.robust != Robust::none ? NAN : r.f_p)},
                {"Residual", std::to_string(r.df_resid), fig(r.rss), fig(mse), "", ""},
                {"Total", std::to_string(r.n - 1), fig(r.tss), "", "", ""}});

  if (!r.term_tests.empty()) {
    out += r.robust != Robust::none
               ? "\nFactors: robust Wald test that all indicators are 0\n"
               : "\nFactors: each dropped with all its indicators (R's drop1, F test)\n";
    std::vector<std::vector<std::string>> rows{
        {"Factor", "Levels", "Reference", "Df", "Sum of squares", "F value", "Pr(>F)"}};
    for (const auto& t : r.term_tests)
      rows.push_back({cell(t.name), std::to_string(t.levels), cell(t.reference),
                      std::to_string(t.df), fig(t.ss), fig(t.f), pval(t.p)});
    out += table(rows);
  }

  // The cases with the largest Cook's distances, as R labels them in its
  // plots, with the cut-offs of R's influence.measures.
  if (!r.influential.empty()) {
    const double p = r.df_model + 1, n = static_cast<double>(r.n);
    out += "\nMost influential cases (largest Cook's distance)\n";
    std::vector<std::vector<std::string>> rows{
        {"Case", "Leverage", "Studentized", "Cook's D", "DFFITS", "Beyond"}};
    for (const Influential& i : r.influential) {
      std::vector<std::string> beyond;
      if (i.high_leverage) beyond.push_back("h");
      if (i.high_cooks) beyond.push_back("D");
      if (i.high_dffits) beyond.push_back("F");
      rows.push_back({cell(case_name(ds, i.c)), fig(i.hat), fig(i.stud_resid),
                      fig(i.cooks), fig(i.dffits),
                      beyond.empty() ? "-" : fmt::format("{}", fmt::join(beyond, " "))});
    }
    out += table(rows);
    out += fmt::format("Beyond the cut-offs: h leverage > 3p/n = {}, D Cook's D > F(0.5; p, n-p)\n"
                       "= {}, F |DFFITS| > 3 sqrt(p/(n-p)) = {}, with p = {} coefficients.\n",
                       fig(3 * p / n),
                       fig(f_median(p, n - p)), fig(3 * std::sqrt(p / (n - p))),
                       static_cast<int>(p));
  }

  // The partial correlation matrix, labelled on both sides, in blocks of
  // as many columns as fit the width.
  out += "\nPartial correlations (dependent variable first)\n";
  std::vector<std::string> names;
  std::size_t nw = 0, mw = 0;
  for (int v : r.columns) {
    names.push_back(cell(ds.names[v]));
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

std::string json_report(const Origin& origin, const Dataset& ds, const Results& r,
                        const std::vector<Prediction>* predictions, bool cases) {
  const int nvar = ds.nvar();
  Json j;
  j["file"] = ds.file;
  if (origin.bundled) j["bundled_example"] = origin.description;
  j["separator"] = std::string(1, ds.sep);
  j["decimal"] = std::string(1, ds.decimal);
  j["centered"] = r.centered;
  if (r.centered) {
    Json shifted = Json::array();
    for (int v = 0; v <= nvar; ++v)
      if (r.offset[v] != 0) shifted.push_back(ds.names[v]);
    j["centered_columns"] = shifted;
  }
  j["dependent"] = ds.names[0];
  j["independent"] = Json::array();
  for (int k = 0; k < nvar; ++k) j["independent"].push_back(ds.names[k + 1]);
  j["cases_read"] = ds.cases_read;
  j["cases_used"] = ds.cases_used;
  if (r.subset_kept >= 0) j["subset"] = {{"expression", r.subset}, {"cases_kept", r.subset_kept}};
  // NaN and infinities print as null; so does an aliased variable's
  // coefficient, which is not defined.
  j["coefficients"] = lib(r.coef);
  j["standardized_coefficients"] = lib(r.std_coef);
  j["intercept"] = lib(r.intercept);
  j["r"] = lib(r.r);
  j["r_squared"] = lib(r.r2);
  Json rows = Json::array();
  for (int v = 0; v < r.ncol; ++v)
    rows.push_back(lib(std::vector<float>(r.pcorr.begin() + v * r.ncol,
                                          r.pcorr.begin() + (v + 1) * r.ncol)));
  Json columns = Json::array();
  for (int v : r.columns) columns.push_back(ds.names[v]);
  j["partial_correlations"] = {{"columns", columns}, {"matrix", rows}};

  // Derived in double.
  j["level"] = number(r.level);
  j["standard_errors"] = r.robust == Robust::none ? "classical" : robust_name(r.robust);
  auto estimates = [&](const Estimate& e) {
    return Json{{"std_error", number(e.se)}, {"t", number(e.t)},        {"p", number(e.p)},
                {"ci_lower", number(e.lo)},  {"ci_upper", number(e.hi)}};
  };
  Json vars = Json::array();
  for (int k = 0; k < nvar; ++k) {
    Json e = estimates(r.est[k]);
    e["vif"] = number(r.vif[k]);
    e["standardized_from_b"] = number(r.std_coef_check[k]);
    e["least_squares_double"] = number(r.b[k]);
    vars.push_back(e);
  }
  Json icpt = estimates(r.est[nvar]);
  icpt["least_squares_double"] = number(r.b[nvar]);
  j["inference"] = {{"independent", vars}, {"intercept", icpt}};
  j["model"] = {{"df_model", r.df_model},
                {"df_residual", r.df_resid},
                {"residual_std_error", number(r.sigma)},
                {"adjusted_r_squared", number(r.adj_r2)},
                {"f", number(r.f)},
                {"f_p", number(r.f_p)},
                {"condition_number", number(r.cond)},
                {"aliased", r.aliased},
                {"digits_coefficients", number(r.digits_coef)},
                {"digits_residual_figures", number(r.digits_resid)}};
  j["anova"] = {
      {"regression", {{"df", r.df_model}, {"ss", number(r.ssr)}, {"ms", number(r.ssr / r.df_model)}}},
      {"residual", {{"df", r.df_resid}, {"ss", number(r.rss)}, {"ms", number(r.rss / r.df_resid)}}},
      {"total", {{"df", r.n - 1}, {"ss", number(r.tss)}}}};
  Json factors = Json::array();
  for (const auto& t : r.term_tests)
    factors.push_back({{"name", t.name},
                       {"levels", t.levels},
                       {"reference", t.reference},
                       {"df", t.df},
                       {"ss", number(t.ss)},
                       {"f", number(t.f)},
                       {"p", number(t.p)}});
  if (!r.term_tests.empty()) j["factors"] = factors;
  Json infl = Json::array();
  for (const Influential& i : r.influential)
    infl.push_back({{"line", ds.line[i.c]},
                    {"label", ds.labels.empty() ? Json(nullptr) : Json(ds.labels[i.c])},
                    {"hat", number(i.hat)},
                    {"studentized_residual", number(i.stud_resid)},
                    {"cooks_distance", number(i.cooks)},
                    {"dffits", number(i.dffits)},
                    {"high_leverage", i.high_leverage},
                    {"high_cooks_distance", i.high_cooks},
                    {"high_dffits", i.high_dffits}});
  j["influential"] = infl;
  // The cases' columns go into the text directly (see cases_json); the
  // keys after them into an object of their own, joined in order below.
  Json head = std::move(j);
  j = Json::object();
  if (predictions) {
    Json a = Json::array();
    for (const Prediction& p : *predictions) {
      Json row{{"line", p.line}};
      if (!p.label.empty()) row["label"] = p.label;
      row["fit"] = number(p.fit);
      row["se_fit"] = number(p.se_fit);
      row["conf_lower"] = number(p.conf_lo);
      row["conf_upper"] = number(p.conf_hi);
      row["pred_lower"] = number(p.pred_lo);
      row["pred_upper"] = number(p.pred_hi);
      a.push_back(row);
    }
    j["predictions"] = a;
  }
  j["warnings"] = r.warnings;
  std::string out = head.dump();
  if (cases) {
    out.pop_back();  // the closing brace
    out += ",\"cases\":";
    cases_json(ds, r, out);
    out += '}';
  }
  const std::string tail = j.dump();
  out.back() = ',';  // the closing brace
  out.append(tail, 1, std::string::npos);  // after the opening brace
  out += "\n";
  return out;
}

void write_residuals(const Dataset& ds, const Results& r,
                     const std::function<void(std::string_view)>& sink) {
  const bool labels = !ds.labels.empty();
  fmt::memory_buffer out;
  auto put = [&](std::string_view s) { out.append(s.data(), s.data() + s.size()); };
  auto flush = [&] {
    sink(std::string_view(out.data(), out.size()));
    out.clear();
  };
  put(labels ? "line,label," : "line,");
  put("observed,fitted,residual,standardized_residual,studentized_residual,hat,"
      "cooks_distance,dffits\n");
  for (int64_t c = 0; c < ds.cases_read; ++c) {
    fmt::format_to(fmt::appender(out), "{}", ds.line[c]);
    if (labels) {
      out.push_back(',');
      const std::string& s = ds.labels[c];
      if (s.find_first_of(",\"\r\n") == std::string::npos) {
        put(s);
      } else {
        out.push_back('"');
        for (char ch : s) ch == '"' ? put("\"\"") : out.push_back(ch);
        out.push_back('"');
      }
    }
    out.push_back(',');
    if (ds.use_case[c]) {  // the observed value as analysed
      if (r.offset[0] != 0 && !ds.exact.empty())
        fmt::format_to(fmt::appender(out), "{}", ds.exact[0][c]);
      else
        fmt::format_to(fmt::appender(out), "{}", ds.values[0][c]);
    }
    for (const auto* v : {&r.fitted, &r.resid, &r.std_resid, &r.stud_resid, &r.hat, &r.cooks,
                          &r.dffits}) {
      out.push_back(',');
      if (!v->empty() && std::isfinite((*v)[c])) fmt::format_to(fmt::appender(out), "{}", (*v)[c]);
    }
    out.push_back('\n');
    if (out.size() >= (std::size_t(1) << 20)) flush();
  }
  flush();
}

std::string residuals_csv(const Dataset& ds, const Results& r) {
  std::string s;
  write_residuals(ds, r, [&](std::string_view part) { s.append(part); });
  return s;
}

}  // namespace regfit_engine
