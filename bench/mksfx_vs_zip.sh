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

python3 - "$work/data" "$size_mb" <<'PY'
import os, random, struct, sys

root, total = sys.argv[1], int(sys.argv[2]) * 1000 * 1000
rng = random.Random(20240611)
vocabulary = ["".join(rng.choice("etaoinshrdlucmfwypvbgkjqxz") for _ in range(rng.randint(1, 9))) for _ in range(4000)]

def text(n):
    words = rng.choices(vocabulary, k=n // 5 + 1)
    out = []
    for i, w in enumerate(words):
        out.append(w + ("\n" if i % 13 == 12 else " "))
    return "".join(out).encode()[:n]

def source(n):
    lines = []
    size = 0
    while size < n:
        a, b = rng.choice(vocabulary), rng.choice(vocabulary)
        line = "    %s_%s = compute(%s, %d, 0x%04x);  // %s\n" % (a, b, b, rng.randint(0, 999), rng.randint(0, 65535), rng.choice(vocabulary))
        lines.append(line)
        size += len(line)
    return "".join(lines).encode()[:n]

def noise(n):
    return rng.randbytes(n)

def table(n):
    value, rows = 0, []
    for _ in range(n // 8 + 1):
        value += rng.randint(0, 300)
        rows.append(struct.pack("<II", value, rng.randint(0, 15)))
    return b"".join(rows)[:n]

kinds = [(text, 0.45, ".txt"), (source, 0.15, ".c"), (noise, 0.20, ".bin"), (table, 0.20, ".dat")]
written, index = 0, 0
while written < total:
    make, _, ext = rng.choices(kinds, weights=[k[1] for k in kinds])[0]
    size = int(rng.choices([rng.uniform(10, 4000), rng.uniform(4000, 300000), rng.uniform(1e6, 8e6)],
                           weights=[50, 42, 8])[0])
    size = min(size, total - written)
    folder = os.path.join(root, "part%02d" % (index % 12), "group%d" % (index % 5))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "item%05d%s" % (index, ext)), "wb") as f:
        f.write(make(size))
    written += size
    index += 1
print("data: %d files, %.1f MB" % (index, written / 1e6))
PY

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
