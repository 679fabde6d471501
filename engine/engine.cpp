#include "engine.h"

#include <cmath>

namespace regfit_engine {

Report make_report(std::string_view bytes, const std::string& file, const Options& opt) {
  if (!(opt.level > 0 && opt.level < 1))
    throw InputError("the confidence level must lie between 0 and 1");
  Report rep;
  rep.ds = load_dataset(bytes, file, opt.sel);
  rep.r = analyse(rep.ds, opt.center, opt.level, opt.robust);
  if (opt.predict_bytes) {
    rep.predictions =
        predict(*opt.predict_bytes, opt.predict_file, opt.sel.decimal, rep.ds, rep.r);
    rep.predictions_csv = predictions_csv(rep.predictions);
  }
  rep.text = text_report(opt.origin, rep.ds, rep.r);
  rep.json = json_report(opt.origin, rep.ds, rep.r, opt.predict_bytes ? &rep.predictions : nullptr);
  rep.residuals = residuals_csv(rep.ds, rep.r);
  return rep;
}

}  // namespace regfit_engine
