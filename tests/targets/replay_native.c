/* Replays the golden vectors against the shared library this program is
 * linked to (the ARM64 build runs it under qemu-aarch64): every result word
 * must equal the recording.
 *
 *   regfit_replay VECTORS
 */
#include <stdio.h>

#include "regfit.h"
#include "vectors.h"

int main(int argc, char **argv) {
  struct rv_file file;
  struct rv_record rec;
  /* The result block is kept as raw 32-bit words and cast to float only for the call, so every
     word is carried by its bit pattern, NaN payloads and signed zeros included. */
  uint32_t result[REGFIT_RESULT_WORDS];
  uint32_t index = 0;
  unsigned bad = 0, bad_records = 0;
  int more;

  if (argc != 2) {
    fprintf(stderr, "usage: %s VECTORS\n", argv[0]);
    return 2;
  }
  if (rv_open(&file, argv[1]) != 0) return 1;
  /* rv_next gives 1 for each record read; any other value ends the loop, and a negative one is
     treated below as a failed read. */
  while ((more = rv_next(&file, &rec)) == 1) {
    unsigned diff;
    /* A record recorded with another block size cannot be replayed here, so the run stops at once
       instead of counting differences. */
    if (rec.nresult != REGFIT_RESULT_WORDS) {
      fprintf(stderr, "vector %u: %u result words, expected %d\n", (unsigned)index,
              (unsigned)rec.nresult, REGFIT_RESULT_WORDS);
      rv_close(&file);
      return 1;
    }
    /* Starting from the recorded before-image means words the call leaves alone still hold their
       recorded contents and are compared as well. */
    memcpy(result, rec.before, sizeof result);
    /* A record with no data words passes NULL, so the call gets no data block at all. */
    regfit((const int32_t *)rec.param, (float *)result,
           rec.ndata ? (const float *)rec.data : NULL);
    /* rv_compare gives the number of differing words in this record: bad sums words, bad_records
       counts records with at least one. */
    diff = rv_compare(&rec, result, index, "replay");
    bad += diff;
    bad_records += diff != 0;
    ++index;
  }
  rv_close(&file);
  /* A read error or a record count short of the file's own count fails the run before any verdict
     on the results. */
  if (more < 0 || index != file.count) {
    fprintf(stderr, "%s: cut short or miscounted (%u of %u records)\n", argv[1],
            (unsigned)index, (unsigned)file.count);
    return 1;
  }
  if (bad) {
    fprintf(stderr, "%u result words differ in %u of %u vectors; processor %s\n", bad,
            bad_records, (unsigned)index, rv_processor());
    return 1;
  }
  printf("%u vectors replayed: every result word identical\n", (unsigned)index);
  return 0;
}
