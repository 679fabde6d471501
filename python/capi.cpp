// regfit/_regfit_engine.so: the library's call and the engine's analysis
// behind a C interface, which the package's Python code (regfit/_regfit.py)
// reaches through ctypes.  Plain C types cross the boundary, so one shared
// object serves every CPython 3.9 and later (no Python headers, no ABI tag).
//
//   rfp_info()                      JSON: version, limits, the options known
//   rfp_call(param, np, data, nd, result, nr)
//                                   one library call, the blocks' lengths
//                                   checked first; 0, or 1 when a block is
//                                   shorter than the call needs
//   rfp_analyse(bytes, n, file, options_json, predict, npredict, &error)
//                                   the engine's analysis of CSV bytes (and
//                                   predictions for a second file's bytes,
//                                   when predict is not null); a handle, or
//                                   null with *error set (free it
//                                   with rfp_free_text): "input: ..." for bad
//                                   input (the host's words), "memory: ..."
//                                   or "internal: ..." for the rest
//   rfp_meta(h, &n)                 JSON: names, scalars, warnings, outputs
//   rfp_doubles(h, name, &n)        a per-case or per-estimate array of
//                                   doubles by name; null for an unknown one
//   rfp_free(h)
// The handle keeps the report until rfp_free; the pointers rfp_meta and
// rfp_doubles return live as long as it does.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <regfit.h>

#include "csv.h"
#include "engine.h"

#define RFP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Json = nlohmann::json;

// The options the analysis takes, by the host's long option names (predict
// comes as bytes of its own, the others in the options' JSON).
const char* const OPTIONS[] = {"y",      "x",      "center", "level",  "sep",
                               "decimal", "robust", "subset", "factor", "ref",
                               "predict", "predict_file"};

struct Handle {
  regfit_engine::Report rep;
  std::string meta;
  std::map<std::string, std::vector<double>> doubles;
};

char* copy_text(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// A double as JSON: null where it is not finite (json.loads gives None,
// which the Python side reads as NaN).
Json num(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
template <typename T>
Json nums(const std::vector<T>& v) {
  Json a = Json::array();
  for (T x : v) a.push_back(num(static_cast<double>(x)));
  return a;
}

regfit_engine::Robust robust_of(const std::string& name) {
  using regfit_engine::Robust;
  for (Robust t : {Robust::hc0, Robust::hc1, Robust::hc2, Robust::hc3})
    if (name == regfit_engine::robust_name(t)) return t;
  throw regfit_engine::InputError("robust: \"" + name + "\" is none of HC0, HC1, HC2, HC3");
}

regfit_engine::Options options_of(const Json& o) {
  regfit_engine::Options opt;
  opt.outputs = regfit_engine::Outputs{false, false, false, false};
  for (const auto& [key, value] : o.items()) {
    if (key == "y") opt.sel.y = value.get<std::string>();
    else if (key == "x") opt.sel.x = value.get<std::vector<std::string>>();
    else if (key == "sep") opt.sel.sep = value.get<std::string>().at(0);
    else if (key == "decimal") opt.sel.decimal = value.get<std::string>().at(0);
    else if (key == "center") opt.center = value.get<bool>();
    else if (key == "level") opt.level = value.get<double>();
    else if (key == "robust") opt.robust = robust_of(value.get<std::string>());
    else if (key == "subset") opt.subset = value.get<std::string>();
    else if (key == "factor") opt.factors.factors = value.get<std::vector<std::string>>();
    else if (key == "ref") opt.factors.refs = value.get<std::map<std::string, std::string>>();
    else if (key == "predict_file") opt.predict_file = value.get<std::string>();
    else if (key == "outputs") {
      for (const std::string& n : value.get<std::vector<std::string>>()) {
        if (n == "text") opt.outputs.text = true;
        else if (n == "json") opt.outputs.json = true;
        else if (n == "residuals") opt.outputs.residuals = true;
        else throw regfit_engine::InputError("unknown output \"" + n + "\" (text, json, residuals)");
      }
    } else {
      throw regfit_engine::InputError("unknown option \"" + key + "\"");
    }
  }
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

std::string meta_of(const regfit_engine::Report& rep) {
  const regfit_engine::Results& r = rep.r;
  Json j;
  j["json"] = rep.json;
  j["text"] = rep.text;
  j["residuals_csv"] = rep.residuals;
  j["predictions_csv"] = rep.predictions_csv;
  j["warnings"] = warning_texts(rep);
  j["names"] = rep.ds.names;
  j["labels"] = rep.ds.labels;
  j["coef"] = nums(r.coef);
  j["intercept"] = num(r.intercept);
  j["std_coef"] = nums(r.std_coef);
  j["r"] = num(r.r);
  j["r2"] = num(r.r2);
  j["pcorr"] = nums(r.pcorr);
  j["columns"] = r.columns;
  j["centered"] = r.centered;
  j["offset"] = nums(r.offset);
  j["level"] = r.level;
  j["robust"] = regfit_engine::robust_name(r.robust);
  for (const char* key : {"value", "se", "t", "p", "lo", "hi"}) j[key] = Json::array();
  for (const auto& e : r.est) {
    j["value"].push_back(num(e.value));
    j["se"].push_back(num(e.se));
    j["t"].push_back(num(e.t));
    j["p"].push_back(num(e.p));
    j["lo"].push_back(num(e.lo));
    j["hi"].push_back(num(e.hi));
  }
  j["vif"] = nums(r.vif);
  j["b"] = nums(r.b);
  j["mean"] = nums(r.mean);
  j["n"] = r.n;
  j["df_model"] = r.df_model;
  j["df_resid"] = r.df_resid;
  j["tss"] = num(r.tss);
  j["rss"] = num(r.rss);
  j["ssr"] = num(r.ssr);
  j["sigma"] = num(r.sigma);
  j["adj_r2"] = num(r.adj_r2);
  j["f"] = num(r.f);
  j["f_p"] = num(r.f_p);
  j["cond"] = num(r.cond);
  j["kept"] = r.kept;
  j["aliased"] = r.aliased;
  j["xtx_inv"] = nums(r.xtx_inv);
  // The covariance of (intercept of the centered regressors, kept slopes)
  // the standard errors come from, classical or robust.
  j["cov_centered"] = Json::array();
  if (regfit_engine::fit_usable(r) && r.df_resid > 0)
    j["cov_centered"] = nums(regfit_engine::covariance(rep.ds, r, r.robust, r.hat));
  j["terms"] = Json::array();
  for (const auto& t : r.terms) j["terms"].push_back({t.name, t.levels, t.columns});
  j["term_tests"] = Json::array();
  for (const auto& t : r.term_tests)
    j["term_tests"].push_back({{"name", t.name}, {"reference", t.reference},
                               {"levels", t.levels}, {"df", t.df}, {"ss", num(t.ss)},
                               {"f", num(t.f)}, {"p", num(t.p)}});
  j["predictions"] = Json::array();
  for (const auto& p : rep.predictions)
    j["predictions"].push_back({{"line", p.line}, {"label", p.label}, {"fit", num(p.fit)},
                                {"se_fit", num(p.se_fit)}, {"conf_lo", num(p.conf_lo)},
                                {"conf_hi", num(p.conf_hi)}, {"pred_lo", num(p.pred_lo)},
                                {"pred_hi", num(p.pred_hi)}});
  // Invalid UTF-8 in a name or label is replaced, never a reason to fail.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

RFP_EXPORT const char* rfp_info() {
  static const std::string info = [] {
    Json j;
    j["version"] = REGFIT_VERSION_STRING;
    j["max_vars"] = REGFIT_MAX_VARS;
    j["max_cases"] = REGFIT_MAX_CASES;
    j["result_words"] = REGFIT_RESULT_WORDS;
    j["options"] = Json::array();
    for (const char* o : OPTIONS) j["options"].push_back(o);
    return j.dump();
  }();
  return info.c_str();
}

RFP_EXPORT int rfp_call(const int32_t* param, int64_t param_len, const float* data,
                        int64_t data_len, float* result, int64_t result_len) {
  if (param_len < 2) return 1;
  const int32_t nvar = param[0], ncase = param[1];
  const bool in_contract = nvar >= 0 && nvar <= REGFIT_MAX_VARS;
  const int64_t param_words = in_contract ? REGFIT_PARAM_WORDS(ncase) : 2;
  const int64_t data_words = in_contract ? REGFIT_DATA_WORDS(nvar, ncase) : 0;
  if (param_len < param_words || data_len < data_words || result_len < REGFIT_RESULT_WORDS)
    return 1;
  regfit(param, result, data_words ? data : nullptr);
  return 0;
}

RFP_EXPORT void* rfp_analyse(const char* bytes, int64_t nbytes, const char* file,
                             const char* options_json, const char* predict, int64_t npredict,
                             char** error) {
  *error = nullptr;
  try {
    regfit_engine::Options opt = options_of(Json::parse(options_json));
    if (predict) opt.predict_bytes = std::string(predict, static_cast<std::size_t>(npredict));
    auto h = std::make_unique<Handle>();
    try {
      h->rep = regfit_engine::make_report(std::string_view(bytes, static_cast<std::size_t>(nbytes)),
                                          file, opt);
    } catch (const regfit_engine::InputError&) {
      static const std::string head = "regfit: error: ";
      std::string line = regfit_engine::error_line();
      if (line.compare(0, head.size(), head) == 0) line.erase(0, head.size());
      *error = copy_text("input: " + line);
      return nullptr;
    }
    const regfit_engine::Results& r = h->rep.r;
    h->meta = meta_of(h->rep);
    h->doubles["use_case"].assign(h->rep.ds.use_case.begin(), h->rep.ds.use_case.end());
    h->doubles["line"].assign(h->rep.ds.line.begin(), h->rep.ds.line.end());
    h->doubles["fitted"] = r.fitted;
    h->doubles["resid"] = r.resid;
    h->doubles["std_resid"] = r.std_resid;
    h->doubles["hat"] = r.hat;
    h->doubles["stud_resid"] = r.stud_resid;
    h->doubles["cooks"] = r.cooks;
    h->doubles["dffits"] = r.dffits;
    return h.release();
  } catch (const regfit_engine::InputError& e) {
    *error = copy_text(std::string("input: ") + e.what());
  } catch (const nlohmann::json::exception& e) {
    *error = copy_text(std::string("input: options: ") + e.what());
  } catch (const std::bad_alloc&) {
    *error = copy_text("memory: out of memory");
  } catch (const std::exception& e) {
    *error = copy_text(std::string("internal: ") + e.what());
  }
  return nullptr;
}

RFP_EXPORT const char* rfp_meta(void* handle, int64_t* n) {
  const Handle* h = static_cast<const Handle*>(handle);
  *n = static_cast<int64_t>(h->meta.size());
  return h->meta.data();
}

RFP_EXPORT const double* rfp_doubles(void* handle, const char* name, int64_t* n) {
  const Handle* h = static_cast<const Handle*>(handle);
  const auto it = h->doubles.find(name);
  if (it == h->doubles.end()) {
    *n = 0;
    return nullptr;
  }
  *n = static_cast<int64_t>(it->second.size());
  return it->second.data();
}

RFP_EXPORT void rfp_free(void* handle) { delete static_cast<Handle*>(handle); }

RFP_EXPORT void rfp_free_text(char* text) { std::free(text); }
