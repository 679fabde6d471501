// The npm package's engine module: the command-line host's analysis of CSV
// bytes, compiled to WebAssembly with the library.  index.mjs checks the
// options' types; this file hands them to the engine and returns what the
// host writes, or its error line.
//
//   analyse(bytes, file, {y, x, center, level, sep, decimal})
//     -> {ok: true, json, text, residuals, warnings} | {ok: false, error}
// error is the host's line ("regfit: error: ..."), warnings the bare texts.
#include <string>
#include <vector>

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include "csv.h"
#include "engine.h"

using emscripten::val;

namespace {

regfit_engine::Options options_of(const val& o) {
  regfit_engine::Options opt;
  if (!o["y"].isUndefined()) opt.sel.y = o["y"].as<std::string>();
  if (!o["x"].isUndefined()) {
    const val x = o["x"];
    std::vector<std::string> names;
    for (unsigned i = 0, n = x["length"].as<unsigned>(); i < n; ++i)
      names.push_back(x[i].as<std::string>());
    opt.sel.x = names;
  }
  if (!o["sep"].isUndefined()) opt.sel.sep = o["sep"].as<std::string>().at(0);
  if (!o["decimal"].isUndefined()) opt.sel.decimal = o["decimal"].as<std::string>().at(0);
  if (!o["center"].isUndefined()) opt.center = o["center"].as<bool>();
  if (!o["level"].isUndefined()) opt.level = o["level"].as<double>();
  return opt;
}

val analyse(const std::string& bytes, const std::string& file, const val& options) {
  val out = val::object();
  out.set("ok", false);
  try {
    regfit_engine::Options opt = options_of(options);
    opt.outputs.plot = false;
    const regfit_engine::Report rep = regfit_engine::make_report(bytes, file, opt);
    out.set("json", rep.json);
    out.set("text", rep.text);
    out.set("residuals", rep.residuals);
    val warnings = val::array();
    for (std::size_t i = 0; i < rep.r.warnings.size(); ++i)
      warnings.set(i, rep.r.warnings[i]);
    out.set("warnings", warnings);
    out.set("ok", true);
  } catch (...) {
    out.set("error", regfit_engine::error_line());
  }
  return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(regfit_npm) { emscripten::function("analyse", &analyse); }
