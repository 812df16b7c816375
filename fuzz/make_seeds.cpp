// Writes the decoder's seed corpus: small raw deflate streams of every block
// kind zlib makes, a few KB in all.
#include <zlib.h>

#include <cstdio>
#include <string>

#include "sample_data.h"

using namespace harness;

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  if (system(("mkdir -p '" + dir + "'").c_str()) != 0) return 1;
  struct Seed {
    const char* name;
    Bytes data;
    int level, strategy;
  } seeds[] = {
      {"text-stored", MakeText(300, 1), 0, Z_DEFAULT_STRATEGY},
      {"text-fast", MakeText(1500, 2), 1, Z_DEFAULT_STRATEGY},
      {"text-default", MakeText(1500, 3), 6, Z_DEFAULT_STRATEGY},
      {"text-best", MakeText(1500, 4), 9, Z_FILTERED},
      {"text-fixed", MakeText(600, 5), 6, Z_FIXED},
      {"text-huffman", MakeText(600, 6), 6, Z_HUFFMAN_ONLY},
      {"binary-rle", MakeBinary(1500, 7), 6, Z_RLE},
      {"binary-default", MakeBinary(1500, 8), 6, Z_DEFAULT_STRATEGY},
      {"random", MakeRandom(200, 9), 6, Z_DEFAULT_STRATEGY},
      {"empty", {}, 6, Z_DEFAULT_STRATEGY},
  };
  for (const Seed& s : seeds) {
    Bytes stream = DeflateRaw(s.data, s.level, s.strategy);
    FILE* f = fopen((dir + "/" + s.name).c_str(), "wb");
    if (!f || fwrite(stream.data(), 1, stream.size(), f) != stream.size() || fclose(f) != 0) {
      fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", s.name);
      return 1;
    }
  }
  return 0;
}
