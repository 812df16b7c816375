#!/bin/bash
# Payloads beyond the plain ZIP records, made at test time and removed after:
#   huge   one entry of 4.5 GiB (a repeated pattern, deflated) between small
#          ones: mksfx.exe keeps it in ZIP64 form and sets SFX_LARGE; unzip -t
#          and 7z t accept the self-extractor; under wine64 it unzips to the
#          same bytes (sizes and CRC-32 compared, the small files whole).
#   many   65,600 small entries: a ZIP64 end record; every file comes out.
#
#   large_payload_test.sh STATE STUB MKSFX_EXE WORK [huge|many]...
#
# STATE is the tests' Wine environment, WORK a folder for this test alone
# (about 5 GB while the huge case runs). Without case names both run. A
# case whose disk has too little room is skipped, and the run ends with
# SFX_SKIPPED.
set -uo pipefail
source "$(dirname "$0")/sfx_runs.sh"

state=$1 stub=$2 mksfx_exe=$3 work=$4
shift 4
cases=("$@")
[[ ${#cases[@]} -gt 0 ]] || cases=(huge many)
export SFX_TIME_LIMIT=${SFX_TIME_LIMIT:-900}
MKSFX=(sfx_wine "$state" "$(sfx_winpath "$mksfx_exe")")
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "large_payload_test: FAILED: $*" >&2
  exit 1
}

# make_zip KIND ZIP: the archive of the case, written by Python's zipfile.
make_zip() {
  python3 - "$1" "$2" <<'PY'
import sys, zipfile, zlib
kind, out = sys.argv[1:3]
stamp = (2021, 1, 1, 0, 0, 42)
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    if kind == "huge":
        z.writestr(zipfile.ZipInfo("before.txt", stamp), b"before the large file\n")
        block = bytes(range(256)) * 4096  # 1 MiB of a repeated pattern
        info = zipfile.ZipInfo("large/pattern.bin", stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        with z.open(info, "w", force_zip64=True) as f:
            for _ in range(4608):  # 4.5 GiB
                f.write(block)
        z.writestr(zipfile.ZipInfo("after.txt", stamp), b"after the large file\n")
    else:
        for i in range(65600):
            z.writestr(zipfile.ZipInfo("many/%03d/f%05d.txt" % (i // 1000, i), stamp), b"%d\n" % i)
PY
}

# The CRC-32 and size of a file, read in blocks.
crc_and_size() {
  python3 - "$1" <<'PY'
import sys, zlib
crc, size = 0, 0
with open(sys.argv[1], "rb") as f:
    while True:
        block = f.read(1 << 22)
        if not block:
            break
        crc, size = zlib.crc32(block, crc), size + len(block)
print("%08x %d" % (crc, size))
PY
}

run_case() {
  local kind=$1 dir=$work/$1
  mkdir -p "$dir"
  make_zip "$kind" "$dir/in.zip" || fail "$kind: making the archive"
  sfx_build "$stub" "$dir/in.zip" "$dir/sfx.exe" || fail "$kind: building the self-extractor"
  rm -f "$dir/in.zip"
  unzip -tq "$dir/sfx.exe" >"$dir/unzip.log" 2>&1 || fail "$kind: unzip -t: $(cat "$dir/unzip.log")"
  if command -v 7z >/dev/null; then
    7z t "$dir/sfx.exe" >"$dir/7z.log" 2>&1 || fail "$kind: 7z t: $(tail -5 "$dir/7z.log")"
  fi
  "${MKSFX[@]}" --dump "$(sfx_winpath "$dir/sfx.exe")" >"$dir/dump.txt" || fail "$kind: --dump"
  sfx_unzip_auto "$state" "$dir/sfx.exe" "$dir/out" || fail "$kind: the unzip run"
  if [[ $kind == huge ]]; then
    grep -q "SFX_LARGE" "$dir/dump.txt" || fail "huge: no SFX_LARGE in the dump: $(cat "$dir/dump.txt")"
    [[ $(cat "$dir/out/before.txt") == "before the large file" ]] || fail "huge: before.txt differs"
    [[ $(cat "$dir/out/after.txt") == "after the large file" ]] || fail "huge: after.txt differs"
    local expected
    expected=$(python3 -c "
import zlib
block = bytes(range(256)) * 4096
crc = 0
for _ in range(4608):
    crc = zlib.crc32(block, crc)
print('%08x %d' % (crc, 4608 * len(block)))")
    local got
    got=$(crc_and_size "$dir/out/large/pattern.bin")
    [[ $got == "$expected" ]] || fail "huge: pattern.bin is \"$got\", not \"$expected\""
  else
    local files
    files=$(find "$dir/out" -type f | wc -l)
    [[ $files == 65600 ]] || fail "many: $files files unzipped, not 65600"
    [[ $(cat "$dir/out/many/065/f65599.txt") == 65599 ]] || fail "many: the last file differs"
  fi
  rm -rf "$dir"
  echo "large_payload_test: $kind passed"
}

# Disk each case writes at most, and some.
declare -A room=([huge]=5000000000 [many]=500000000)
skipped=0
for kind in "${cases[@]}"; do
  if sfx_room "$work" "${room[$kind]}"; then
    run_case "$kind"
  else
    echo "large_payload_test: $kind skipped"
    skipped=1
  fi
done
((skipped)) && exit "$SFX_SKIPPED"
echo "large_payload_test: passed"
