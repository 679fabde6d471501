// The accuracy report (docs/accuracy.md) and the problem sets behind it.
#ifndef REGFIT_ACCURACY_REPORT_H
#define REGFIT_ACCURACY_REPORT_H

#include <string>
#include <vector>

#include "peer.h"

namespace accuracy {

// The GSL comparison's problem sets, shared by the report and the tests.
constexpr int WELL_PROBLEMS = 300;
constexpr int COLLINEAR_PROBLEMS = 120;
PeerProblem well_problem(int i);       // i in [0, WELL_PROBLEMS)
PeerProblem collinear_problem(int i);  // i in [0, COLLINEAR_PROBLEMS), delta 10^-0.5 .. 10^-4.5

// Agreement required of a well-conditioned problem in every quantity.
constexpr double PEER_TOLERANCE = 1e-6;
// Agreement required of an ill-conditioned one: the tolerance above, or an
// eighth of kappa * 2^-24, the first-order bound for a relative data
// perturbation of one float rounding, whichever is larger.
double peer_bound(double kappa);

// The whole of docs/accuracy.md, from the StRD files in strd_dir.
std::string render_report(const std::string& strd_dir);

}  // namespace accuracy

#endif
