/* A host program in C: the typical call, and its whole result block. */
#include <stdio.h>
#include <string.h>

#include "regfit.h"

int main(void) {
  /* NCOL is the number of analysed columns: the dependent variable and the two selected ones. */
  enum { NVAR = 2, NCASE = 4, NCOL = NVAR + 1 };
  /* REGFIT_PARAM_WORDS(4) is 34: 30 fixed words, then one flag per case. */
  int32_t param[REGFIT_PARAM_WORDS(NCASE)];
  float data[REGFIT_DATA_WORDS(NVAR, NCASE)] = {
      1, 3, 2, 5, /* y  */
      1, 2, 3, 4, /* x1 */
      1, 0, 1, 0, /* x2 */
  };
  float result[REGFIT_RESULT_WORDS];
  int i, j;

  /* A flag selects only when it equals 1 exactly, so zeroing leaves every flag unset until set
     below. */
  memset(param, 0, sizeof param);
  param[REGFIT_NVAR] = NVAR;
  param[REGFIT_NCASE] = NCASE;
  param[REGFIT_VAR_FLAG(1)] = param[REGFIT_VAR_FLAG(2)] = 1;     /* both variables */
  for (i = 0; i < NCASE; ++i) param[REGFIT_CASE_FLAG(i)] = 1;   /* every case */
  /* The library leaves positions it does not write as they are, so zeroing keeps them defined. */
  for (i = 0; i < REGFIT_RESULT_WORDS; ++i) result[i] = 0.0f;

  regfit(param, result, data);

  printf("coefficients      %.9g %.9g\n", result[REGFIT_COEF(1)], result[REGFIT_COEF(2)]);
  printf("intercept         %.9g\n", result[REGFIT_INTERCEPT(NVAR)]);
  printf("std coefficients  %.9g %.9g\n", result[REGFIT_STD_COEF(1)],
         result[REGFIT_STD_COEF(2)]);
  printf("multiple R        %.9g\n", result[REGFIT_MULT_R]);
  printf("partial correlations\n");
  for (i = 0; i < NCOL; ++i) {
    /* With NCOL = 3, the pair (i, j) sits at 40 + 3i + j; (1, 2) is word 45. */
    for (j = 0; j < NCOL; ++j) printf(" %12.9g", result[REGFIT_PCORR(i, j, NCOL)]);
    printf("\n");
  }
  return 0;
}
