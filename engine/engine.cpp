#include "engine.h"

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

#include "subset.h"
#include "table.h"

namespace regfit_engine {

Report make_report(std::string_view bytes, const std::string& file, const Options& opt) {
  if (!(opt.level > 0 && opt.level < 1))
    throw InputError("the confidence level must lie between 0 and 1");
  Report rep;
  // The file's text, dialect and header, read once for every reader below.
  // The subset and the factors read the rows before load_dataset, which
  // may let go of them as it reads.
  Table table(bytes, file, opt.sel.sep, opt.sel.decimal);
  table.on_release(opt.sel.done_with);
  std::vector<int32_t> keep;
  if (!opt.subset.empty()) keep = subset_flags(table, opt.subset);
  std::vector<Term> terms;
  Selection sel = opt.sel;
  // The digit estimates and the warnings compare the floats with the
  // file's values: figures gathered as the file is read, over the cases
  // the subset keeps.  --center shifts the file's values, which are kept
  // as doubles then.
  sel.exact = opt.center;
  sel.keep = &keep;
  rep.ds = load_with_factors(table, sel, opt.factors, terms, keep);
  int64_t subset_kept = -1;
  if (!opt.subset.empty()) {
    // The subset's flags join the complete-case flags: the library takes
    // the selection as its own case flags.
    if (static_cast<int64_t>(keep.size()) != rep.ds.cases_read)
      throw std::logic_error("--subset: the rows do not match the data set's cases");
    subset_kept = 0;
    rep.ds.cases_used = 0;
    for (int64_t c = 0; c < rep.ds.cases_read; ++c) {
      subset_kept += keep[c];
      rep.ds.use_case[c] = rep.ds.use_case[c] && keep[c];
      rep.ds.cases_used += rep.ds.use_case[c];
    }
    if (rep.ds.cases_used == 0)
      throw InputError(table.shown() + ": no usable case: --subset keeps " +
                       std::to_string(subset_kept) + " of the " +
                       std::to_string(rep.ds.cases_read) + " cases" +
                       (subset_kept ? ", and none of them is complete" : ""));
  }
  const Outputs& want = opt.outputs;
  const bool per_case = want.per_case || want.residuals || want.json_cases || want.plot;
  rep.r = analyse(rep.ds, opt.center, opt.level, opt.robust, terms, opt.sel.threads, per_case);
  rep.ds.reread = nullptr;  // the table ends here
  rep.r.warnings.insert(rep.r.warnings.begin(), rep.ds.warnings.begin(), rep.ds.warnings.end());
  if (subset_kept >= 0) {
    rep.r.subset = to_utf8(opt.subset);  // as the expression's names are read
    rep.r.subset_kept = subset_kept;
  }
  if (opt.predict_bytes) {
    const Table fresh(opt.predict_bytes->view(), opt.predict_file, opt.sel.sep, opt.sel.decimal);
    rep.predictions = predict(fresh, rep.ds, rep.r, opt.level);
    rep.predictions_csv = predictions_csv(rep.predictions);
  }
  if (want.text) rep.text = text_report(opt.origin, rep.ds, rep.r);
  if (want.json)
    rep.json = json_report(opt.origin, rep.ds, rep.r, opt.predict_bytes ? &rep.predictions : nullptr,
                           want.json_cases);
  if (want.residuals) rep.residuals = residuals_csv(rep.ds, rep.r);
  if (want.plot) rep.plot = plot_data(rep.ds, rep.r);
  return rep;
}

const char* const EXAMPLE_FILE = "examples/longley.csv";

Origin example_origin() { return {true, "the Longley data set (NIST StRD, public domain)"}; }

std::vector<std::string> warning_lines(const Report& rep) {
  const std::string shown = printable(rep.ds.file, 200);
  std::vector<std::string> lines;
  for (const auto& w : rep.r.warnings)
    lines.push_back("regfit: warning: " + shown + ": " + printable(w, 4000));
  return lines;
}

void write_residuals(const Report& rep, const std::function<void(std::string_view)>& sink) {
  write_residuals(rep.ds, rep.r, sink);
}

std::string error_line() {
  const std::string head = "regfit: error: ";
  try {
    throw;
  } catch (const InputError& e) {
    return head + e.what();  // printable already
  } catch (const std::bad_alloc&) {
    return head + "out of memory";
  } catch (const std::exception& e) {
    return head + printable(e.what(), 1000);
  } catch (...) {
    return head + "unknown error";
  }
}

}  // namespace regfit_engine
