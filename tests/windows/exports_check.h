/*
 * The export table of a loaded DLL against its .def file, and its version
 * resource against the project version.  Shared by both Windows harnesses.
 *
 * .def syntax understood (what src/boundary/regfit-win*.def use):
 *   ; comment to the end of the line
 *   LIBRARY name.dll
 *   EXPORTS
 *       name [= internal] @ordinal
 */
#ifndef REGFIT_EXPORTS_CHECK_H
#define REGFIT_EXPORTS_CHECK_H

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pe_image.h"

/* One parsed .def file; library stays empty and count zero until def_read fills them. */
struct def_file {
  char library[64];
  unsigned count;
  struct pe_export e[PE_MAX_EXPORTS]; /* name and ordinal; rva unused */
};

/* Fills d from a .def file and returns 0, or -1 with a message on stderr; d is zeroed first, so on
   failure it holds only what was read before the error. */
static inline int def_read(const char *path, struct def_file *d) {
  FILE *f = fopen(path, "r");
  char line[256];
  int in_exports = 0, lineno = 0;
  memset(d, 0, sizeof *d);
  if (!f) {
    fprintf(stderr, "cannot open %s\n", path);
    return -1;
  }
  while (fgets(line, sizeof line, f)) {
    char *tok[8], *p, *semi = strchr(line, ';');
    int n = 0, i;
    ++lineno;
    /* Cuts the comment off before tokenizing, so a ';' inside a token also ends the line. */
    if (semi) *semi = 0;
    /* '=' is a delimiter, so "name = internal @2" gives the tokens name, internal and @2; the
       internal name is never used, and tokens past the eighth are dropped. */
    for (p = strtok(line, " \t\r\n="); p && n < 8; p = strtok(NULL, " \t\r\n=")) tok[n++] = p;
    if (n == 0) continue;
    if (strcmp(tok[0], "LIBRARY") == 0 && n == 2) {
      snprintf(d->library, sizeof d->library, "%s", tok[1]);
      in_exports = 0;
    } else if (strcmp(tok[0], "EXPORTS") == 0 && n == 1) {
      in_exports = 1;
    } else if (in_exports && d->count < PE_MAX_EXPORTS) {
      struct pe_export *e = &d->e[d->count++];
      snprintf(e->name, sizeof e->name, "%s", tok[0]);
      /* The last token of the form @digits sets the ordinal; a token such as name@12 does not
         start with '@' and is skipped. */
      for (i = 1; i < n; ++i)
        if (tok[i][0] == '@' && isdigit((unsigned char)tok[i][1]))
          e->ordinal = (uint32_t)strtoul(tok[i] + 1, NULL, 10);
      /* An ordinal of 0 counts as absent, so "@0" is rejected like a missing ordinal. */
      if (!e->ordinal) {
        fprintf(stderr, "%s:%d: export %s has no ordinal\n", path, lineno, e->name);
        fclose(f);
        return -1;
      }
    } else {
      fprintf(stderr, "%s:%d: not understood\n", path, lineno);
      fclose(f);
      return -1;
    }
  }
  fclose(f);
  /* An EXPORTS section with no entries fails here even though every line parsed. */
  if (!d->library[0] || d->count == 0) {
    fprintf(stderr, "%s: no LIBRARY or no EXPORTS\n", path);
    return -1;
  }
  return 0;
}

/* Exactly the exports of the .def (name and ordinal), all at one address.
 * Returns that RVA, or 0 with messages on stderr. */
static inline uint32_t check_exports(const uint8_t *base, const struct pe_headers *h,
                                     const char *def_path) {
  struct def_file d;
  struct pe_exports x;
  char err[128];
  unsigned i, j, bad = 0;
  uint32_t rva;
  /* Each mismatch below only raises bad, so one run reports every difference before returning 0. */
  if (def_read(def_path, &d) != 0) return 0;
  if (pe_read_exports(base, h, &x, err, sizeof err) != 0) {
    fprintf(stderr, "exports: %s\n", err);
    return 0;
  }
  if (strcmp(x.dll_name, d.library) != 0) {
    fprintf(stderr, "exports: DLL name %s, .def says %s\n", x.dll_name, d.library);
    ++bad;
  }
  if (x.count != d.count) {
    fprintf(stderr, "exports: %u in the DLL, %u in %s\n", x.count, d.count, def_path);
    ++bad;
  }
  /* A .def entry matches only a DLL export with both the same name and the same ordinal. */
  for (i = 0; i < d.count; ++i) {
    for (j = 0; j < x.count; ++j)
      if (strcmp(x.e[j].name, d.e[i].name) == 0 && x.e[j].ordinal == d.e[i].ordinal) break;
    if (j == x.count) {
      fprintf(stderr, "exports: %s @%u missing\n", d.e[i].name, (unsigned)d.e[i].ordinal);
      ++bad;
    }
  }
  /* Every export must sit at the first export's RVA, so the names and ordinals all lead to one
     entry. */
  rva = x.count ? x.e[0].rva : 0;
  for (j = 0; j < x.count; ++j) {
    printf("  export @%u %-12s at RVA 0x%08X\n", (unsigned)x.e[j].ordinal,
           x.e[j].name[0] ? x.e[j].name : "(no name)", (unsigned)x.e[j].rva);
    if (x.e[j].rva != rva) {
      fprintf(stderr, "exports: @%u is not at the entry of @%u\n", (unsigned)x.e[j].ordinal,
              (unsigned)x.e[0].ordinal);
      ++bad;
    }
  }
  return bad ? 0 : rva;
}

/* File version a.b.c.0 and the strings that Explorer shows.  0 when right. */
static inline int check_version(const uint8_t *base, const struct pe_headers *h,
                                const char *version) {
  uint32_t size;
  unsigned v[4], want[4] = {0, 0, 0, 0};
  char got[128];
  const char *keys[] = {"FileDescription", "ProductName", "FileVersion", "OriginalFilename"};
  const uint8_t *res = pe_version_resource(base, h, &size);
  int bad = 0;
  size_t i;
  if (!res) {
    fprintf(stderr, "version: no version resource\n");
    return -1;
  }
  sscanf(version, "%u.%u.%u", &want[0], &want[1], &want[2]);
  if (pe_file_version(res, size, v) != 0 || memcmp(v, want, sizeof v) != 0) {
    fprintf(stderr, "version: file version is not %s.0\n", version);
    ++bad;
  }
  printf("  file version %u.%u.%u.%u\n", v[0], v[1], v[2], v[3]);
  for (i = 0; i < sizeof keys / sizeof *keys; ++i) {
    /* Each key must be present and non-empty. */
    if (pe_version_string(res, size, keys[i], got, sizeof got) != 0 || !got[0]) {
      fprintf(stderr, "version: no %s\n", keys[i]);
      ++bad;
      continue;
    }
    printf("  %-16s %s\n", keys[i], got);
  }
  if (pe_version_string(res, size, "ProductName", got, sizeof got) == 0 &&
      strcmp(got, "regfit") != 0) {
    fprintf(stderr, "version: product name %s\n", got);
    ++bad;
  }
  if (pe_version_string(res, size, "FileVersion", got, sizeof got) == 0 &&
      strcmp(got, version) != 0) {
    fprintf(stderr, "version: FileVersion string %s, want %s\n", got, version);
    ++bad;
  }
  return bad ? -1 : 0;
}

#endif
