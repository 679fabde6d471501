// The page's one entry point: the command-line host's analysis, compiled to
// WebAssembly with the library.  analyse(bytes, file, options) reads the CSV
// bytes exactly as the host reads a file of that name, and returns what the
// host would print (the JSON bytes, the text report, the warnings, or the
// error line) plus the points of the diagnostic plots.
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
#include "regfit_report.h"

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

val array_of(const std::vector<double>& v) {
  val a = val::array();
  for (std::size_t i = 0; i < v.size(); ++i) a.set(i, v[i]);
  return a;
}

val array_of(const std::vector<std::string>& v) {
  val a = val::array();
  for (std::size_t i = 0; i < v.size(); ++i) a.set(i, v[i]);
  return a;
}

// The header row, for the variable pickers; empty when it cannot be read
// (the analysis then reports why).
std::vector<std::string> header_of(const std::string& bytes, const std::string& file) {
  try {
    std::istringstream in(bytes);
    regfit_cli::CsvReader csv(in, file, regfit_cli::detect_separator(bytes));
    std::vector<regfit_cli::Field> fields;
    std::size_t count = 0;
    int64_t line = 0;
    if (!csv.next(fields, std::vector<bool>(regfit_cli::CsvReader::MAX_COLUMNS, true), count,
                  line) ||
        count > regfit_cli::CsvReader::MAX_COLUMNS)
      return {};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back(regfit_cli::to_utf8(fields[i].text));
    return names;
  } catch (const std::exception&) {
    return {};
  }
}

// Points of the four diagnostic plots, one per used case in file order:
// fitted values and residuals from the float results, in double; scaled
// residuals divide by the residual standard error; the Q-Q plot pairs the
// sorted scaled residuals with normal quantiles at the usual plotting
// positions (i - a) / (n + 1 - 2a), a = 3/8 up to 10 cases, else 1/2.
val plot_points(const regfit_cli::Dataset& ds, const regfit_cli::Results& r) {
  const int nvar = ds.nvar();
  std::vector<double> observed, fitted, residual;
  for (int64_t c = 0; c < ds.cases_read; ++c) {
    if (!ds.use_case[c]) continue;
    double f = r.intercept;
    for (int k = 0; k < nvar; ++k)
      f += static_cast<double>(r.coef[k]) * static_cast<double>(ds.values[k + 1][c]);
    observed.push_back(ds.values[0][c]);
    fitted.push_back(f);
    residual.push_back(ds.values[0][c] - f);
  }
  const std::size_t n = residual.size();
  double sse = 0.0;
  for (double e : residual) sse += e * e;
  const int64_t df = static_cast<int64_t>(n) - nvar - 1;
  const double s = df > 0 ? std::sqrt(sse / static_cast<double>(df)) : NAN;
  std::vector<double> scaled, root_abs;
  for (double e : residual) {
    scaled.push_back(e / s);
    root_abs.push_back(std::sqrt(std::fabs(e / s)));
  }
  std::vector<double> sorted = scaled;
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> theoretical;
  const double a = n <= 10 ? 0.375 : 0.5;
  const boost::math::normal normal;
  for (std::size_t i = 1; i <= n; ++i)
    theoretical.push_back(boost::math::quantile(
        normal, (static_cast<double>(i) - a) / (static_cast<double>(n) + 1 - 2 * a)));

  val p = val::object();
  p.set("observed", array_of(observed));
  p.set("fitted", array_of(fitted));
  p.set("residual", array_of(residual));
  p.set("scaled", array_of(scaled));
  p.set("root_abs_scaled", array_of(root_abs));
  p.set("theoretical", array_of(theoretical));
  p.set("sorted_scaled", array_of(sorted));
  return p;
}

// options: a JSON object with the host's options, all optional:
//   {"y": NAME, "x": [NAME, ...], "bundled": true}
// "bundled" analyses the bytes as the host's bundled example.
val analyse(const std::string& bytes, const std::string& file, const std::string& options) {
  val out = val::object();
  out.set("ok", false);
  try {
    const nlohmann::json opt = nlohmann::json::parse(options);
    regfit_cli::Selection sel;
    if (opt.contains("y")) sel.y = opt.at("y").get<std::string>();
    if (opt.contains("x")) sel.x = opt.at("x").get<std::vector<std::string>>();
    const bool bundled = opt.value("bundled", false);
    const std::string name = bundled ? EXAMPLE_FILE : file;
    out.set("header", array_of(header_of(bytes, name)));

    regfit_cli::Options o;
    o.sel = sel;
    o.origin = {bundled, EXAMPLE_DESCRIPTION};
    const regfit_cli::Report rep = regfit_cli::make_report(bytes, name, o);
    const regfit_cli::Dataset& ds = rep.ds;
    const regfit_cli::Results& r = rep.r;
    out.set("json", bytes_of(rep.json));
    out.set("text", rep.text);
    std::vector<std::string> lines;
    for (const auto& w : r.warnings)
      lines.push_back("regfit: warning: " + regfit_cli::printable(ds.file, 200) + ": " +
                      regfit_cli::printable(w, 4000));
    out.set("warnings", array_of(lines));
    out.set("plot", plot_points(ds, r));
    out.set("ok", true);
  } catch (const regfit_cli::InputError& e) {
    out.set("error", std::string("regfit: error: ") + e.what());
  } catch (const std::bad_alloc&) {
    out.set("error", std::string("regfit: error: out of memory"));
  } catch (const std::exception& e) {
    out.set("error", std::string("regfit: error: ") + e.what());
  }
  return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(regfit_web) { emscripten::function("analyse", &analyse); }
