/* A host program in C: the typical call, and its whole result block. */
#include <stdio.h>
#include <string.h>

#include "regfit.h"

int main(void) {
  enum { NVAR = 2, NCASE = 4 };
  int32_t param[30 + NCASE];
  float data[(NVAR + 1) * NCASE] = {
      1, 3, 2, 5, /* y  */
      1, 2, 3, 4, /* x1 */
      1, 0, 1, 0, /* x2 */
  };
  float result[REGFIT_RESULT_WORDS];
  int i;

  memset(param, 0, sizeof param);
  param[0] = NVAR;
  param[1] = NCASE;
  param[11] = param[12] = 1;                          /* both variables */
  for (i = 0; i < NCASE; ++i) param[30 + i] = 1;     /* every case */
  for (i = 0; i < REGFIT_RESULT_WORDS; ++i) result[i] = 0.0f;

  regfit(param, result, data);

  printf("coefficients      %.9g %.9g\n", result[0], result[1]);
  printf("intercept         %.9g\n", result[2]);
  printf("std coefficients  %.9g %.9g\n", result[20], result[21]);
  printf("multiple R        %.9g\n", result[39]);
  printf("partial correlations\n");
  for (i = 0; i < 3; ++i)
    printf("  %12.9g %12.9g %12.9g\n", result[40 + 3 * i], result[41 + 3 * i],
           result[42 + 3 * i]);
  return 0;
}
