// The decoder and the CRC as the shipped i686 stub builds them, against zlib
// built for i686, on the inputs of inflate_bench: the best of several runs of
// each (in CPU time, the programs taking turns), and the ratio ours / zlib, with libdeflate's decoder
// beside them as the mark to aim at. Built and run by inflate_i686.sh, once
// with the stub's -Os and once with -O2 for the decoder and the CRC.
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <time.h>

#include "crc32/crc32.h"
#include "inflate/inflate.h"
#include "memory_seams.h"
#include "sample_data.h"

using namespace harness;

namespace {

const size_t InputSize = 16 << 20;
const int Runs = 12;

// The CPU time this thread has used, which other programs on a busy machine
// disturb less than the clock on the wall.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Megabytes of output per CPU second of each of count programs in the best
// of Runs runs. The programs take turns, so that a stretch of a busy machine
// slows all of them alike and their ratios hold.
void Best(size_t bytes, const std::function<void()>* runs, double* best, int count) {
  for (int p = 0; p < count; p++) best[p] = 0;
  for (int i = 0; i < Runs; i++) {
    for (int p = 0; p < count; p++) {
      double start = ThreadSeconds();
      runs[p]();
      double seconds = ThreadSeconds() - start;
      if (bytes / seconds / 1e6 > best[p]) best[p] = bytes / seconds / 1e6;
    }
  }
}

}  // namespace

int main() {
  static InflateState state;
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  printf("%-8s %10s %10s %10s %10s %14s %14s\n", "input", "ours MB/s", "zlib MB/s", "libdefl.", "ours/zlib",
         "libdefl./zlib", "ours/libdefl.");
  struct {
    const char* name;
    Bytes data;
  } inputs[] = {{"text", MakeText(InputSize, 11)}, {"binary", MakeBinary(InputSize, 12)}};
  for (auto& in : inputs) {
    Bytes deflated = DeflateRaw(in.data, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY);
    Bytes out(in.data.size());
    Bytes zlibOut(out.size()), libdeflateOut(out.size());
    const std::function<void()> runs[] = {
        [&] {
          if (InflateToMemory(&state, deflated.data(), deflated.size(), out.data(), out.size()) != InflateResult::Ok)
            puts("decoder failed");
        },
        [&] {
          z_stream z;
          memset(&z, 0, sizeof z);
          inflateInit2(&z, -15);
          z.next_in = deflated.data();
          z.avail_in = (uInt)deflated.size();
          z.next_out = zlibOut.data();
          z.avail_out = (uInt)zlibOut.size();
          inflate(&z, Z_FINISH);
          inflateEnd(&z);
        },
        [&] {
          size_t n = 0;
          if (libdeflate_deflate_decompress(decompressor, deflated.data(), deflated.size(), libdeflateOut.data(),
                                            libdeflateOut.size(), &n) != LIBDEFLATE_SUCCESS ||
              n != libdeflateOut.size())
            puts("libdeflate failed");
        },
    };
    double best[3];
    Best(out.size(), runs, best, 3);
    double ours = best[0], zlib = best[1], libdeflate = best[2];
    if (out != in.data) puts("output differs");
    if (zlibOut != in.data || libdeflateOut != in.data) puts("a peer's output differs");
    printf("%-8s %10.1f %10.1f %10.1f %10.2f %14.2f %14.2f\n", in.name, ours, zlib, libdeflate, ours / zlib,
           libdeflate / zlib, ours / libdeflate);
  }
  // The CRC as the stub runs it: over one 64 KiB block at a time, which
  // stays in the cache between its read or decoding and its CRC.
  const u32 block = 65536, passes = 256;
  Bytes data = MakeRandom(block, 13);
  u32 a = 0, b = 0;
  const std::function<void()> crcRuns[] = {
      [&] {
        for (u32 i = 0; i < passes; i++) a = Crc32Update(a, data.data(), block);
      },
      [&] {
        for (u32 i = 0; i < passes; i++) b = (u32)crc32(b, data.data(), block);
      },
  };
  double crcBest[2];
  Best(block * passes, crcRuns, crcBest, 2);
  double ours = crcBest[0], zlib = crcBest[1];
  if (a != b) puts("CRC differs");
  printf("%-8s %10.1f %10.1f %10.2f\n", "crc32", ours, zlib, ours / zlib);
  return 0;
}
