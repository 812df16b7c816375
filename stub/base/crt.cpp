// base: the C library functions the compiler may call even in freestanding
// code (struct copies, zero-initialised locals). This file is built without
// loop-idiom recognition so that the loops below are not turned back into
// calls to themselves. Includes base.h only.
#include "base/base.h"

extern "C" {
void* memcpy(void* dest, const void* src, uptr n) {
  u8* d = (u8*)dest;
  const u8* s = (const u8*)src;
  while (n--) *d++ = *s++;
  return dest;
}

void* memmove(void* dest, const void* src, uptr n) {
  u8* d = (u8*)dest;
  const u8* s = (const u8*)src;
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    while (n--) d[n] = s[n];
  }
  return dest;
}

void* memset(void* dest, int value, uptr n) {
  u8* d = (u8*)dest;
  while (n--) *d++ = (u8)value;
  return dest;
}

uptr strlen(const char* text) {
  uptr n = 0;
  while (text[n]) n++;
  return n;
}

int memcmp(const void* a, const void* b, uptr n) {
  const u8* x = (const u8*)a;
  const u8* y = (const u8*)b;
  for (; n; n--, x++, y++)
    if (*x != *y) return *x - *y;
  return 0;
}
}
