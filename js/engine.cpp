// The npm package's engine module: the command-line host's analysis of CSV
// bytes, compiled to WebAssembly with the library.  index.mjs checks the
// options' types; this file hands them to the engine and returns what the
// host writes, or its error line.
//
//   analyse(bytes, file, {y, x, center, level, sep, decimal, robust, subset,
//                         factor, ref: [NAME, LEVEL, ...], predict, predictFile,
//                         outputs: ["text", "json", "residuals"]})
//     -> {ok: true, json, text, residuals, warnings} | {ok: false, error}
// Only the outputs named are built (all three without outputs; the others
// are empty).  error is the host's line ("regfit: error: ..."), warnings the
// host's lines without "regfit: warning: FILE: ".
#include <string>
#include <vector>

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include "csv.h"
#include "engine.h"

using emscripten::val;

namespace {

// An array of strings; empty when undefined.
std::vector<std::string> strings(const val& a) {
  std::vector<std::string> v;
  if (a.isUndefined()) return v;
  for (unsigned i = 0, n = a["length"].as<unsigned>(); i < n; ++i) v.push_back(a[i].as<std::string>());
  return v;
}

regfit_engine::Options options_of(const val& o) {
  regfit_engine::Options opt;
  if (!o["y"].isUndefined()) opt.sel.y = o["y"].as<std::string>();
  if (!o["x"].isUndefined()) opt.sel.x = strings(o["x"]);
  if (!o["sep"].isUndefined()) opt.sel.sep = o["sep"].as<std::string>().at(0);
  if (!o["decimal"].isUndefined()) opt.sel.decimal = o["decimal"].as<std::string>().at(0);
  if (!o["center"].isUndefined()) opt.center = o["center"].as<bool>();
  if (!o["level"].isUndefined()) opt.level = o["level"].as<double>();
  if (!o["robust"].isUndefined()) {
    if (const auto type = regfit_engine::robust_of(o["robust"].as<std::string>())) opt.robust = *type;
  }
  if (!o["subset"].isUndefined()) opt.subset = o["subset"].as<std::string>();
  opt.factors.factors = strings(o["factor"]);
  const std::vector<std::string> refs = strings(o["ref"]);  // NAME, LEVEL, NAME, LEVEL...
  for (std::size_t i = 0; i + 1 < refs.size(); i += 2) opt.factors.refs[refs[i]] = refs[i + 1];
  if (!o["predict"].isUndefined()) {
    opt.predict_bytes = o["predict"].as<std::string>();
    opt.predict_file = o["predictFile"].as<std::string>();
  }
  if (!o["outputs"].isUndefined()) {
    opt.outputs = regfit_engine::Outputs{false, false, false, false};
    for (const std::string& name : strings(o["outputs"])) {
      if (name == "text") opt.outputs.text = true;
      if (name == "json") opt.outputs.json = true;
      if (name == "residuals") opt.outputs.residuals = true;
    }
  }
  opt.outputs.plot = false;
  return opt;
}

// The engine's warning lines without their head ("regfit: warning: FILE: "):
// each warning in the host's words.  The head is the line the engine gives
// an empty warning of the same file.
val warning_texts(const regfit_engine::Report& rep) {
  regfit_engine::Report blank;
  blank.ds.file = rep.ds.file;
  blank.r.warnings = {""};
  const std::size_t head = regfit_engine::warning_lines(blank).at(0).size();
  val texts = val::array();
  unsigned i = 0;
  for (const std::string& line : regfit_engine::warning_lines(rep)) texts.set(i++, line.substr(head));
  return texts;
}

val analyse(const std::string& bytes, const std::string& file, const val& options) {
  val out = val::object();
  out.set("ok", false);
  try {
    const regfit_engine::Options opt = options_of(options);
    const regfit_engine::Report rep = regfit_engine::make_report(bytes, file, opt);
    out.set("json", rep.json);
    out.set("text", rep.text);
    out.set("residuals", rep.residuals);
    out.set("warnings", warning_texts(rep));
    out.set("ok", true);
  } catch (...) {
    out.set("error", regfit_engine::error_line());
  }
  return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(regfit_npm) { emscripten::function("analyse", &analyse); }
