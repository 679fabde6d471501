/*
 * regfit.h -- one multiple linear regression per call.
 *
 *   void regfit(const int32_t *param, float *result, const float *data);
 *
 * A call reads a parameter block of int32 words and a data block of floats,
 * runs the whole analysis in IEEE double precision and writes the results,
 * rounded to float, at fixed positions of the result block.  Every build
 * (Linux x86-64 and ARM64, 32-bit and 64-bit Windows, WebAssembly) gives the
 * same result bits.
 *
 * PARAMETER BLOCK (int32, read only)
 *   word 0            nvar   candidate independent variables, 0..19
 *   word 1            ncase  cases in the data block, any int32; 0 or less
 *                            means "no case"
 *   words 2..10       not read
 *   words 11..29      variable flags: word 10+k belongs to variable k (1..nvar);
 *                     only words 11..10+nvar are read
 *   words 30..29+ncase  case flags: word 30+c belongs to case c (0..ncase-1);
 *                     they start at word 30 whatever nvar is
 *   A flag selects its variable or case only when it equals 1 exactly.
 *   The case flags are read where they are, during the call.
 *   Length: REGFIT_PARAM_WORDS(ncase) (30+ncase words, 30 when ncase <= 0)
 *   always suffices.
 *
 * DATA BLOCK (float, read only)
 *   nvar+1 runs of ncase values: run 0 is the dependent variable, run k the
 *   candidate variable k.  Value of variable s for case c: data[s*ncase + c].
 *   Only the values of selected variables for selected cases are read.
 *
 * RESULT BLOCK (float, write only; never read)
 *   With nsel selected independent variables and ncol = nsel + 1:
 *   0 .. nsel-1          coefficient of the k-th selected variable at k-1
 *   nsel                 intercept
 *   20 .. 19+nsel        standardized coefficient of the k-th selected
 *                        variable at 19+k
 *   39                   multiple correlation coefficient R
 *   40 .. 39+ncol*ncol   partial correlations among all ncol analysed
 *                        columns (dependent variable first); position
 *                        40 + v*ncol + j holds the pair (v, j); the diagonal
 *                        is -1, except where the correlation matrix is
 *                        singular (an exact fit, a constant column): there
 *                        it is what the arithmetic gives (+1, -1 or NaN)
 *   Every other position keeps what the caller put there.  The caller must
 *   provide at least 40 + ncol*ncol floats; REGFIT_RESULT_WORDS (440) serve
 *   every call.
 *
 * DEGENERATE INPUT is not reported: it shows as infinities or NaN in the
 * results.  Every NaN written is the quiet NaN with bit pattern 0x7FC00000.
 *
 * HOW MANY CASES: every ncase up to 2147483647 (INT32_MAX) is served; the
 * library's memory does not grow with it.  The block-length macros below
 * give int64_t counts, exact for every ncase.  A 32-bit process can pass
 * only what its address space holds: the parameter block takes 4 bytes a
 * case and the data block 4 * (nvar + 1), so with 19 candidate variables 84
 * bytes a case, under 51 million cases in 4 GiB (about 25 million in the
 * 2 GiB of a 32-bit Windows process without large-address awareness; a
 * WebAssembly module has at most 4 GiB).  64-bit processes can pass every
 * count.  A call reads each selected value once per pass (twice in all),
 * in case order.
 *
 * OUT-OF-CONTRACT CALLS: when nvar < 0 or nvar > 19 (whatever ncase is)
 * the call reads only words 0 and 1 of param, reads nothing of data, writes
 * the NaN 0x7FC00000 into result words 0, 39 and 40 and nothing else, and
 * returns.  The result block must then hold at least 41 floats.
 *
 * ONE CALL AT A TIME: all calls share one set of static work areas.  A call
 * that starts while a call on another thread is in progress does not wait
 * and does not touch the work areas: it is rejected exactly like an
 * out-of-contract call (NaN 0x7FC00000 in result words 0, 39 and 40, nothing
 * else written), and the call in progress completes with its normal bits.
 * A host that calls from several threads therefore gets either correct
 * results or a visible rejection; to get results from every call it
 * serialises the calls itself.  A call abandoned half-way (a host that
 * catches a floating-point trap raised inside the library and goes on)
 * still holds the work areas: the next call on the same thread takes them
 * over and runs normally, but calls on other threads are rejected until a
 * call on the abandoning thread has completed.  A call made from a signal
 * or exception handler that interrupted a call on the same thread takes
 * over as well; the interrupted call must then not be resumed.  Nothing is
 * allocated during a call.
 *
 * FLOATING-POINT ENVIRONMENT: the library neither reads nor changes it; all
 * its double arithmetic, not only the final rounding to float, runs in the
 * caller's environment, which must be:
 *   - exceptions masked (invalid, divide-by-zero, overflow, underflow,
 *     inexact) for the whole call.  Degenerate calls (an exact fit, a
 *     constant column, no case, an infinity in the data) divide by zero and
 *     take square roots of negatives; with those exceptions unmasked they
 *     trap inside the library (see ONE CALL AT A TIME for a call abandoned
 *     that way).  Delphi and Free Pascal unmask them by default: mask them
 *     around the call and restore them after it.
 *   - rounding to nearest (every host's default).  The bit-exact promise
 *     holds only there; another rounding mode gives other bits, still the
 *     same on every build and every run.
 *   - subnormals honoured: denormals-are-zero and flush-to-zero off (code
 *     built with fast-math options sets them).  Only denormals-are-zero
 *     changes results; docs/reference.md, "Floating-point environment",
 *     says what each does.
 *
 * OVERLAPPING BLOCKS: the result block may overlap the parameter or the
 * data block.  A call reads every input word it uses before it writes the
 * first result word, so the results are those of separate blocks.
 */
#ifndef REGFIT_H
#define REGFIT_H

#include <stdint.h>

/* Calling convention: stdcall on 32-bit x86 Windows, the platform default
 * elsewhere.  It sits between the return type and the name. */
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define REGFIT_CALL __stdcall
#else
#define REGFIT_CALL
#endif

/* Export marker.  Windows builds take their export table from a .def file,
 * so the marker is only needed for ELF visibility. */
#if defined(_WIN32)
#define REGFIT_API
#elif defined(__GNUC__)
#define REGFIT_API __attribute__((visibility("default")))
#else
#define REGFIT_API
#endif

/* Version of this header and of the library it came with.  The build fails
 * when these disagree with the project version, so a program that copies
 * this file alone still knows which release it was written against. */
#define REGFIT_VERSION_MAJOR 1
#define REGFIT_VERSION_MINOR 1
#define REGFIT_VERSION_PATCH 0
#define REGFIT_VERSION_STRING "1.1.0"

#define REGFIT_MAX_COLS 20        /* dependent variable + 19 independents */
#define REGFIT_MAX_VARS 19        /* largest nvar */
/* The largest ncase of releases before 1.1.0, which rejected more cases.
 * No longer a limit (see HOW MANY CASES); kept so that callers that name
 * it still build. */
#define REGFIT_MAX_CASES 65536

/* Where each word lives.  Variables and columns count from 1 (0 is the
 * dependent variable), cases from 0, as in the layout above.  Positions
 * that grow with the cases are int64_t, exact for every count (an int
 * would overflow from about 107 million cases on). */

/* Parameter block (int32). */
#define REGFIT_NVAR 0                       /* word holding nvar */
#define REGFIT_NCASE 1                      /* word holding ncase */
#define REGFIT_VAR_FLAG(k) (10 + (k))       /* flag of candidate variable k, 1..19 */
#define REGFIT_CASE_FLAG(c) ((int64_t)(c) + 30) /* flag of case c, 0..ncase-1 */

/* Data block (float): value of variable s (0 = dependent) for case c. */
#define REGFIT_DATA(s, c, ncase) ((int64_t)(s) * (int64_t)(ncase) + (int64_t)(c))

/* Result block (float), for the k-th selected independent variable
 * (analysis column k, 1..nsel) and the analysis columns v, j (0..ncol-1). */
#define REGFIT_COEF(k) ((k) - 1)            /* its coefficient */
#define REGFIT_INTERCEPT(nsel) (nsel)       /* the intercept */
#define REGFIT_STD_COEF(k) (19 + (k))       /* its standardized coefficient */
#define REGFIT_MULT_R 39                    /* multiple correlation R */
#define REGFIT_PCORR(v, j, ncol) (40 + (v) * (ncol) + (j)) /* partial corr. */

/* Block lengths a caller must provide, in words.  Each is enough for every
 * call with those counts (the library may read or write less):
 *   param   REGFIT_PARAM_WORDS(ncase)        int32 words (int64_t count)
 *   data    REGFIT_DATA_WORDS(nvar, ncase)   floats (int64_t count; none
 *                                            when ncase <= 0)
 *   result  REGFIT_RESULT_WORDS_FOR(ncol)    floats, ncol = nsel + 1;
 *           REGFIT_RESULT_WORDS serves every call, rejected ones included. */
#define REGFIT_PARAM_WORDS(ncase) ((ncase) >= 1 ? (int64_t)(ncase) + 30 : (int64_t)30)
#define REGFIT_DATA_WORDS(nvar, ncase) \
  ((ncase) >= 1 && (nvar) >= 0 ? ((int64_t)(nvar) + 1) * (int64_t)(ncase) : (int64_t)0)
#define REGFIT_RESULT_WORDS_FOR(ncol) (40 + (ncol) * (ncol))
#define REGFIT_RESULT_WORDS 440             /* REGFIT_RESULT_WORDS_FOR(20) */

#ifdef __cplusplus
extern "C" {
#endif

REGFIT_API void REGFIT_CALL regfit(const int32_t *param, float *result,
                                   const float *data);

#ifdef __cplusplus
}
#endif

#endif /* REGFIT_H */
