// base: the stub's freestanding runtime. The stub links no C runtime, so
// this layer gives the fixed-width types, the byte and text helpers that
// replace the library calls it needs, and little-endian reads. The lowest
// layer: it includes nothing of the stub, and every other layer may include it.
#pragma once

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
// Sizes and offsets of archives beyond 4 GiB. Added, subtracted, compared
// and shifted only: a 64-bit division would need a runtime helper.
typedef unsigned long long u64;
typedef signed short s16;
typedef signed int s32;
#if defined(_WIN64) || defined(__x86_64__) || defined(__aarch64__)
typedef unsigned long long uptr;
#else
typedef unsigned long uptr;
#endif

// Copy n bytes (regions must not overlap).
void CopyBytes(void* dest, const void* src, u32 n);
// 0 when the n bytes are equal, 1 when they differ.
int CompareBytes(const void* a, const void* b, u32 n);
void FillBytes(void* dest, u8 value, u32 n);
// Zeroes n bytes of a secret; the stores are never left out as dead.
void WipeBytes(void* dest, u32 n);

// NUL-terminated text helpers, for bytes and for the UTF-16 of names and
// paths (wchar_t, 16 bits on Windows); room counts characters.
u32 TextLength(const char* text);
u32 TextLength(const wchar_t* text);
// Copies at most room - 1 characters and always terminates; room must be > 0.
void CopyText(char* dest, const char* src, u32 room);
void CopyText(wchar_t* dest, const wchar_t* src, u32 room);
// Appends within a buffer of room characters; the result is cut if it does not fit.
void AppendText(char* dest, const char* src, u32 room);
void AppendText(wchar_t* dest, const wchar_t* src, u32 room);

// Paths may use either separator.
inline bool IsSeparator(wchar_t c) { return c == '/' || c == '\\'; }
// The volume a full path lies on, as a disk prompt names it and its label is
// read: "C:" for a path on a drive, also in the long form ("\\?\C:\..."),
// and "\\server\share" for one on a network share, also in the long form
// ("\\?\UNC\server\share\..."). Empty for any other path, or one whose
// volume does not fit room characters: it names no volume that has a label.
void PathVolume(const wchar_t* path, wchar_t* volume, u32 room);

// Little-endian reads of packed records.
inline u16 ReadU16(const u8* p) { return (u16)(p[0] | (p[1] << 8)); }
inline u32 ReadU32(const u8* p) { return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24); }
