/*
 * The three memory routines that the compiler may emit calls to (block copies
 * of matrices, zero fills) in a DLL that is linked without any C runtime.
 * This file is part of the Windows DLL only; it is compiled with
 * -ffreestanding -fno-tree-loop-distribute-patterns, so the loops below are
 * not turned back into calls to themselves.
 */
#include <stddef.h>

void *memcpy(void *dst, const void *src, size_t n) {
  unsigned char *d = (unsigned char *)dst;
  const unsigned char *s = (const unsigned char *)src;
  while (n--) *d++ = *s++;
  return dst;
}

/* Overlapping blocks: copy from the end when the destination lies above. */
void *memmove(void *dst, const void *src, size_t n) {
  unsigned char *d = (unsigned char *)dst;
  const unsigned char *s = (const unsigned char *)src;
  if (d <= s || d >= s + n) {
    while (n--) *d++ = *s++;
  } else {
    d += n;
    s += n;
    while (n--) *--d = *--s;
  }
  return dst;
}

void *memset(void *dst, int c, size_t n) {
  unsigned char *d = (unsigned char *)dst;
  while (n--) *d++ = (unsigned char)c;
  return dst;
}
