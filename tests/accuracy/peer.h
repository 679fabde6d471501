// An independent peer: GSL fits the same float data that regfit receives,
// and the two sets of statistics are compared in standardized units.
#ifndef REGFIT_ACCURACY_PEER_H
#define REGFIT_ACCURACY_PEER_H

#include <cstdint>
#include <string>
#include <vector>

namespace accuracy {

// One seeded random problem, in the blocks a host passes.
struct PeerProblem {
  uint64_t seed = 0;
  double delta = 1;     // weight of each variable's own part against the common factor
  int32_t nvar = 0, ncase = 0, nsel = 0, nobs = 0;
  std::vector<int32_t> param;
  std::vector<float> data;  // deselected variables and cases hold NaN
  std::vector<int> sel_var;  // the runs (1..nvar) that are selected, in order
  std::vector<int> sel_case;
};

// Well-conditioned family: independent predictors with a mild common
// factor (delta = 1).  2 to 19 candidate variables, 25 to 5000 cases, a few
// of each left out by flags 0, 2 or -1, scales from 0.005 to 3000 and
// means up to 30 standard deviations away from 0.
PeerProblem well_conditioned(uint64_t seed);

// Ill-conditioned but regular family: every predictor is the common factor
// plus delta times its own part, so the correlations approach 1 and the
// condition number of their matrix grows like 1/delta^2.
PeerProblem collinear(uint64_t seed, double delta);

// Differences between regfit and GSL, each normalised by the scale of its
// quantity (see the definitions in peer.cpp), maximum over the entries.
struct Agreement {
  double kappa = 0;  // condition number of the independents' correlation matrix
  double coef = 0, intercept = 0, r = 0, pcorr = 0, std_coef = 0;
  double r_value = 0;  // GSL's R, for the record
  double worst() const;
};

// GSL's statistics for a problem, with the scales of the normalisation.
struct PeerFit {
  int32_t nsel = 0;
  double kappa = 0;
  double intercept = 0, intercept_scale = 0, r = 0;
  std::vector<double> coef, coef_scale, std_coef;  // per selected variable
  std::vector<double> pcorr;                       // ncol x ncol, row-major
};
PeerFit gsl_fit(const PeerProblem& p);

// regfit's result block for the problem.
std::vector<float> regfit_result(const PeerProblem& p);

// How far a result block is from the peer's statistics.
Agreement compare(const PeerFit& peer, const std::vector<float>& result);

// compare(gsl_fit(p), regfit_result(p)).
Agreement compare_with_gsl(const PeerProblem& p);

}  // namespace accuracy

#endif
