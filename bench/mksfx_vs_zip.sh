#!/usr/bin/env bash
# mksfx on a folder against Info-ZIP zip -9 on the same folder, and mksfx
# --best against zip -9 and 7-Zip's best ZIP: time, size and throughput side
# by side, and their ratios; the most memory each held, beside zip's; then
# the size and time of every level.
#
#   bench/mksfx_vs_zip.sh
#
# MKSFX and STUB name the builder and the stub (default: the host and win32
# builds under build/); SIZE_MB the amount of data (default 200); BEST_SIZE_MB
# the amount that --best, zip and 7-Zip are compared on (default SIZE_MB;
# zopfli is slow); LEVELS=0 leaves out the table of levels; KEEP=1 keeps the
# temporary folder. The data is made the same on every run: text,
# source-like lines, noise and tables of numbers, in files from a few bytes
# to several megabytes.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mksfx=${MKSFX:-$root/build/host/mksfx/mksfx}
stub=${STUB:-$root/build/win32/stub/sfxstub.exe}
size_mb=${SIZE_MB:-200}
best_mb=${BEST_SIZE_MB:-$size_mb}
for f in "$mksfx" "$stub"; do
  [[ -f $f ]] || { echo "mksfx_vs_zip: $f is missing (set MKSFX and STUB)" >&2; exit 2; }
done
for c in zip 7z; do
  command -v $c >/dev/null || { echo "mksfx_vs_zip: $c is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mksfx-bench-XXXXXX")
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
cp "$stub" "$work/stub.exe"  # the same stub for every run, even if a build replaces it meanwhile
stub=$work/stub.exe
s_stub=$(stat -c %s "$stub")

python3 "$root/bench/make_data.py" "$work/data" "$size_mb" build
if [[ $best_mb != "$size_mb" ]]; then
  python3 "$root/bench/make_data.py" "$work/best-data" "$best_mb" build
else
  ln -s data "$work/best-data"
fi

# "WALL CPU": seconds taken by a command, on the clock and on the processors
# (user and system), its output silenced.
seconds() {
  local TIMEFORMAT='%R %U %S' taken
  taken=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' <<<"$taken"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

# Runs a command in the current folder, writing out; prints its line of the
# table and sets W, C and S (wall, cpu, bytes) for the ratios. With VERSUS set
# (bytes), the line ends in the size's ratio to it, with and without the stub.
row() {
  local label=$1 megabytes=$2 out=$3 ratios=""
  shift 3
  rm -f "$out"
  read -r W C < <(seconds "$@")
  S=$(stat -c %s "$out")
  [[ -z ${VERSUS:-} ]] || ratios="  $(ratio "$S" "$VERSUS") $(ratio "$((S - s_stub))" "$VERSUS")"
  printf '%-34s %8s %8s %12d %8s%s\n' "$label" "$W" "$C" "$S" \
    "$(awk -v m="$megabytes" -v w="$W" 'BEGIN { printf "%.1f", (w > 0) ? m / w : 0 }')" "$ratios"
}

header() { printf '%-34s %8s %8s %12s %8s\n' "$1" "wall s" "cpu s" "bytes" "MB/s"; }
build() { "$mksfx" --stub "$stub" -q "$@" . -o "$work/out.exe"; }

cd "$work/data"
header "on $size_mb MB ($(nproc) processors)"
row "zip -r -9" "$size_mb" "$work/out.zip" zip -r -9 -q "$work/out.zip" .
w_zip=$W c_zip=$C s_zip=$S
zip_bytes=$s_zip
row "mksfx (default level)" "$size_mb" "$work/out.exe" build
w_mksfx=$W c_mksfx=$C s_mksfx=$S
row "mksfx --threads 1" "$size_mb" "$work/out.exe" build --threads 1
w_one=$W c_one=$C
printf 'wall time mksfx/zip: %s (one thread: %s)\n' "$(ratio "$w_mksfx" "$w_zip")" "$(ratio "$w_one" "$w_zip")"
printf 'cpu time  mksfx/zip: %s (one thread: %s)\n' "$(ratio "$c_mksfx" "$c_zip")" "$(ratio "$c_one" "$c_zip")"
printf 'size      mksfx/zip: %s (less the %d-byte stub: %s)\n' "$(ratio "$s_mksfx" "$s_zip")" "$s_stub" \
  "$(ratio "$((s_mksfx - s_stub))" "$s_zip")"

# The most memory each held at once (GNU time's %M), beside zip's: mksfx
# writes each file as it is packed and holds at most 64 MB a thread, and the
# central directory; SIZE_MB=1000 gives the figures of a 1 GB folder.
echo
rss_kib() { /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1; cat "$work/rss"; }
printf '%-34s %12s %8s\n' "maximum resident size on $size_mb MB" "KiB" "/zip"
r_zip=$(rm -f "$work/out.zip"; rss_kib zip -r -9 -q "$work/out.zip" .)
printf '%-34s %12d %8s\n' "zip -r -9" "$r_zip" "1.0000"
for options in "" "--threads 1" "-0" "-1"; do
  # shellcheck disable=SC2086
  r=$(rss_kib "$mksfx" --stub "$stub" -q $options . -o "$work/out.exe")
  printf '%-34s %12d %8s\n' "mksfx ${options:-(default level)}" "$r" "$(ratio "$r" "$r_zip")"
done

echo
cd "$work/best-data"
header "--best on $best_mb MB"
row "zip -r -9" "$best_mb" "$work/best.zip" zip -r -9 -q "$work/best.zip" .
s_zip=$S
row "7z a -tzip -mx9" "$best_mb" "$work/best.7z.zip" 7z a -tzip -mx9 "$work/best.7z.zip" .
s_7z=$S
row "mksfx (default level)" "$best_mb" "$work/out.exe" build
s_default=$S
row "mksfx --best" "$best_mb" "$work/out.exe" build --best
printf 'size --best/zip:     %s (less the stub: %s)\n' "$(ratio "$S" "$s_zip")" "$(ratio "$((S - s_stub))" "$s_zip")"
printf 'size --best/7-Zip:   %s (less the stub: %s)\n' "$(ratio "$S" "$s_7z")" "$(ratio "$((S - s_stub))" "$s_7z")"
printf 'size --best/default: %s\n' "$(ratio "$S" "$s_default")"

[[ ${LEVELS:-1} == 1 ]] || exit 0
echo
cd "$work/data"
printf '%s  %s\n' "$(header "every level on $size_mb MB")" "size/zip (less the stub)"
VERSUS=$zip_bytes
for level in $(seq 0 12); do
  row "mksfx -$level" "$size_mb" "$work/out.exe" build "-$level"
done
