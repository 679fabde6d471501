/* Calls the installed library once: intercept of y = 2x + 1. */
#include <stdio.h>

#include <regfit.h>

/* The first five floats are y and the next five x, so the points (1, 3) to (5, 11) lie exactly on
   y = 2x + 1. */
int main(void) {
  int32_t param[REGFIT_PARAM_WORDS(5)] = {0};
  float data[10] = {3, 5, 7, 9, 11, 1, 2, 3, 4, 5};
  float result[REGFIT_RESULT_WORDS];
  int i;
  param[REGFIT_NVAR] = 1;
  param[REGFIT_NCASE] = 5;
  param[REGFIT_VAR_FLAG(1)] = 1;
  for (i = 0; i < 5; ++i) param[REGFIT_CASE_FLAG(i)] = 1;
  regfit(param, result, data);
  printf("slope %g intercept %g\n", result[REGFIT_COEF(1)], result[REGFIT_INTERCEPT(1)]);
  /* The exit status is 0 only when both values come out exactly. */
  return !(result[REGFIT_COEF(1)] == 2.0f && result[REGFIT_INTERCEPT(1)] == 1.0f);
}
