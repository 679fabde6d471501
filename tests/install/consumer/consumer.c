/* Calls the installed library once: intercept of y = 2x + 1. */
#include <stdio.h>

#include <regfit.h>

int main(void) {
  int32_t param[35] = {1, 5};
  float data[10] = {3, 5, 7, 9, 11, 1, 2, 3, 4, 5};
  float result[REGFIT_RESULT_WORDS];
  int i;
  param[11] = 1;
  for (i = 0; i < 5; ++i) param[30 + i] = 1;
  regfit(param, result, data);
  printf("slope %g intercept %g\n", result[0], result[1]);
  return !(result[0] == 2.0f && result[1] == 1.0f);
}
