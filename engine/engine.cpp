#include "engine.h"

#include <cmath>

namespace regfit_engine {

Report make_report(std::string_view bytes, const std::string& file, const Options& opt) {
  if (!(opt.level > 0 && opt.level < 1))
    throw InputError("the confidence level must lie between 0 and 1");
  Report rep;
  Selection sel = opt.sel;
  sel.exact = opt.center;  // the centered call takes the file's values as doubles
  rep.ds = load_dataset(bytes, file, sel);
  rep.r = analyse(rep.ds, opt.center, opt.level);
  rep.text = text_report(opt.origin, rep.ds, rep.r);
  rep.json = json_report(opt.origin, rep.ds, rep.r);
  rep.residuals = residuals_csv(rep.ds, rep.r);
  return rep;
}

}  // namespace regfit_engine
