/*
 * Reading a mapped PE image (PE32 or PE32+): headers, the export directory
 * and the version resource.  The image is laid out as the Windows loader lays
 * it out (every RVA is an offset from base), so the same code serves the
 * Linux-side loader of the 32-bit harness and a module that Windows (Wine)
 * loaded for the 64-bit harness.  Offsets are those of the PE/COFF format;
 * no Windows header is needed.
 */
#ifndef REGFIT_PE_IMAGE_H
#define REGFIT_PE_IMAGE_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define PE_DIR_EXPORT 0
#define PE_DIR_IMPORT 1
#define PE_DIR_RESOURCE 2
#define PE_DIR_BASERELOC 5
#define PE_DIR_TLS 9
#define PE_DIR_DELAY_IMPORT 13

static inline uint16_t pe_u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
static inline uint32_t pe_u32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Headers of an image (or of a file: the headers sit at the same offsets). */
struct pe_headers {
  const uint8_t *file_header;     /* COFF file header, after "PE\0\0" */
  const uint8_t *optional_header; /* PE32 or PE32+ optional header */
  const uint8_t *sections;        /* section table, 40 bytes an entry */
  uint16_t machine, nsections, characteristics, magic;
  uint32_t entry_rva, size_of_image, size_of_headers, ndirs;
  uint64_t image_base;
};

/* Returns 0, or -1 with a reason in err. */
static inline int pe_parse_headers(const uint8_t *base, size_t size, struct pe_headers *h,
                                   char *err, size_t errlen) {
  uint32_t lfanew;
  uint16_t opt_size;
  if (size < 0x40 || base[0] != 'M' || base[1] != 'Z') {
    snprintf(err, errlen, "no MZ header");
    return -1;
  }
  lfanew = pe_u32(base + 0x3C);
  if (lfanew > size - 24 || memcmp(base + lfanew, "PE\0\0", 4) != 0) {
    snprintf(err, errlen, "no PE signature");
    return -1;
  }
  h->file_header = base + lfanew + 4;
  h->machine = pe_u16(h->file_header);
  h->nsections = pe_u16(h->file_header + 2);
  opt_size = pe_u16(h->file_header + 16);
  h->characteristics = pe_u16(h->file_header + 18);
  h->optional_header = h->file_header + 20;
  h->sections = h->optional_header + opt_size;
  if ((size_t)(h->sections - base) + 40u * h->nsections > size) {
    snprintf(err, errlen, "headers cut short");
    return -1;
  }
  h->magic = pe_u16(h->optional_header);
  h->entry_rva = pe_u32(h->optional_header + 16);
  h->size_of_image = pe_u32(h->optional_header + 56);
  h->size_of_headers = pe_u32(h->optional_header + 60);
  if (h->magic == 0x10B) { /* PE32 */
    h->image_base = pe_u32(h->optional_header + 28);
    h->ndirs = pe_u32(h->optional_header + 92);
  } else if (h->magic == 0x20B) { /* PE32+ */
    h->image_base = pe_u32(h->optional_header + 24) |
                    (uint64_t)pe_u32(h->optional_header + 28) << 32;
    h->ndirs = pe_u32(h->optional_header + 108);
  } else {
    snprintf(err, errlen, "unknown optional header magic 0x%X", h->magic);
    return -1;
  }
  return 0;
}

/* Data directory i: its RVA and size (0, 0 when absent). */
static inline void pe_directory(const struct pe_headers *h, unsigned i, uint32_t *rva,
                                uint32_t *size) {
  const uint8_t *dirs = h->optional_header + (h->magic == 0x10B ? 96 : 112);
  *rva = *size = 0;
  if (i < h->ndirs) {
    *rva = pe_u32(dirs + 8 * i);
    *size = pe_u32(dirs + 8 * i + 4);
  }
}

/* ------------------------------------------------------------ exports */
#define PE_MAX_EXPORTS 16

struct pe_export {
  char name[64]; /* empty: exported by ordinal only */
  uint32_t ordinal;
  uint32_t rva;
};

struct pe_exports {
  char dll_name[64];
  unsigned count;
  struct pe_export e[PE_MAX_EXPORTS];
};

/* Every entry of the export address table, with its name if it has one. */
static inline int pe_read_exports(const uint8_t *base, const struct pe_headers *h,
                                  struct pe_exports *x, char *err, size_t errlen) {
  uint32_t rva, size, nfunc, nnames, ordinal_base, i, j;
  const uint8_t *dir, *funcs, *names, *ords;
  memset(x, 0, sizeof *x);
  pe_directory(h, PE_DIR_EXPORT, &rva, &size);
  if (!rva) {
    snprintf(err, errlen, "no export directory");
    return -1;
  }
  dir = base + rva;
  snprintf(x->dll_name, sizeof x->dll_name, "%s", (const char *)(base + pe_u32(dir + 12)));
  ordinal_base = pe_u32(dir + 16);
  nfunc = pe_u32(dir + 20);
  nnames = pe_u32(dir + 24);
  funcs = base + pe_u32(dir + 28);
  names = base + pe_u32(dir + 32);
  ords = base + pe_u32(dir + 36);
  if (nfunc > PE_MAX_EXPORTS) {
    snprintf(err, errlen, "%u exports: more than this check expects", (unsigned)nfunc);
    return -1;
  }
  for (i = 0; i < nfunc; ++i) {
    struct pe_export *e = &x->e[x->count];
    e->rva = pe_u32(funcs + 4 * i);
    if (!e->rva) continue; /* unused slot */
    e->ordinal = ordinal_base + i;
    for (j = 0; j < nnames; ++j)
      if (pe_u16(ords + 2 * j) == i) {
        if (e->name[0]) {
          snprintf(err, errlen, "ordinal %u exported under two names", (unsigned)e->ordinal);
          return -1;
        }
        snprintf(e->name, sizeof e->name, "%s", (const char *)(base + pe_u32(names + 4 * j)));
      }
    ++x->count;
  }
  return 0;
}

/* ------------------------------------------------------------ version */
/* Data of the first RT_VERSION resource, or NULL. */
static inline const uint8_t *pe_version_resource(const uint8_t *base, const struct pe_headers *h,
                                                 uint32_t *size) {
  uint32_t rva, dsize, level, i, n, off = 0;
  const uint8_t *root;
  pe_directory(h, PE_DIR_RESOURCE, &rva, &dsize);
  if (!rva) return NULL;
  root = base + rva;
  /* Three levels: type (RT_VERSION = 16), name, language; take the first
   * entry below the type. */
  for (level = 0; level < 3; ++level) {
    const uint8_t *dir = root + off;
    const uint8_t *entries = dir + 16;
    uint32_t found = 0, next = 0;
    n = (uint32_t)pe_u16(dir + 12) + pe_u16(dir + 14);
    for (i = 0; i < n; ++i) {
      const uint32_t id = pe_u32(entries + 8 * i);
      if (level == 0 && id != 16) continue;
      next = pe_u32(entries + 8 * i + 4);
      found = 1;
      break;
    }
    if (!found) return NULL;
    if (level < 2 && !(next & 0x80000000u)) return NULL;
    off = next & 0x7FFFFFFFu;
  }
  *size = pe_u32(root + off + 4);
  return base + pe_u32(root + off); /* the data entry holds an RVA */
}

/* File version from VS_FIXEDFILEINFO, as four numbers. */
static inline int pe_file_version(const uint8_t *res, uint32_t size, unsigned v[4]) {
  uint32_t i;
  for (i = 0; i + 52 <= size; i += 4)
    if (pe_u32(res + i) == 0xFEEF04BDu) {
      const uint32_t ms = pe_u32(res + i + 8), ls = pe_u32(res + i + 12);
      v[0] = ms >> 16;
      v[1] = ms & 0xFFFF;
      v[2] = ls >> 16;
      v[3] = ls & 0xFFFF;
      return 0;
    }
  return -1;
}

/* The value of string key (e.g. "ProductName") in the StringFileInfo block,
 * converted from UTF-16 to ASCII into out; 0 when found. */
static inline int pe_version_string(const uint8_t *res, uint32_t size, const char *key, char *out,
                                    size_t outlen) {
  const size_t klen = strlen(key);
  uint32_t i, k;
  for (i = 0; i + 2 * (klen + 1) <= size; i += 2) {
    for (k = 0; k <= klen; ++k) /* the key and its terminating NUL */
      if (pe_u16(res + i + 2 * k) != (uint16_t)(k < klen ? key[k] : 0)) break;
    if (k <= klen) continue;
    /* The value starts at the next 4-byte boundary after the key. */
    i = (i + 2 * (uint32_t)(klen + 1) + 3) & ~3u;
    for (k = 0; k + 1 < outlen && i + 2 * k + 2 <= size && pe_u16(res + i + 2 * k); ++k)
      out[k] = (char)pe_u16(res + i + 2 * k);
    out[k] = 0;
    return 0;
  }
  return -1;
}

#endif
