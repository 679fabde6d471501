#include "pe32_loader.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#define IMAGE_FILE_RELOCS_STRIPPED 0x0001
#define IMAGE_FILE_DLL 0x2000
#define IMAGE_REL_BASED_ABSOLUTE 0
#define IMAGE_REL_BASED_HIGHLOW 3

static uint8_t *read_file(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  uint8_t *buf = NULL;
  long n;
  if (!f) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
      (buf = malloc((size_t)n)) != NULL && fread(buf, 1, (size_t)n, f) != (size_t)n) {
    free(buf);
    buf = NULL;
  }
  if (buf) *size = (size_t)n;
  fclose(f);
  return buf;
}

/* Adds delta to every 32-bit absolute address listed in the relocation
 * blocks.  Any other relocation type is refused. */
static int relocate(struct pe32_module *m, uint32_t delta, char *err, size_t errlen) {
  uint32_t rva, size, off = 0;
  pe_directory(&m->h, PE_DIR_BASERELOC, &rva, &size);
  if (!rva || !size) return 0; /* not stripped, just nothing to fix */
  while (off + 8 <= size) {
    const uint8_t *block = m->base + rva + off;
    const uint32_t page = pe_u32(block), bsize = pe_u32(block + 4);
    uint32_t i;
    if (bsize < 8 || off + bsize > size) {
      snprintf(err, errlen, "bad relocation block at 0x%X", (unsigned)(rva + off));
      return -1;
    }
    for (i = 8; i + 2 <= bsize; i += 2) {
      const uint16_t e = pe_u16(block + i);
      const unsigned type = e >> 12, where = page + (e & 0xFFFu);
      if (type == IMAGE_REL_BASED_ABSOLUTE) continue; /* padding */
      if (type != IMAGE_REL_BASED_HIGHLOW || where + 4 > m->size) {
        snprintf(err, errlen, "relocation type %u at RVA 0x%X not supported", type, where);
        return -1;
      }
      {
        uint32_t v;
        memcpy(&v, m->base + where, 4);
        v += delta;
        memcpy(m->base + where, &v, 4);
      }
      ++m->relocations;
    }
    off += bsize;
  }
  return 0;
}

/* Fills the import address table of m through resolve; without a resolver,
 * any import is refused. */
static int bind_imports(struct pe32_module *m, pe32_resolver resolve, void *ctx, char *err,
                        size_t errlen) {
  uint32_t rva, size;
  const uint8_t *d;
  pe_directory(&m->h, PE_DIR_IMPORT, &rva, &size);
  if (!rva) return 0;
  for (d = m->base + rva; pe_u32(d + 12) || pe_u32(d + 16); d += 20) {
    const char *dll = (const char *)(m->base + pe_u32(d + 12));
    const uint32_t names = pe_u32(d) ? pe_u32(d) : pe_u32(d + 16);
    uint32_t i, entry;
    if (!resolve) {
      snprintf(err, errlen, "imports from %s, which this loader cannot provide", dll);
      return -1;
    }
    for (i = 0; (entry = pe_u32(m->base + names + 4 * i)) != 0; ++i) {
      /* By ordinal (high bit) or by name (a hint, then the name). */
      const char *name = entry & 0x80000000u ? (const char *)(uintptr_t)(entry & 0xFFFFu)
                                              : (const char *)(m->base + entry + 2);
      void *address = resolve(ctx, dll, name);
      uint32_t value = (uint32_t)(uintptr_t)address;
      if (!address) {
        if (entry & 0x80000000u)
          snprintf(err, errlen, "%s has no export with ordinal %u", dll, entry & 0xFFFFu);
        else
          snprintf(err, errlen, "%s has no export named %s", dll, name);
        return -1;
      }
      memcpy(m->base + pe_u32(d + 16) + 4 * i, &value, 4);
    }
  }
  return 0;
}

/* pe32_load and pe32_load_program: a DLL without imports, or a program
 * whose imports resolve binds. */
static int load_image(const char *path, struct pe32_module *m, int program,
                      pe32_resolver resolve, void *ctx, char *err, size_t errlen) {
  size_t fsize = 0;
  uint8_t *file = read_file(path, &fsize);
  struct pe_headers fh;
  uint32_t rva, size, i;
  memset(m, 0, sizeof *m);
  if (!file) {
    snprintf(err, errlen, "cannot read %s", path);
    return -1;
  }
  if (pe_parse_headers(file, fsize, &fh, err, errlen) != 0) goto fail;
  if (fh.machine != 0x14C || fh.magic != 0x10B ||
      !(fh.characteristics & IMAGE_FILE_DLL) != !!program) {
    snprintf(err, errlen, "not a 32-bit x86 %s (machine 0x%X, magic 0x%X)",
             program ? "program" : "DLL", fh.machine, fh.magic);
    goto fail;
  }
  if (fh.size_of_headers > fsize || fh.size_of_headers > fh.size_of_image) {
    snprintf(err, errlen, "bad header size");
    goto fail;
  }
  m->size = fh.size_of_image;
  /* A program asks for its preferred base (a hint only): one built without
   * relocations loads there when the address is free. */
  m->base = mmap(program ? (void *)(uintptr_t)fh.image_base : NULL, m->size,
                 PROT_READ | PROT_WRITE | PROT_EXEC,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m->base == MAP_FAILED) {
    m->base = NULL;
    snprintf(err, errlen, "cannot map %u bytes", (unsigned)m->size);
    goto fail;
  }
  /* Headers, then each section at its RVA; the rest of the image (.bss,
   * section tails) stays zero as mmap gave it. */
  memcpy(m->base, file, fh.size_of_headers);
  for (i = 0; i < fh.nsections; ++i) {
    const uint8_t *s = fh.sections + 40 * i;
    const uint32_t vsize = pe_u32(s + 8), va = pe_u32(s + 12);
    const uint32_t raw = pe_u32(s + 16), ptr = pe_u32(s + 20);
    const uint32_t n = vsize && vsize < raw ? vsize : raw;
    if ((uint64_t)va + (vsize > raw ? vsize : raw) > m->size || (uint64_t)ptr + n > fsize) {
      snprintf(err, errlen, "section %.8s out of bounds", (const char *)s);
      goto fail;
    }
    memcpy(m->base + va, file + ptr, n);
  }
  if (pe_parse_headers(m->base, m->size, &m->h, err, errlen) != 0) goto fail;

  /* The image sits wherever mmap put it, so the relocations are always
   * exercised unless mmap happened to return the preferred base. */
  if ((uintptr_t)m->base != m->h.image_base) {
    if (m->h.characteristics & IMAGE_FILE_RELOCS_STRIPPED) {
      snprintf(err, errlen, "relocations stripped");
      goto fail;
    }
    if (relocate(m, (uint32_t)((uintptr_t)m->base - (uint32_t)m->h.image_base), err, errlen) != 0)
      goto fail;
  }

  /* Nothing from Windows is available here but what resolve gives. */
  if (bind_imports(m, resolve, ctx, err, errlen) != 0) goto fail;
  pe_directory(&m->h, PE_DIR_DELAY_IMPORT, &rva, &size);
  if (rva && size) {
    snprintf(err, errlen, "delay imports are not supported");
    goto fail;
  }
  pe_directory(&m->h, PE_DIR_TLS, &rva, &size);
  if (rva && size) {
    snprintf(err, errlen, "a TLS directory (callbacks would not run)");
    goto fail;
  }
  /* The DLL runs on the loading thread, which needs a thread block. */
  {
    static int thread_block_ready;
    if (!thread_block_ready && pe32_thread_block(err, errlen) != 0) goto fail;
    thread_block_ready = 1;
  }
  free(file);
  return 0;

fail:
  free(file);
  pe32_unload(m);
  return -1;
}

int pe32_load(const char *path, struct pe32_module *m, char *err, size_t errlen) {
  return load_image(path, m, 0, NULL, NULL, err, errlen);
}

int pe32_load_program(const char *path, struct pe32_module *m, pe32_resolver resolve,
                      void *ctx, char *err, size_t errlen) {
  return load_image(path, m, 1, resolve, ctx, err, errlen);
}

void pe32_unload(struct pe32_module *m) {
  if (m->base) munmap(m->base, m->size);
  m->base = NULL;
}

void *pe32_proc(const struct pe32_module *m, const char *name) {
  struct pe_exports x;
  char err[128];
  unsigned i;
  if (pe_read_exports(m->base, &m->h, &x, err, sizeof err) != 0) return NULL;
  for (i = 0; i < x.count; ++i) {
    if ((uintptr_t)name < 0x10000 ? x.e[i].ordinal == (uintptr_t)name
                                  : strcmp(x.e[i].name, name) == 0)
      return m->base + x.e[i].rva;
  }
  return NULL;
}

/* struct user_desc of <asm/ldt.h>, bit fields packed as the kernel has them. */
struct ldt_entry {
  unsigned int entry_number;
  unsigned int base_addr;
  unsigned int limit;
  unsigned int seg_32bit : 1, contents : 2, read_exec_only : 1, limit_in_pages : 1,
      seg_not_present : 1, useable : 1;
};

/* i386 system call numbers (the multilib headers lack <asm/unistd.h>). */
#define I386_SYS_MODIFY_LDT 123
#define I386_SYS_GETTID 224

int pe32_thread_block(char *err, size_t errlen) {
  enum { TEB_SIZE = 0x1000, TEB_ENTRY = 1 };
  struct ldt_entry d;
  uint8_t *teb = mmap(NULL, TEB_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  uint32_t self, tid;
  const unsigned short selector = (TEB_ENTRY << 3) | 4 | 3; /* LDT, ring 3 */
  if (teb == MAP_FAILED) {
    snprintf(err, errlen, "cannot map a thread block");
    return -1;
  }
  self = (uint32_t)(uintptr_t)teb;
  tid = (uint32_t)syscall(I386_SYS_GETTID);
  memcpy(teb + 0x18, &self, 4); /* NtTib.Self */
  memcpy(teb + 0x24, &tid, 4);  /* ClientId.UniqueThread */
  memset(&d, 0, sizeof d);
  d.entry_number = TEB_ENTRY;
  d.base_addr = self;
  d.limit = TEB_SIZE - 1;
  d.seg_32bit = 1;
  if (syscall(I386_SYS_MODIFY_LDT, 1, &d, sizeof d) != 0) {
    snprintf(err, errlen, "modify_ldt refused the thread block segment");
    munmap(teb, TEB_SIZE);
    return -1;
  }
  __asm__ volatile("movw %0, %%fs" : : "r"(selector));
  return 0;
}
