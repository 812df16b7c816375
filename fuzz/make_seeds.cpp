// Writes the decoder's seed corpus: small raw deflate streams of every block
// kind zlib makes, and of the builder's encoders (libdeflate at its levels,
// zopfli whole and in parts), a few KB in all.
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "encoders.h"
#include "sample_data.h"

using namespace harness;

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  // The folder is made through the shell with mkdir -p, so missing parents are made too and an
  // existing folder is not an error; a nonzero status exits with 1 before any seed is written.
  if (system(("mkdir -p '" + dir + "'").c_str()) != 0) return 1;
  struct Seed {
    std::string name;
    Bytes stream;
  };
  struct ZlibSeed {
    const char* name;
    Bytes data;
    int level, strategy;
  } zlibSeeds[] = {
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
  std::vector<Seed> seeds;
  // Each zlib seed deflates its own sample at its level and strategy: level 0 gives stored blocks,
  // Z_FIXED fixed codes, Z_HUFFMAN_ONLY literals only, and "empty" a stream of no data.
  for (const ZlibSeed& s : zlibSeeds) seeds.push_back({s.name, DeflateRaw(s.data, s.level, s.strategy)});
  // Each level gets its own samples: level 1 uses text seed 11 and binary seed 21, level 12 uses
  // seeds 22 and 32.
  for (int level : {1, 6, 9, 12}) {
    std::string suffix = std::to_string(level);
    seeds.push_back({"libdeflate-text-" + suffix, DeflateWithLibdeflate(MakeText(1500, 10 + level), level)});
    seeds.push_back({"libdeflate-binary-" + suffix, DeflateWithLibdeflate(MakeBinary(1500, 20 + level), level)});
  }
  seeds.push_back({"libdeflate-random", DeflateWithLibdeflate(MakeRandom(200, 30), 12)});
  seeds.push_back({"zopfli-text", DeflateWithZopfli(MakeText(1500, 31))});
  seeds.push_back({"zopfli-binary", DeflateWithZopfli(MakeBinary(1500, 32))});
  seeds.push_back({"zopfli-parts", DeflateWithZopfli(MakeText(1500, 33), 500)});
  for (const Seed& s : seeds) {
    FILE* f = fopen((dir + "/" + s.name).c_str(), "wb");
    // A seed counts as written only if the file opens, every byte goes out and the close succeeds;
    // on the first failure the run stops with 1, keeping the seeds already written.
    if (!f || fwrite(s.stream.data(), 1, s.stream.size(), f) != s.stream.size() || fclose(f) != 0) {
      fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", s.name.c_str());
      return 1;
    }
  }
  return 0;
}
