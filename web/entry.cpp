// The page's one entry point: the engine, compiled to WebAssembly with the
// library.  analyse(bytes, file, options) runs the engine on the CSV bytes
// exactly as the command-line host runs it on a file of that name and hands
// back what the engine made: the file's column names, the JSON and residuals
// CSV bytes, the text report, the warning or error lines and the plot data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <nlohmann/json.hpp>

#include "engine.h"

using emscripten::val;

namespace {

val bytes_of(const std::string& s) {
  // A copy the JavaScript side owns, not a view into the module's memory.
  return val(emscripten::typed_memory_view(s.size(), reinterpret_cast<const uint8_t*>(s.data())))
      .call<val>("slice");
}

// Coordinates as a Float64Array the JavaScript side owns: one copy, not one
// call into JavaScript per number.
val numbers_of(const std::vector<double>& v) {
  return val(emscripten::typed_memory_view(v.size(), v.data())).call<val>("slice");
}

template <typename T>
val array_of(const std::vector<T>& v) {
  val a = val::array();
  for (std::size_t i = 0; i < v.size(); ++i) a.set(i, v[i]);
  return a;
}

// The plot data as plain objects, field for field (see plot_data.h).
val plot_of(const regfit_engine::PlotData& pd) {
  val panels = val::array();
  for (std::size_t i = 0; i < pd.panels.size(); ++i) {
    const regfit_engine::Panel& p = pd.panels[i];
    val series = val::array(), lines = val::array(), curves = val::array();
    for (std::size_t k = 0; k < p.series.size(); ++k) {
      val s = val::object();
      s.set("name", p.series[k].name);
      s.set("x", numbers_of(p.series[k].x));
      s.set("y", numbers_of(p.series[k].y));
      s.set("opacity", p.series[k].opacity);
      series.set(k, s);
    }
    for (std::size_t k = 0; k < p.lines.size(); ++k) {
      val l = val::object();
      l.set("name", p.lines[k].name);
      l.set("intercept", p.lines[k].intercept);
      l.set("slope", p.lines[k].slope);
      lines.set(k, l);
    }
    for (std::size_t k = 0; k < p.curves.size(); ++k) {
      val c = val::object();
      c.set("name", p.curves[k].name);
      c.set("x", numbers_of(p.curves[k].x));
      c.set("y", numbers_of(p.curves[k].y));
      curves.set(k, c);
    }
    val panel = val::object();
    panel.set("id", p.id);
    panel.set("title", p.title);
    panel.set("xlabel", p.xlabel);
    panel.set("ylabel", p.ylabel);
    panel.set("series", series);
    panel.set("lines", lines);
    panel.set("curves", curves);
    panel.set("note", p.note);
    panels.set(i, panel);
  }
  val out = val::object();
  out.set("title", pd.title);
  out.set("panels", panels);
  return out;
}

// options: a JSON object with the host's options, all optional:
//   {"y": NAME, "x": [NAME, ...], "center": true, "level": 0.95,
//    "sep": ",", ";" or "\t", "decimal": "." or ",", "bundled": true}
// "bundled" analyses the bytes as the host's bundled example.
val analyse(const std::string& bytes, const std::string& file, const std::string& options) {
  val out = val::object();
  out.set("ok", false);
  out.set("header", val::array());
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
    if (bundled) opt.origin = regfit_engine::example_origin();
    const std::string name = bundled ? regfit_engine::EXAMPLE_FILE : file;
    // The names to offer; when the header cannot be read, the analysis
    // below says why.
    try {
      out.set("header", array_of(regfit_engine::column_names(bytes, name, opt.sel)));
    } catch (const regfit_engine::InputError&) {
    }

    const regfit_engine::Report rep = regfit_engine::make_report(bytes, name, opt);
    out.set("json", bytes_of(rep.json));
    out.set("residuals_csv", bytes_of(rep.residuals));
    out.set("text", rep.text);
    out.set("warnings", array_of(regfit_engine::warning_lines(rep)));
    out.set("plot", plot_of(rep.plot));
    out.set("ok", true);
  } catch (...) {
    out.set("error", regfit_engine::error_line());
  }
  return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(regfit_web) { emscripten::function("analyse", &analyse); }
