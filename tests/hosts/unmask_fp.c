/* Preloaded into a host example: unmasks invalid, division by zero and
 * overflow before main, as Pascal programs do by default, so that a
 * degenerate call the host does not mask traps (SIGFPE). */
#define _GNU_SOURCE
#include <fenv.h>

__attribute__((constructor)) static void unmask_fp(void) {
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}
