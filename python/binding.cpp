// regfit._regfit: the library's call and the engine's analysis for Python.
// The package's Python code (regfit/__init__.py) builds the blocks and the
// CSV bytes and gives the results their names; this module only crosses the
// boundary.  Both functions keep the GIL for the whole call: the library's
// work areas serve one call at a time, and the GIL makes Python's threads
// take turns.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <regfit.h>

#include "csv.h"
#include "engine.h"

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float, py::array::c_style>;
using IntArray = py::array_t<int32_t, py::array::c_style>;

// One library call.  The caller sizes the blocks (REGFIT_PARAM_WORDS,
// REGFIT_DATA_WORDS, REGFIT_RESULT_WORDS); result is updated in place.
void call(const IntArray& param, const FloatArray& data, FloatArray& result) {
  if (param.ndim() != 1 || data.ndim() != 1 || result.ndim() != 1)
    throw py::value_error("the blocks must be one-dimensional");
  if (param.size() < 2) throw py::value_error("param needs at least 2 words");
  const int32_t nvar = param.at(0), ncase = param.at(1);
  const bool in_contract = nvar >= 0 && nvar <= REGFIT_MAX_VARS;
  const int64_t param_words = in_contract ? REGFIT_PARAM_WORDS(ncase) : 2;
  const int64_t data_words = in_contract ? REGFIT_DATA_WORDS(nvar, ncase) : 0;
  if (param.size() < param_words || data.size() < data_words ||
      result.size() < REGFIT_RESULT_WORDS)
    throw py::value_error("a block is shorter than the call needs");
  regfit(param.data(), result.mutable_data(), data_words ? data.data() : nullptr);
}

py::bytes bytes_of(const std::string& s) { return py::bytes(s.data(), s.size()); }

std::vector<double> estimates(const regfit_engine::Results& r, double regfit_engine::Estimate::*f) {
  std::vector<double> v;
  for (const auto& e : r.est) v.push_back(e.*f);
  return v;
}

// The options analyse() takes, by the host's long option names; the package
// offers an option only when this build's engine has it.
const std::vector<std::string> OPTIONS = {"y",      "x",      "center", "level",  "sep",
                                           "decimal", "robust", "subset", "factor", "ref",
                                           "predict", "predict_file"};

regfit_engine::Robust robust_of(const std::string& name) {
  if (const auto type = regfit_engine::robust_of(name)) return *type;
  throw py::value_error("robust: \"" + name + "\" is none of " + regfit_engine::robust_names(", "));
}

regfit_engine::Options options_of(const py::dict& o) {
  for (const auto& item : o)
    if (std::find(OPTIONS.begin(), OPTIONS.end(), py::str(item.first).cast<std::string>()) ==
        OPTIONS.end())
      throw py::type_error("unknown option " + py::repr(item.first).cast<std::string>());
  regfit_engine::Options opt;
  if (o.contains("y")) opt.sel.y = o["y"].cast<std::string>();
  if (o.contains("x")) opt.sel.x = o["x"].cast<std::vector<std::string>>();
  if (o.contains("sep")) opt.sel.sep = o["sep"].cast<char>();
  if (o.contains("decimal")) opt.sel.decimal = o["decimal"].cast<char>();
  if (o.contains("center")) opt.center = o["center"].cast<bool>();
  if (o.contains("level")) opt.level = o["level"].cast<double>();
  if (o.contains("robust")) opt.robust = robust_of(o["robust"].cast<std::string>());
  if (o.contains("subset")) opt.subset = o["subset"].cast<std::string>();
  if (o.contains("factor")) opt.factors.factors = o["factor"].cast<std::vector<std::string>>();
  if (o.contains("ref"))
    opt.factors.refs = o["ref"].cast<std::map<std::string, std::string>>();
  if (o.contains("predict")) opt.predict_bytes = std::string(o["predict"].cast<py::bytes>());
  if (o.contains("predict_file")) opt.predict_file = o["predict_file"].cast<std::string>();
  return opt;
}

// The engine's warning lines without their head ("regfit: warning: FILE: "):
// each warning in the host's words.  The head is the line the engine gives
// an empty warning of the same file.
std::vector<std::string> warning_texts(const regfit_engine::Report& rep) {
  regfit_engine::Report blank;
  blank.ds.file = rep.ds.file;
  blank.r.warnings = {""};
  const std::size_t head = regfit_engine::warning_lines(blank).at(0).size();
  std::vector<std::string> texts;
  for (const std::string& line : regfit_engine::warning_lines(rep)) texts.push_back(line.substr(head));
  return texts;
}

// Which of the host's outputs to build, by name.
regfit_engine::Outputs outputs_of(const std::vector<std::string>& names) {
  regfit_engine::Outputs out{false, false, false, false};
  for (const std::string& n : names) {
    if (n == "text") out.text = true;
    else if (n == "json") out.json = true;
    else if (n == "residuals") out.residuals = true;
    else throw py::value_error("unknown output \"" + n + "\" (text, json, residuals)");
  }
  return out;
}

// The engine's analysis of CSV bytes, as the command-line host runs it on a
// file of that name; builds the outputs named (the others are empty).
// Throws InputError (a ValueError) with the host's message.
py::dict analyse(const py::bytes& bytes, const std::string& file, const py::dict& options,
                 const std::vector<std::string>& outputs) {
  regfit_engine::Options opt = options_of(options);
  opt.outputs = outputs_of(outputs);
  regfit_engine::Report rep;
  try {
    rep = regfit_engine::make_report(std::string_view(bytes), file, opt);
  } catch (const regfit_engine::InputError&) {
    static const std::string head = "regfit: error: ";
    std::string line = regfit_engine::error_line();
    if (line.compare(0, head.size(), head) == 0) line.erase(0, head.size());
    throw regfit_engine::InputError(line);
  }
  const regfit_engine::Results& r = rep.r;

  py::dict d;
  d["json"] = bytes_of(rep.json);
  d["text"] = rep.text;
  d["residuals_csv"] = bytes_of(rep.residuals);
  d["warnings"] = warning_texts(rep);
  d["names"] = rep.ds.names;
  d["use_case"] = rep.ds.use_case;
  d["labels"] = rep.ds.labels;
  d["coef"] = r.coef;
  d["intercept"] = r.intercept;
  d["std_coef"] = r.std_coef;
  d["r"] = r.r;
  d["r2"] = r.r2;
  d["pcorr"] = r.pcorr;
  d["centered"] = r.centered;
  d["level"] = r.level;
  d["value"] = estimates(r, &regfit_engine::Estimate::value);
  d["se"] = estimates(r, &regfit_engine::Estimate::se);
  d["t"] = estimates(r, &regfit_engine::Estimate::t);
  d["p"] = estimates(r, &regfit_engine::Estimate::p);
  d["lo"] = estimates(r, &regfit_engine::Estimate::lo);
  d["hi"] = estimates(r, &regfit_engine::Estimate::hi);
  d["vif"] = r.vif;
  d["n"] = r.n;
  d["df_model"] = r.df_model;
  d["df_resid"] = r.df_resid;
  d["tss"] = r.tss;
  d["rss"] = r.rss;
  d["ssr"] = r.ssr;
  d["sigma"] = r.sigma;
  d["adj_r2"] = r.adj_r2;
  d["f"] = r.f;
  d["f_p"] = r.f_p;
  d["cond"] = r.cond;
  d["aliased"] = r.aliased;
  d["fitted"] = r.fitted;
  d["resid"] = r.resid;
  d["std_resid"] = r.std_resid;
  py::list predictions;
  for (const auto& p : rep.predictions) {
    py::dict q;
    q["line"] = p.line;
    q["label"] = p.label;
    q["fit"] = p.fit;
    q["se_fit"] = p.se_fit;
    q["conf_lo"] = p.conf_lo;
    q["conf_hi"] = p.conf_hi;
    q["pred_lo"] = p.pred_lo;
    q["pred_hi"] = p.pred_hi;
    predictions.append(q);
  }
  d["predictions"] = predictions;
  d["predictions_csv"] = bytes_of(rep.predictions_csv);
  return d;
}

}  // namespace

PYBIND11_MODULE(_regfit, m) {
  m.doc() = "The regfit library's call and the engine's analysis (use the regfit package).";
  m.attr("MAX_VARS") = REGFIT_MAX_VARS;
  m.attr("MAX_CASES") = REGFIT_MAX_CASES;
  m.attr("RESULT_WORDS") = REGFIT_RESULT_WORDS;
  m.attr("VERSION") = REGFIT_VERSION_STRING;
  m.def("call", &call, py::arg("param"), py::arg("data"), py::arg("result").noconvert());
  m.attr("OPTIONS") = OPTIONS;
  m.def("analyse", &analyse, py::arg("bytes"), py::arg("file"), py::arg("options"),
        py::arg("outputs") = std::vector<std::string>{"text", "json", "residuals"});
  py::register_exception<regfit_engine::InputError>(m, "InputError", PyExc_ValueError);
}
