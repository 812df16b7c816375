// base: the byte and text helpers of base.h. Portable: the native builds of
// the decoder and the builder use them too. Includes base.h only.
#include "base/base.h"

void CopyBytes(void* dest, const void* src, u32 n) {
#if defined(__i386__) || defined(__x86_64__)
  // The string move copies whole lines at a time on every x86 of this century.
  // Moved by words, then the last bytes: as fast on a real machine, and an
  // emulator that steps through the move (qemu-i386, where the i686 benchmark
  // runs) takes a word per step instead of a byte.
  uptr words = n / sizeof(uptr), rest = n % sizeof(uptr);
#if defined(__x86_64__)
  __asm__ volatile("rep movsq" : "+D"(dest), "+S"(src), "+c"(words) : : "memory");
#else
  __asm__ volatile("rep movsl" : "+D"(dest), "+S"(src), "+c"(words) : : "memory");
#endif
  __asm__ volatile("rep movsb" : "+D"(dest), "+S"(src), "+c"(rest) : : "memory");
#else
  u8* d = (u8*)dest;
  const u8* s = (const u8*)src;
  while (n--) *d++ = *s++;
#endif
}

int CompareBytes(const void* a, const void* b, u32 n) {
  const u8* x = (const u8*)a;
  const u8* y = (const u8*)b;
  while (n--)
    if (*x++ != *y++) return 1;
  return 0;
}

void FillBytes(void* dest, u8 value, u32 n) {
  u8* d = (u8*)dest;
  while (n--) *d++ = value;
}

void WipeBytes(void* dest, u32 n) {
  volatile u8* d = (volatile u8*)dest;
  while (n--) *d++ = 0;
}

template <typename Char>
static u32 LengthOf(const Char* text) {
  u32 n = 0;
  while (text[n]) n++;
  return n;
}

template <typename Char>
static void CopyChars(Char* dest, const Char* src, u32 room) {
  u32 i = 0;
  while (i + 1 < room && src[i]) {
    dest[i] = src[i];
    i++;
  }
  dest[i] = 0;
}

template <typename Char>
static void AppendChars(Char* dest, const Char* src, u32 room) {
  u32 n = LengthOf(dest);
  if (n < room) CopyChars(dest + n, src, room - n);
}

u32 TextLength(const char* text) { return LengthOf(text); }
u32 TextLength(const wchar_t* text) { return LengthOf(text); }
void CopyText(char* dest, const char* src, u32 room) { CopyChars(dest, src, room); }
void CopyText(wchar_t* dest, const wchar_t* src, u32 room) { CopyChars(dest, src, room); }
void AppendText(char* dest, const char* src, u32 room) { AppendChars(dest, src, room); }
void AppendText(wchar_t* dest, const wchar_t* src, u32 room) { AppendChars(dest, src, room); }

void PathVolume(const wchar_t* path, wchar_t* volume, u32 room) {
  volume[0] = 0;
  bool share = false;
  if (IsSeparator(path[0]) && IsSeparator(path[1])) {
    if (path[2] == '?' && IsSeparator(path[3])) {
      // The long form: "\\?\C:\..." or "\\?\UNC\server\share\...".
      path += 4;
      share = (path[0] == 'U' || path[0] == 'u') && (path[1] == 'N' || path[1] == 'n') &&
              (path[2] == 'C' || path[2] == 'c') && IsSeparator(path[3]);
      if (share) path += 4;
    } else if (path[2] != '?' && path[2] != '.' && !IsSeparator(path[2])) {
      path += 2;
      share = true;
    } else {
      return;  // a device's path
    }
  }
  if (!share) {
    bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    if (!letter || path[1] != ':' || room < 3) return;
    volume[0] = path[0];
    volume[1] = ':';
    volume[2] = 0;
    return;
  }
  // "\\server\share": two components, neither empty.
  u32 n = 2, parts = 0;
  for (const wchar_t* p = path; parts < 2; parts++) {
    const wchar_t* start = p;
    while (*p && !IsSeparator(*p)) p++;
    if (p == start || n + (u32)(p - start) + 1 >= room) return;
    if (parts) volume[n++] = '\\';
    while (start < p) volume[n++] = *start++;
    if (*p) p++;
  }
  volume[0] = volume[1] = '\\';
  volume[n] = 0;
}
