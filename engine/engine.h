// The analysis of one CSV file, from its bytes to the finished outputs, with
// no input or output of its own: a front end reads the file, asks for the
// outputs it shows and writes or draws what this returns.
#ifndef REGFIT_ENGINE_ENGINE_H
#define REGFIT_ENGINE_ENGINE_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.h"
#include "dataset.h"
#include "plot_data.h"
#include "predict.h"
#include "report.h"

namespace regfit_engine {

// Which outputs make_report builds; the others stay empty.
struct Outputs {
  bool text = true;       // Report::text
  bool json = true;       // Report::json
  bool residuals = true;  // Report::residuals
  bool plot = true;       // Report::plot
  bool json_cases = false;  // Report::json holds the per-case arrays ("cases")
  // Results keeps the per-case influence measures (hat, std_resid,
  // stud_resid, cooks, dffits; 40 MB a million cases); residuals,
  // json_cases and plot keep them whatever this says.
  bool per_case = true;
};

// Bytes a front end hands the engine: a copy of its own, or a view of
// memory (a mapped file, say) that outlives the call.
class Bytes {
 public:
  Bytes(std::string owned) : owned_(std::move(owned)) {}
  Bytes(const char* text) : owned_(text) {}
  explicit Bytes(std::string_view borrowed) : borrowed_(borrowed), view_(true) {}
  std::string_view view() const { return view_ ? borrowed_ : std::string_view(owned_); }

 private:
  std::string owned_;
  std::string_view borrowed_;
  bool view_ = false;
};

struct Options {
  Selection sel;
  bool center = false;   // subtract the means before the call
  double level = 0.95;   // of the confidence intervals, in (0, 1)
  Robust robust = Robust::none;  // standard errors, t, p, intervals and F
  FactorOptions factors;  // --factor, --ref
  // --subset: an expression choosing the cases (see subset.h); empty: all.
  std::string subset;
  // A second file to predict for (--predict): its bytes and its name.  It
  // is read as the data file is: the same separator and decimal mark when
  // given, else detected by the same rules.
  std::optional<Bytes> predict_bytes;
  std::string predict_file;
  Origin origin;
  Outputs outputs;
};

struct Report {
  Dataset ds;
  Results r;              // r.warnings: what to tell the user
  std::string text;       // the report
  std::string json;       // one line
  std::string residuals;  // CSV (see write_residuals to write it a part at a time)
  PlotData plot;          // the diagnostic plots
  std::vector<Prediction> predictions;  // with predict_bytes
  std::string predictions_csv;          // CSV, with predict_bytes
};

// Throws InputError for every problem of the file or of the options.
Report make_report(std::string_view bytes, const std::string& file, const Options& opt);

// The bundled example, examples/longley.csv: the file name reports give it
// and the origin that says what it is.
extern const char* const EXAMPLE_FILE;
Origin example_origin();

// The lines a front end shows the user, word for word: one per warning of
// the report ("regfit: warning: FILE: ..."), and the one for the exception
// being handled ("regfit: error: ..."; call it inside a catch block).
std::vector<std::string> warning_lines(const Report& rep);
// The residuals CSV of a report, to sink a part at a time (see
// write_residuals in report.h), whichever outputs it was built with.
void write_residuals(const Report& rep, const std::function<void(std::string_view)>& sink);
std::string error_line();

}  // namespace regfit_engine

#endif
