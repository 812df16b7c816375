#!/usr/bin/env bash
# mksfx on a folder against Info-ZIP zip on the same folder, both at level 9:
# time and output size side by side, and their ratios.
#
#   bench/mksfx_vs_zip.sh
#
# MKSFX and STUB name the builder and the stub (default: the host and win32
# builds under build/); SIZE_MB the amount of data (default 200); KEEP=1
# keeps the temporary folder. The data is made the same on every run: text,
# source-like lines, noise and tables of numbers, in files from a few bytes
# to several megabytes.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mksfx=${MKSFX:-$root/build/host/mksfx/mksfx}
stub=${STUB:-$root/build/win32/stub/sfxstub.exe}
size_mb=${SIZE_MB:-200}
for f in "$mksfx" "$stub"; do
  [[ -f $f ]] || { echo "mksfx_vs_zip: $f is missing (set MKSFX and STUB)" >&2; exit 2; }
done
command -v zip >/dev/null || { echo "mksfx_vs_zip: zip is missing" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mksfx-bench-XXXXXX")
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
cp "$stub" "$work/stub.exe"  # the same stub for every run, even if a build replaces it meanwhile
stub=$work/stub.exe

python3 "$root/bench/make_data.py" "$work/data" "$size_mb" build

# "WALL CPU": seconds taken by a command, on the clock and on the processors
# (user and system), its output silenced.
seconds() {
  local TIMEFORMAT='%R %U %S' taken
  taken=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' <<<"$taken"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

cd "$work/data"
read -r w_zip c_zip < <(seconds zip -r -9 -q "$work/out.zip" .)
read -r w_mksfx c_mksfx < <(seconds "$mksfx" --stub "$stub" -9 -q . -o "$work/out.exe")
read -r w_one c_one < <(seconds "$mksfx" --stub "$stub" -9 -q --threads 1 . -o "$work/one.exe")
s_zip=$(stat -c %s "$work/out.zip")
s_mksfx=$(stat -c %s "$work/out.exe")
s_one=$(stat -c %s "$work/one.exe")
s_stub=$(stat -c %s "$stub")

printf '%-28s %9s %9s %13s\n' "" "wall s" "cpu s" "bytes"
printf '%-28s %9s %9s %13d\n' "zip -r -9" "$w_zip" "$c_zip" "$s_zip"
printf '%-28s %9s %9s %13d\n' "mksfx -9 ($(nproc) processors)" "$w_mksfx" "$c_mksfx" "$s_mksfx"
printf '%-28s %9s %9s %13d\n' "mksfx -9 --threads 1" "$w_one" "$c_one" "$s_one"
printf 'wall time mksfx/zip: %s (one thread: %s)\n' "$(ratio "$w_mksfx" "$w_zip")" "$(ratio "$w_one" "$w_zip")"
printf 'cpu time  mksfx/zip: %s (one thread: %s)\n' "$(ratio "$c_mksfx" "$c_zip")" "$(ratio "$c_one" "$c_zip")"
printf 'size      mksfx/zip: %s (less the %d-byte stub: %s)\n' "$(ratio "$s_mksfx" "$s_zip")" "$s_stub" \
  "$(ratio "$((s_mksfx - s_stub))" "$s_zip")"
