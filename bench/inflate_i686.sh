#!/usr/bin/env bash
# The shipped build's figure: the decoder and the CRC compiled for i686 with
# g++ -m32 (g++-multilib, lib32z1-dev) and run natively against zlib and
# libdeflate (libdeflate0:i386, with the host's header) for i686, once as the
# stub compiles them (-Os, the fast path -O2), once all at -Os and once all at
# -O2. Prints one table for each. Where the kernel runs no 32-bit programs
# they run under qemu-i386 (scripts/setup.sh), and the figures are those of
# the emulator: the ratios still compare the three, but not as a real i686
# would.
#
#   bench/inflate_i686.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${BUILD:-$root/build/bench-i686}
mkdir -p "$out"
sources=(inflate/inflate.cpp inflate/inflate_fast.cpp inflate/inflate_tables.cpp crc32/crc32.cpp crc32/crc32_tables_constant.cpp base/text.cpp)

# run NAME LEVEL FAST_LEVEL: LEVEL for every source, FAST_LEVEL for the fast path.
run() {
  local name=$1 level=$2 fast=$3 objects=() f o opt
  for f in "${sources[@]}"; do
    opt=$level
    [[ $f == inflate/inflate_fast.cpp ]] && opt=$fast
    o=$out/$(basename "$f" .cpp)$opt.o
    g++ -m32 -std=c++17 "$opt" -I"$root/stub" -c "$root/stub/$f" -o "$o"
    objects+=("$o")
  done
  g++ -m32 -std=c++17 -O2 -I"$root/stub" -I"$root/tests/native/harness" -I"$root/bench" \
    "$root/bench/inflate_i686.cpp" "$root/tests/native/harness/sample_data.cpp" "${objects[@]}" -lz \
    -L/usr/lib/i386-linux-gnu -l:libdeflate.so.0 \
    -o "$out/inflate_i686-$name"
  echo "i686, $name:"
  "$out/inflate_i686-$name"
}
run "as the stub (-Os, fast path -O2)" -Os -O2
run "all -Os" -Os -Os
run "all -O2" -O2 -O2
