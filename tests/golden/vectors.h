/*
 * Golden vectors: calls of regfit recorded by the native build, replayed by
 * the Windows harnesses, which must reproduce every result word bit for bit.
 *
 * FILE FORMAT (every field a little-endian uint32; floats as their bits)
 *
 *   header     "RGFV" (the bytes 52 47 46 56), format version (1),
 *              number of records, 0
 *   records    one after another:
 *                nparam   words in the parameter block
 *                ndata    words in the data block; 0: the call is made with
 *                         a null data pointer (it must read nothing)
 *                nresult  words in the result block (REGFIT_RESULT_WORDS)
 *                0
 *                param[nparam]     the parameter block, exactly as long as
 *                                  the call may read
 *                data[ndata]       the data block
 *                before[nresult]   the result block as passed in (sentinels)
 *                after[nresult]    the result block after the call
 *
 * Records are replayed in file order.  A call's results do not depend on
 * the calls before it, but the order is kept so that a replay meets the same
 * history as the recording.
 *
 * This header is C so that the harnesses (C, Linux i386 and Windows x64) and
 * the generator (C++) share it.
 */
#ifndef REGFIT_GOLDEN_VECTORS_H
#define REGFIT_GOLDEN_VECTORS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>
#endif

#define RV_MAGIC 0x56464752u /* "RGFV" read as a little-endian word */
#define RV_VERSION 1u

struct rv_record {
  uint32_t nparam, ndata, nresult;
  const uint32_t *param, *data, *before, *after;
};

struct rv_file {
  uint32_t *words; /* the whole file */
  size_t nwords;
  uint32_t count;  /* records */
  size_t next;     /* word offset of the next record */
};

static inline void rv_close(struct rv_file *f) {
  free(f->words);
  f->words = NULL;
}

/* Reads the whole file.  Returns 0, or -1 with a message on stderr.  The
 * harnesses run on little-endian machines only, so words are used as read. */
static inline int rv_open(struct rv_file *f, const char *path) {
  FILE *fp = fopen(path, "rb");
  long size;
  memset(f, 0, sizeof *f);
  if (!fp) {
    fprintf(stderr, "cannot open vector file %s\n", path);
    return -1;
  }
  if (fseek(fp, 0, SEEK_END) != 0 || (size = ftell(fp)) < 16 || size % 4 != 0 ||
      fseek(fp, 0, SEEK_SET) != 0) {
    fprintf(stderr, "%s: not a vector file\n", path);
    fclose(fp);
    return -1;
  }
  f->nwords = (size_t)size / 4;
  f->words = (uint32_t *)malloc((size_t)size);
  if (!f->words || fread(f->words, 4, f->nwords, fp) != f->nwords) {
    fprintf(stderr, "%s: read failed\n", path);
    fclose(fp);
    rv_close(f);
    return -1;
  }
  fclose(fp);
  if (f->words[0] != RV_MAGIC || f->words[1] != RV_VERSION) {
    fprintf(stderr, "%s: bad magic or version\n", path);
    rv_close(f);
    return -1;
  }
  f->count = f->words[2];
  f->next = 4;
  return 0;
}

/* The next record: 1, 0 at the end, -1 when the file is cut short. */
static inline int rv_next(struct rv_file *f, struct rv_record *r) {
  const uint32_t *w;
  size_t need;
  if (f->next == f->nwords) return 0;
  if (f->nwords - f->next < 4) return -1;
  w = f->words + f->next;
  r->nparam = w[0];
  r->ndata = w[1];
  r->nresult = w[2];
  need = 4 + (size_t)r->nparam + r->ndata + 2 * (size_t)r->nresult;
  if (f->nwords - f->next < need) return -1;
  r->param = w + 4;
  r->data = r->param + r->nparam;
  r->before = r->data + r->ndata;
  r->after = r->before + r->nresult;
  f->next += need;
  return 1;
}

/* Copies a record into the blocks a replay passes: its parameter and data
 * blocks (data is NULL when the record has none) and the result block as it
 * was before the call. */
static inline void rv_stage(const struct rv_record *r, uint32_t *param, uint32_t *data,
                            uint32_t *result) {
  memcpy(param, r->param, 4 * (size_t)r->nparam);
  if (data) memcpy(data, r->data, 4 * (size_t)r->ndata);
  memcpy(result, r->before, 4 * (size_t)r->nresult);
}

/* True when a replayed call left its parameter and data blocks as recorded. */
static inline int rv_inputs_intact(const struct rv_record *r, const uint32_t *param,
                                   const uint32_t *data) {
  return memcmp(param, r->param, 4 * (size_t)r->nparam) == 0 &&
         (!data || memcmp(data, r->data, 4 * (size_t)r->ndata) == 0);
}

/* The distance in float ulps between two result words that are not NaN:
 * the number of floats from one to the other (+0 and -0 one apart).  NaN
 * words: UINT32_MAX. */
static inline uint32_t rv_ulps(uint32_t a, uint32_t b) {
  int64_t x, y;
  if ((a & 0x7FFFFFFFu) > 0x7F800000u || (b & 0x7FFFFFFFu) > 0x7F800000u) return UINT32_MAX;
  x = a & 0x80000000u ? -(int64_t)(a & 0x7FFFFFFFu) - 1 : (int64_t)a;
  y = b & 0x80000000u ? -(int64_t)(b & 0x7FFFFFFFu) - 1 : (int64_t)b;
  return (uint32_t)(x > y ? x - y : y - x);
}

/* What a replay has found so far: the differing words and vectors, and the
 * largest distance in ulps. */
struct rv_tally {
  unsigned words, vectors, printed;
  uint32_t largest_ulps;
};

/* The lines a replay prints at most: enough for every differing word of a
 * near miss; beyond them a broken build only counts. */
#define RV_PRINT_LIMIT 10000u

/* Compares a replayed result block with the recording and prints each
 * differing word in hex with its distance in ulps (up to RV_PRINT_LIMIT
 * lines in all, counted in t, which may be NULL).  Returns the number of
 * differences. */
static inline unsigned rv_compare_tally(const struct rv_record *r, const uint32_t *got,
                                        uint32_t index, const char *where, struct rv_tally *t) {
  static struct rv_tally none;
  unsigned bad = 0;
  uint32_t i;
  if (!t) t = &none;
  for (i = 0; i < r->nresult; ++i) {
    const uint32_t ulps = rv_ulps(got[i], r->after[i]);
    char dist[16];
    if (got[i] == r->after[i]) continue;
    if (ulps == UINT32_MAX) snprintf(dist, sizeof dist, "NaN");
    else snprintf(dist, sizeof dist, "%u ulps", (unsigned)ulps);
    if (t->printed < RV_PRINT_LIMIT)
      fprintf(stderr, "%s: vector %u (nvar=%d ncase=%d) word %u: got 0x%08X, want 0x%08X, %s\n",
              where, (unsigned)index, (int)r->param[0], r->nparam > 1 ? (int)r->param[1] : 0,
              (unsigned)i, (unsigned)got[i], (unsigned)r->after[i], dist);
    else if (t->printed == RV_PRINT_LIMIT)
      fprintf(stderr, "%s: (more differing words: counted, not printed)\n", where);
    ++t->printed;
    if (ulps > t->largest_ulps) t->largest_ulps = ulps;
    ++bad;
  }
  t->words += bad;
  t->vectors += bad != 0;
  return bad;
}

static inline unsigned rv_compare(const struct rv_record *r, const uint32_t *got, uint32_t index,
                                  const char *where) {
  return rv_compare_tally(r, got, index, where, NULL);
}

/* The processor a replay runs on, for its reports: the cpuid vendor, family,
 * model and stepping and the brand string ("unknown" elsewhere). */
static inline const char *rv_processor(void) {
  static char text[160];
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  unsigned a, b, c, d, base, family, model, k;
  uint32_t w[12];
  char vendor[13], brand[49];
  __cpuid(0, a, b, c, d);
  memcpy(vendor, &b, 4);
  memcpy(vendor + 4, &d, 4);
  memcpy(vendor + 8, &c, 4);
  vendor[12] = 0;
  __cpuid(1, a, b, c, d);
  base = (a >> 8) & 15;
  family = base == 15 ? base + ((a >> 20) & 255) : base;
  model = ((a >> 4) & 15) | (base == 6 || base == 15 ? ((a >> 16) & 15) << 4 : 0);
  snprintf(text, sizeof text, "%s family %u model %u stepping %u", vendor, family, model, a & 15);
  __cpuid(0x80000000u, a, b, c, d);
  if (a >= 0x80000004u) {
    for (k = 0; k < 3; ++k) __cpuid(0x80000002u + k, w[4 * k], w[4 * k + 1], w[4 * k + 2], w[4 * k + 3]);
    memcpy(brand, w, 48);
    brand[48] = 0;
    for (k = 48; k > 0 && (brand[k - 1] == ' ' || brand[k - 1] == 0); --k) brand[k - 1] = 0;
    snprintf(text + strlen(text), sizeof text - strlen(text), ", %s", brand);
  }
#else
  snprintf(text, sizeof text, "unknown");
#endif
  return text;
}

#endif
