#!/usr/bin/env bash
# The shipped build's figure: the decoder and the CRC compiled for i686 with
# g++ -m32 (g++-multilib, lib32z1-dev) at the stub's -Os and at -O2, each run
# natively against zlib for i686. Prints one table per optimisation level.
#
#   bench/inflate_i686.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${BUILD:-$root/build/bench-i686}
mkdir -p "$out"
for level in -Os -O2; do
  objects=()
  for f in inflate/inflate.cpp inflate/inflate_fast.cpp inflate/inflate_tables.cpp extract/crc32.cpp base/text.cpp; do
    o=$out/$(basename "$f" .cpp)$level.o
    g++ -m32 -std=c++17 "$level" -I"$root/stub" -c "$root/stub/$f" -o "$o"
    objects+=("$o")
  done
  g++ -m32 -std=c++17 -O2 -I"$root/stub" -I"$root/tests/native/harness" -I"$root/bench" "$root/bench/inflate_i686.cpp" \
    "$root/tests/native/harness/sample_data.cpp" "${objects[@]}" -lz -o "$out/inflate_i686$level"
  echo "i686, decoder and CRC at $level:"
  "$out/inflate_i686$level"
done
