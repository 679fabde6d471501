#include "boundary/boundary.h"
#include "regfit.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace regfit_internal {

namespace {
// Cases c0 .. c0 + count - 1, all selected, into rows row0 .. of xmat:
// a straight transposition, four columns by four cases at a time where it
// can.  Only moves bits: no value is converted.
void copy_all_cases(const float* const* runs, int32_t ncol, int32_t c0, int32_t count,
                    int32_t row0) {
  int32_t col = 0;
#if defined(__SSE2__)
  for (; col + 4 <= ncol; col += 4) {
    const float* r0 = runs[col] + c0;
    const float* r1 = runs[col + 1] + c0;
    const float* r2 = runs[col + 2] + c0;
    const float* r3 = runs[col + 3] + c0;
    int32_t c = 0;
    for (; c + 4 <= count; c += 4) {
      __m128 a = _mm_loadu_ps(r0 + c), b = _mm_loadu_ps(r1 + c);
      __m128 d = _mm_loadu_ps(r2 + c), e = _mm_loadu_ps(r3 + c);
      _MM_TRANSPOSE4_PS(a, b, d, e);  // now one case per vector
      _mm_storeu_ps(&xmat[row0 + c][col], a);
      _mm_storeu_ps(&xmat[row0 + c + 1][col], b);
      _mm_storeu_ps(&xmat[row0 + c + 2][col], d);
      _mm_storeu_ps(&xmat[row0 + c + 3][col], e);
    }
    for (; c < count; ++c) {
      xmat[row0 + c][col] = r0[c];
      xmat[row0 + c][col + 1] = r1[c];
      xmat[row0 + c][col + 2] = r2[c];
      xmat[row0 + c][col + 3] = r3[c];
    }
  }
#endif
  for (; col < ncol; ++col) {
    const float* run = runs[col] + c0;
    for (int32_t c = 0; c < count; ++c) xmat[row0 + c][col] = run[c];
  }
}

}  // namespace

bool call_in_contract(const int32_t* param) {
  const int32_t nvar = param[REGFIT_NVAR];
  const int32_t ncase = param[REGFIT_NCASE];
  return nvar >= 0 && nvar <= MAX_VARS && ncase <= MAX_CASES;
}

Counts select_data(const int32_t* param, const float* data) {
  return select_data(param, data, nullptr);
}

Counts select_data(const int32_t* param, const float* data, const RowSink* sink) {
  const int32_t nvar = param[REGFIT_NVAR];
  const int32_t ncase = param[REGFIT_NCASE];
  Counts n{0, 1, 0};

  use_var[0] = 1;  // the dependent variable has no flag and always takes part
  for (int32_t k = 1; k <= nvar; ++k) {
    use_var[k] = param[REGFIT_VAR_FLAG(k)];
    if (use_var[k] == 1) ++n.nsel;
  }
  n.ncol = n.nsel + 1;

  for (int32_t c = 0; c < ncase; ++c) {
    use_case[c] = param[REGFIT_CASE_FLAG(c)];
    if (use_case[c] == 1) ++n.nobs;
  }

  // Column by column, in the order of the runs; each element is the caller's
  // float copied unchanged.  Runs and cases left out are never read.
  // With no case there is nothing to read (and ncase may be any negative
  // number, so no run offset is formed).
  if (sink) sink->begin(sink->context, n);
  if (ncase < 1) return n;
  const float* runs[MAX_COLS];
  int32_t ncol = 0;
  for (int32_t s = 0; s <= nvar; ++s)
    if (use_var[s] == 1) runs[ncol++] = data + s * ncase;  // at most 19 * MAX_CASES

  // Block by block of cases, so that the rows being filled stay in the
  // first level cache while every column visits them.
  constexpr int32_t CASE_BLOCK = 256;
  int32_t row0 = 0;
  for (int32_t c0 = 0; c0 < ncase; c0 += CASE_BLOCK) {
    const int32_t c1 = ncase - c0 < CASE_BLOCK ? ncase : c0 + CASE_BLOCK;
    bool all = true;
    for (int32_t c = c0; c < c1; ++c) all &= use_case[c] == 1;
    int32_t row = row0;
    if (all) {
      copy_all_cases(runs, ncol, c0, c1 - c0, row0);
      row = row0 + (c1 - c0);
    } else {
      for (int32_t col = 0; col < ncol; ++col) {
        const float* run = runs[col];
        row = row0;
        for (int32_t c = c0; c < c1; ++c) {
          if (use_case[c] == 1) xmat[row++][col] = run[c];
        }
      }
    }
    if (sink && row > row0) sink->rows(sink->context, row0, row);
    row0 = row;
  }
  return n;
}

}  // namespace regfit_internal
