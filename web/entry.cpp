// The page's one entry point: the command-line host's analysis, compiled to
// WebAssembly with the library.  analyse(bytes, file, options) analyses the
// CSV bytes exactly as the host analyses a file of that name and returns
// what the host writes (the JSON bytes, the residuals CSV bytes, the text
// report, the warning lines or the error line) plus the points of the
// diagnostic plots.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <boost/math/distributions/normal.hpp>
#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <nlohmann/json.hpp>

#include "csv.h"
#include "engine.h"

using emscripten::val;

namespace {

// As the host names and describes its bundled example.
const char* const EXAMPLE_FILE = "examples/longley.csv";
const char* const EXAMPLE_DESCRIPTION = "the Longley data set (NIST StRD, public domain)";

val bytes_of(const std::string& s) {
  // A copy the JavaScript side owns, not a view into the module's memory.
  return val(emscripten::typed_memory_view(s.size(), reinterpret_cast<const uint8_t*>(s.data())))
      .call<val>("slice");
}

template <typename T>
val array_of(const std::vector<T>& v) {
  val a = val::array();
  for (std::size_t i = 0; i < v.size(); ++i) a.set(i, v[i]);
  return a;
}

// The variables of the header row, as the host names them (UTF-8, without
// a first column of case labels), for the pickers; empty when the header
// cannot be read (the analysis then says why).
std::vector<std::string> header_of(const std::string& bytes, const std::string& file, char sep) {
  try {
    std::string decoded;
    const std::string_view text = regfit_engine::text_of(bytes, decoded, file);
    regfit_engine::CsvReader csv(text, file, sep ? sep : regfit_engine::detect_separator(text));
    std::vector<regfit_engine::Field> fields;
    std::size_t count = 0;
    int64_t line = 0;
    if (!csv.next(fields, std::vector<bool>(regfit_engine::CsvReader::MAX_COLUMNS, true), count,
                  line) ||
        count > regfit_engine::CsvReader::MAX_COLUMNS)
      return {};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
      if (i == 0 && count > 1 && fields[0].text.empty()) continue;  // case labels
      names.push_back(regfit_engine::to_utf8(fields[i].text));
    }
    return names;
  } catch (const std::exception&) {
    return {};
  }
}

// Points of the four diagnostic plots, one per used case in file order,
// from the host's fitted values and residuals; the Q-Q plot pairs the sorted
// standardized residuals with normal quantiles at the usual plotting
// positions (i - a) / (n + 1 - 2a), a = 3/8 up to 10 cases, else 1/2.
val plot_points(const regfit_engine::Report& rep) {
  const regfit_engine::Dataset& ds = rep.ds;
  const regfit_engine::Results& r = rep.r;
  std::vector<double> observed, fitted, residual, standardized, root_abs;
  for (int64_t c = 0; c < ds.cases_read; ++c) {
    if (!ds.use_case[c]) continue;
    observed.push_back(r.centered ? ds.exact[0][c] : ds.values[0][c]);
    fitted.push_back(r.fitted[c]);
    residual.push_back(r.resid[c]);
    standardized.push_back(r.std_resid[c]);
    root_abs.push_back(std::sqrt(std::fabs(r.std_resid[c])));
  }
  std::vector<double> sorted;
  for (double v : standardized)
    if (std::isfinite(v)) sorted.push_back(v);
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const double a = n <= 10 ? 0.375 : 0.5;
  const boost::math::normal normal;
  std::vector<double> theoretical;
  for (std::size_t i = 1; i <= n; ++i)
    theoretical.push_back(boost::math::quantile(
        normal, (static_cast<double>(i) - a) / (static_cast<double>(n) + 1 - 2 * a)));

  val p = val::object();
  p.set("observed", array_of(observed));
  p.set("fitted", array_of(fitted));
  p.set("residual", array_of(residual));
  p.set("standardized", array_of(standardized));
  p.set("root_abs_standardized", array_of(root_abs));
  p.set("theoretical", array_of(theoretical));
  p.set("sorted_standardized", array_of(sorted));
  return p;
}

// options: a JSON object with the host's options, all optional:
//   {"y": NAME, "x": [NAME, ...], "center": true, "level": 0.95,
//    "sep": ",", ";" or "\t", "decimal": "." or ",", "bundled": true}
// "bundled" analyses the bytes as the host's bundled example.
val analyse(const std::string& bytes, const std::string& file, const std::string& options) {
  val out = val::object();
  out.set("ok", false);
  try {
    const nlohmann::json o = nlohmann::json::parse(options);
    regfit_engine::Options opt;
    if (o.contains("y")) opt.sel.y = o.at("y").get<std::string>();
    if (o.contains("x")) opt.sel.x = o.at("x").get<std::vector<std::string>>();
    const std::string sep = o.value("sep", std::string());
    const std::string decimal = o.value("decimal", std::string());
    if (sep.size() == 1) opt.sel.sep = sep[0];
    if (decimal.size() == 1) opt.sel.decimal = decimal[0];
    opt.center = o.value("center", false);
    opt.level = o.value("level", 0.95);
    const bool bundled = o.value("bundled", false);
    if (bundled) opt.origin = {true, EXAMPLE_DESCRIPTION};
    const std::string name = bundled ? EXAMPLE_FILE : file;
    out.set("header", array_of(header_of(bytes, name, opt.sel.sep)));

    const regfit_engine::Report rep = regfit_engine::make_report(bytes, name, opt);
    out.set("json", bytes_of(rep.json));
    out.set("residuals_csv", bytes_of(rep.residuals));
    out.set("text", rep.text);
    const std::string shown = regfit_engine::printable(rep.ds.file, 200);
    std::vector<std::string> lines;
    for (const auto& w : rep.r.warnings)
      lines.push_back("regfit: warning: " + shown + ": " + regfit_engine::printable(w, 4000));
    out.set("warnings", array_of(lines));
    out.set("plot", plot_points(rep));
    out.set("ok", true);
  } catch (const regfit_engine::InputError& e) {
    out.set("error", std::string("regfit: error: ") + e.what());
  } catch (const std::bad_alloc&) {
    out.set("error", std::string("regfit: error: out of memory"));
  } catch (const std::exception& e) {
    out.set("error", "regfit: error: " + regfit_engine::printable(e.what(), 1000));
  }
  return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(regfit_web) { emscripten::function("analyse", &analyse); }
