// NIST StRD: regfit's figures are pinned to the bit, and the binary128
// solver behind the float-input ceiling is checked on known answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bits.h"
#include "regfit.h"
#include "strd.h"

namespace {

using accuracy::Figures;

const std::string kDir = REGFIT_STRD_DIR;

using regfit_test::bits;
using regfit_test::hex;

// FNV-1a over the written part of the result block (REGFIT_RESULT_WORDS_FOR(ncol) words;
// the words a call does not write hold the 0 that fit() put there), so
// that the standardized coefficients and partial correlations are pinned too.
uint64_t block_hash(const std::vector<float>& r, size_t ncol) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < REGFIT_RESULT_WORDS_FOR(ncol); ++i) {
    h ^= bits(r[i]);
    h *= 1099511628211ull;
  }
  return h;
}

long centi(double lre) { return std::lround(lre * 100); }

// What the library computes for each data set: the coefficient words (B1 ..
// Bp, then the intercept, in result-block order), R, the hash of the whole
// written block, and the LREs in hundredths: regfit's minimum over B1 .. Bp,
// intercept and R, then the same three for the float-input ceiling.
struct Pinned {
  const char* name;
  std::vector<uint32_t> coef;
  uint32_t r;
  uint64_t hash;
  long min_coef, intercept, lre_r, ceil_coef, ceil_intercept, ceil_r;
};

void PrintTo(const Pinned& p, std::ostream* os) { *os << p.name; }

const Pinned kPinned[] = {
    {"Norris", {0x3F80455Du, 0xBE864F89u}, 0x3F7FFFCCu, 0xF781CA95168FADD6ull, 720, 502, 720, 720, 503, 720},
    {"Pontius", {0x354482B9u, 0xA763C2C9u, 0x3A30924Bu}, 0x3F7FFFFFu, 0xDAA596C45B971B23ull, 631, 589, 720, 630, 589, 720},
    {"Filip", {0x439EC3C0u, 0x41510CCAu, 0xC2EDDF3Bu, 0xC29B2E66u, 0xC1C9617Eu, 0xC09E36BBu, 0xBF1D431Du, 0xBD421F07u, 0xBB0835DFu, 0xB8266BB0u, 0x43A2E591u}, 0x3F4BA0CEu, 0x2E9656A97A181038ull, 0, 0, 69, 0, 1, 344},
    {"Longley", {0x4170FC9Au, 0xBD12B713u, 0xC0014B6Fu, 0xBF8440C6u, 0xBD5152EDu, 0x44E4A4D7u, 0xCA548A49u}, 0x3F7F6BB0u, 0x05FA40DD64840747ull, 487, 696, 720, 487, 684, 720},
    {"Wampler1", {0x3F80000Au, 0x3F7FFFFAu, 0x3F800001u, 0x3F800000u, 0x3F800000u, 0x3F7FFE9Bu}, 0x3F800000u, 0x87AA9290500F626Dull, 592, 467, 720, 720, 720, 720},
    {"Wampler2", {0x3DCCCCADu, 0x3C23D77Bu, 0x3A8311E5u, 0x38D1B79Eu, 0x3727C596u, 0x3F800001u}, 0x3F800000u, 0x6624752F3DB59B27ull, 480, 692, 720, 480, 708, 720},
    {"Wampler3", {0x3F80000Au, 0x3F7FFFFAu, 0x3F800001u, 0x3F800000u, 0x3F800000u, 0x3F7FFE9Bu}, 0x3F7FFFDBu, 0xE2D41AAEB38B62B9ull, 592, 467, 720, 720, 720, 720},
    {"Wampler4", {0x3F80000Au, 0x3F7FFFFAu, 0x3F800001u, 0x3F800000u, 0x3F800000u, 0x3F7FFE9Bu}, 0x3F7A7F85u, 0xBC25201CF523519Eull, 592, 467, 720, 720, 720, 720},
    {"Wampler5", {0x3F815585u, 0x3F7D81ADu, 0x3F801E35u, 0x3F7FFE7Du, 0x3F800000u, 0x3F90DBC0u}, 0x3D4225B9u, 0xAAC9B74DD5B4D519ull, 198, 88, 719, 198, 88, 720},
};

class StrdPinned : public ::testing::TestWithParam<Pinned> {};

TEST_P(StrdPinned, ResultWordsAndLresAreThoseTheArithmeticGives) {
  const Pinned& pin = GetParam();
  const Figures f = accuracy::evaluate(kDir, pin.name);
  const size_t ncol = f.got.size();
  ASSERT_EQ(pin.coef.size(), ncol);
  for (size_t i = 0; i < ncol; ++i)
    EXPECT_EQ(hex(bits(f.result[i])), hex(pin.coef[i])) << "coefficient word " << i;
  EXPECT_EQ(hex(bits(f.result[REGFIT_MULT_R])), hex(pin.r)) << "R";
  EXPECT_EQ(block_hash(f.result, ncol), pin.hash) << "standardized coefficients or partial correlations moved";

  EXPECT_EQ(centi(f.min_slope_lre()), pin.min_coef);
  EXPECT_EQ(centi(f.lre_coef[0]), pin.intercept);
  EXPECT_EQ(centi(f.lre_r), pin.lre_r);
  EXPECT_EQ(centi(f.min_slope_ceiling()), pin.ceil_coef);
  EXPECT_EQ(centi(f.ceil_coef[0]), pin.ceil_intercept);
  EXPECT_EQ(centi(f.ceil_r), pin.ceil_r);
  // The QR solution needs no refinement: the first correction is negligible.
  EXPECT_EQ(f.ceiling.refinements, 1);

  // Nothing beats the exact solution of the float data by more than the
  // accident of a lucky rounding, except where neither has a digit (Filip).
  if (f.kappa < 1e15) {
    for (size_t k = 0; k < ncol; ++k) EXPECT_LE(f.lre_coef[k], f.ceil_coef[k] + 0.25) << "B" << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Nist, StrdPinned, ::testing::ValuesIn(kPinned),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- LRE

struct LreCase {
  double got, cert, want;
};

TEST(Lre, DigitsCapAndDegenerateValues) {
  const LreCase cases[] = {
      {1.0001, 1.0, 4.0},              // four digits
      {-2.385, -2.385, accuracy::LRE_CAP},  // exact
      {1.0 + 1e-9, 1.0, accuracy::LRE_CAP}, // beyond what a float shows
      {0.001, 0.0, 3.0},               // certified zero: absolute error
      {3.0, 1.0, 0.0},                 // no digit
      {-1.0, 1.0, 0.0},
      {NAN, 1.0, 0.0},
      {INFINITY, 1.0, 0.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(accuracy::lre(c.got, c.cert), c.want, 1e-9) << c.got << " vs " << c.cert;
  // A correctly rounded float always reaches the cap.
  const double cert = 0.1;
  EXPECT_EQ(accuracy::lre(static_cast<float>(cert), cert), accuracy::LRE_CAP);
}

// ---------------------------------------------------------------- loading

TEST(StrdFiles, PolynomialModelsGetTheirPowersAndOthersTheirColumns) {
  const auto pontius = accuracy::load(kDir, "Pontius");
  const auto cols = accuracy::regressors(pontius);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(pontius.y.size(), 40u);
  EXPECT_EQ(cols[1][3], cols[0][3] * cols[0][3]);
  const auto longley = accuracy::load(kDir, "Longley");
  EXPECT_EQ(accuracy::regressors(longley).size(), 6u);
  EXPECT_EQ(longley.cert.size(), 7u);
  EXPECT_EQ(longley.difficulty, "higher");
}

TEST(StrdFiles, ModelsWithoutInterceptAndMissingFilesAreRefused) {
  EXPECT_THROW(accuracy::load(kDir, "NoInt1"), std::runtime_error);
  EXPECT_THROW(accuracy::load(kDir, "NoSuchSet"), std::runtime_error);
}

// ---------------------------------------------------------------- ceiling solver

// Wampler1, 3 and 4 are exact in float and their certified coefficients are
// exactly 1, with zero, large and very large residuals; the solver must
// return exactly 1 after rounding to double.
class ExactAnswer : public ::testing::TestWithParam<const char*> {};

TEST_P(ExactAnswer, FloatDataWithKnownSolution) {
  const auto ds = accuracy::load(kDir, GetParam());
  const auto fd = accuracy::to_float(ds);
  for (size_t i = 0; i < fd.y.size(); ++i) ASSERT_EQ(fd.y[i], ds.y[i]) << "y not exact in float";
  const auto fit = accuracy::solve_exact(fd);
  for (size_t k = 0; k < fit.coef.size(); ++k) EXPECT_EQ(fit.coef[k], 1.0) << "B" << k;
  EXPECT_NEAR(fit.r, std::sqrt(ds.cert_r2), 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Wampler, ExactAnswer, ::testing::Values("Wampler1", "Wampler3", "Wampler4"));

// A constructed problem: y = 2.375 + 0.5 x - 0.25 x^2 plus a residual
// 0.125 (x^3 - 7x), which on x = -3..3 is orthogonal to 1, x and x^2.
TEST(ExactSolver, ResidualOrthogonalToTheModelLeavesTheCoefficients) {
  std::vector<double> x1, x2, y;
  for (int i = -3; i <= 3; ++i) {
    const double x = i;
    x1.push_back(x);
    x2.push_back(x * x);
    y.push_back(2.375 + 0.5 * x - 0.25 * x * x + 0.125 * (x * x * x - 7 * x));
  }
  const auto fit = accuracy::solve_exact({x1, x2}, y);
  ASSERT_EQ(fit.coef.size(), 3u);
  EXPECT_EQ(fit.coef[0], 2.375);
  EXPECT_EQ(fit.coef[1], 0.5);
  EXPECT_EQ(fit.coef[2], -0.25);
  // RSS = 0.125^2 * 216 = 3.375.
  double ybar = 0;
  for (double v : y) ybar += v / 7;
  double tss = 0;
  for (double v : y) tss += (v - ybar) * (v - ybar);
  EXPECT_NEAR(fit.r, std::sqrt(1 - 3.375 / tss), 1e-15);
}

// From the double data (not rounded to float) the solver reproduces NIST's
// certified values as far as the double rounding of the decimal data allows:
// at least 13 digits everywhere, and 7.5 on Filip, whose regressors are
// singular to double precision.
TEST(ExactSolver, ReproducesEveryCertifiedValueFromDoubleData) {
  for (const auto& name : accuracy::strd_names()) {
    const auto ds = accuracy::load(kDir, name);
    const auto fit = accuracy::solve_exact(accuracy::regressors(ds), ds.y);
    const double need = name == "Filip" ? 7.5 : 13.0;
    for (size_t k = 0; k < ds.cert.size(); ++k) {
      const double rel = std::fabs(fit.coef[k] - ds.cert[k]) / std::fabs(ds.cert[k]);
      EXPECT_TRUE(rel == 0 || -std::log10(rel) >= need) << name << " B" << k << ": " << fit.coef[k];
    }
    EXPECT_NEAR(fit.r * fit.r, ds.cert_r2, name == "Filip" ? 1e-10 : 1e-14) << name;
    EXPECT_EQ(fit.refinements, 1) << name;
  }
}

TEST(ExactSolver, CorrelationConditionNumber) {
  const std::vector<double> a = {1, -1, 1, -1}, b = {1, 1, -1, -1};
  EXPECT_NEAR(accuracy::corr_condition({a, b}), 1.0, 1e-15);
  // Correlation rho = 1 / sqrt(1 + t^2) gives kappa = (1 + rho) / (1 - rho).
  const double t = 0.01;
  std::vector<double> c(4);
  for (int i = 0; i < 4; ++i) c[i] = a[i] + t * b[i];
  const double s = std::sqrt(1 + t * t);
  const double rho = 1 / s, one_minus_rho = t * t / (s * (s + 1));  // without cancellation
  EXPECT_NEAR(accuracy::corr_condition({a, c}) / ((1 + rho) / one_minus_rho), 1.0, 1e-14);
}

}  // namespace
