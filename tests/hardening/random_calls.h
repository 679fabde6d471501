// Seeded random calls of every kind: ordinary, degenerate (no case, no
// variable, one case, special float values) and out of contract.
#ifndef REGFIT_TESTS_HARDENING_RANDOM_CALLS_H
#define REGFIT_TESTS_HARDENING_RANDOM_CALLS_H

#include <climits>
#include <cstdint>
#include <vector>

#include "support.h"

namespace regfit_hardening {

struct Call {
  std::vector<int32_t> param;  // at least every word the call may read
  std::vector<float> data;     // (nvar+1)*ncase floats when that is positive
};

// Float bit patterns that arithmetic treats specially.
constexpr uint32_t SPECIAL_BITS[] = {0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u,
                                     0x7FC00000u, 0xFFA00001u, 0x00000001u, 0x807FFFFFu,
                                     0x7F7FFFFFu, 0x00800000u};

// max_cases bounds ncase for in-contract calls (one call in 40 goes up to
// four times as far).
inline Call random_call(regfit_test::Lcg& g, int32_t max_cases = 300) {
  Call c;
  int32_t nvar;
  const uint32_t rv = g.next() % 100;
  if (rv < 5) {
    const int32_t bad[] = {-1, -7, 20, 21, INT_MIN, INT_MAX};
    nvar = bad[g.next() % 6];
  } else if (rv < 12) {
    nvar = 0;
  } else {
    nvar = static_cast<int32_t>(1 + g.next() % 19);
  }
  int32_t ncase;
  const uint32_t rc = g.next() % 100;
  if (rc < 5) {
    const int32_t none[] = {0, -1, -30, INT_MIN};
    ncase = none[g.next() % 4];
  } else if (rc < 8) {
    const int32_t bad[] = {REGFIT_MAX_CASES + 1, INT_MAX};
    ncase = bad[g.next() % 2];
  } else if (rc < 12) {
    ncase = 1;
  } else {
    const int32_t top = rc < 14 ? 4 * max_cases : max_cases;
    ncase = static_cast<int32_t>(1 + g.next() % static_cast<uint32_t>(top));
  }
  const bool in_contract = nvar >= 0 && nvar <= 19 && ncase <= REGFIT_MAX_CASES;

  // Words that must not be read hold 1, so that reading one would select.
  c.param.assign(in_contract && ncase >= 1 ? 30 + static_cast<size_t>(ncase) : 30, 1);
  c.param[0] = nvar;
  c.param[1] = ncase;
  if (!in_contract) return c;

  const int32_t others[] = {0, 2, -1, 0};
  const bool all_vars = g.next() % 2 == 0;
  for (int32_t k = 1; k <= nvar; ++k)
    c.param[10 + k] = all_vars || g.next() % 4 ? 1 : others[g.next() % 4];
  const uint32_t case_mode = g.next() % 10;
  for (int32_t i = 0; i < ncase; ++i) {
    int32_t f = 1;
    if (case_mode == 0) f = others[g.next() % 4];                      // (almost) none
    else if (case_mode < 4 && g.next() % 6 == 0) f = others[g.next() % 4];  // some left out
    c.param[30 + i] = f;
  }
  if (ncase >= 1) {
    c.data.resize((static_cast<size_t>(nvar) + 1) * static_cast<size_t>(ncase));
    const bool specials = g.next() % 8 == 0;
    for (float& v : c.data) {
      v = g.value(-50.0, 150.0);
      if (specials && g.next() % 16 == 0)
        v = regfit_test::from_bits(SPECIAL_BITS[g.next() % (sizeof SPECIAL_BITS / 4)]);
    }
  }
  return c;
}

}  // namespace regfit_hardening

#endif
