#!/bin/bash
# The shipped PE32 with an archive beyond 2 GiB, under 32-bit Wine: a stored
# file of 2.2 GB between two short ones, built with the native mksfx (its end
# record past 2 GiB sets SFX_LARGE), started with /AUTO; the files must come
# out whole (the large one compared by size and CRC-32). Everything made is
# removed at the end. Skipped (SFX_SKIPPED) when the build's disk has less
# than the 4.6 GB it writes.
#
# scripts/test.sh runs it after run.sh, which makes the prefix; under
# qemu-i386 it takes about six minutes, most of them writing and reading the
# 2.2 GB. Alone:
#
#   tests/pe32/large_run.sh [BUILD_ROOT]     (default: build/ of the repository)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/paths.sh" "$@"
work=$build_root/win32/pe32_large
export SFX_TIME_LIMIT=${SFX_TIME_LIMIT:-1800}
size=$((2200 * 1000 * 1000))

fail() {
  echo "pe32 large: FAILED: $*" >&2
  exit 1
}
trap 'rm -rf "$work"; bash "$root/tests/wine/wine-env.sh" stop "$state" >/dev/null 2>&1' EXIT
for file in "$mksfx" "$stub"; do
  [[ -f $file ]] || fail "$file is not built (presets host and win32)"
done
rm -rf "$work"
mkdir -p "$work/in"
sfx_room "$work" 4600000000 || exit "$SFX_SKIPPED"
echo "before" >"$work/in/a_before.txt"
python3 - "$work/in/large.bin" "$size" <<'PY'
import sys
block = bytes(range(256)) * 4096
left = int(sys.argv[2])
with open(sys.argv[1], "wb") as f:
    while left:
        f.write(block[:min(left, len(block))])
        left -= min(left, len(block))
PY
echo "after" >"$work/in/z_after.txt"
expected=$(python3 -c "
import zlib, sys
block = bytes(range(256)) * 4096
left, crc = $size, 0
while left:
    n = min(left, len(block)); crc = zlib.crc32(block[:n], crc); left -= n
print('%08x %d' % (crc, $size))")
(cd "$work/in" && zip -q -X -0 "$work/in.zip" a_before.txt large.bin z_after.txt) || fail "zip"
rm -rf "$work/in"
"$mksfx" -q --stub "$stub" "$work/in.zip" -o "$work/large.exe" || fail "mksfx"
rm -f "$work/in.zip"
"$mksfx" --dump "$work/large.exe" | grep -q "SFX_LARGE" || fail "the self-extractor does not carry SFX_LARGE"
bash "$root/tests/wine/wine-env.sh" start "$state" >/dev/null || fail "wine-env.sh could not start Wine"
start=$SECONDS
sfx_unzip_auto "$state" "$work/large.exe" "$work/out" || fail "the unzip run"
echo "pe32 large: unzipped in $((SECONDS - start)) s"
[[ $(cat "$work/out/a_before.txt") == before && $(cat "$work/out/z_after.txt") == after ]] ||
  fail "the short files differ"
got=$(python3 -c "
import zlib, sys
crc, size = 0, 0
with open(sys.argv[1], 'rb') as f:
    for block in iter(lambda: f.read(1 << 22), b''):
        crc, size = zlib.crc32(block, crc), size + len(block)
print('%08x %d' % (crc, size))" "$work/out/large.bin")
[[ $got == "$expected" ]] || fail "large.bin is \"$got\", not \"$expected\""
echo "pe32 large: passed"
