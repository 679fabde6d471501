#include "engine.h"

#include <exception>
#include <new>

namespace regfit_engine {

Report make_report(std::string_view bytes, const std::string& file, const Options& opt) {
  if (!(opt.level > 0 && opt.level < 1))
    throw InputError("the confidence level must lie between 0 and 1");
  Report rep;
  Selection sel = opt.sel;
  sel.exact = opt.center;  // the centered call takes the file's values as doubles
  rep.ds = load_dataset(bytes, file, sel);
  rep.r = analyse(rep.ds, opt.center, opt.level);
  const Outputs& want = opt.outputs;
  if (want.text) rep.text = text_report(opt.origin, rep.ds, rep.r);
  if (want.json) rep.json = json_report(opt.origin, rep.ds, rep.r);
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
