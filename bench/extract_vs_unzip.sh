#!/usr/bin/env bash
# The self-extractor (x86_64 stub, unattended, under Wine) against native
# `unzip -q` on the same archive of about 100 MB: wall-clock times of each
# run, the best and the median of each side, and their ratio.
#
#   bench/extract_vs_unzip.sh
#
# Uses the builds under build/: MKSFX (default build/host/mksfx/mksfx) and
# STUB (default build/win64/stub/sfxstub.exe). The archive is made once with
# zip -6 and kept in build/bench-extract/ (CACHE), with the Wine state (a
# display, a prefix, a wineserver kept running). RUNS sets the number of runs
# of each side (default 3); KEEP=1 keeps the extracted folders.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mksfx=${MKSFX:-$root/build/host/mksfx/mksfx}
stub=${STUB:-$root/build/win64/stub/sfxstub.exe}
cache=${CACHE:-$root/build/bench-extract}
runs=${RUNS:-3}
for f in "$mksfx" "$stub"; do
  [[ -f $f ]] || {
    echo "extract_vs_unzip: $f is missing (build the host and win64 presets, or set MKSFX and STUB)" >&2
    exit 2
  }
done
for c in zip unzip wine python3; do
  command -v "$c" >/dev/null || { echo "extract_vs_unzip: $c is missing" >&2; exit 2; }
done
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
archive=$cache/data.zip

# ---- The archive: text, source-like lines, noise and tables of numbers in
# files from a few bytes to several megabytes, the same on every machine.
if [[ ! -f $archive ]]; then
  echo "extract_vs_unzip: making $archive (once)"
  rm -rf "$cache/data"
  python3 - "$cache/data" <<'PY'
import os, random, struct, sys

root, total = sys.argv[1], 100 * 1000 * 1000
rng = random.Random(1951)
vocabulary = ["".join(rng.choice("etaoinshrdlucmfwypvbgkjqxz") for _ in range(rng.randint(1, 9)))
              for _ in range(4000)]

def text(n):
    words = rng.choices(vocabulary, k=n // 5 + 1)
    return "".join(w + ("\n" if i % 13 == 12 else " ") for i, w in enumerate(words)).encode()[:n]

def source(n):
    lines, size = [], 0
    while size < n:
        a, b = rng.choice(vocabulary), rng.choice(vocabulary)
        line = "    %s_%s = compute(%s, %d, 0x%04x);\n" % (a, b, b, rng.randint(0, 999), rng.randint(0, 65535))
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

kinds = [(text, ".txt"), (source, ".c"), (noise, ".bin"), (table, ".dat")]
made, n = 0, 0
while made < total:
    make, ext = kinds[n % len(kinds)]
    size = min(total - made, int(rng.choice([200, 3000, 40000, 700000, 4000000, 9000000]) * rng.uniform(0.5, 1.5)))
    folder = os.path.join(root, "part%02d" % (n % 7))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file%04d%s" % (n, ext)), "wb") as f:
        f.write(make(size))
    made += size
    n += 1
print("%d files, %d bytes" % (n, made))
PY
  (cd "$cache/data" && zip -q -r -6 "$archive.part" .)
  mv "$archive.part" "$archive"
  rm -rf "$cache/data"
fi

# ---- The self-extractor, made anew each time from the current stub.
sfx=$cache/bench.exe
"$mksfx" --stub "$stub" "$archive" -o "$sfx" >/dev/null

# ---- Wine: one display, prefix and wineserver, kept running.
state=$cache/wine
bash "$root/tests/wine/wine-env.sh" start "$state" >/dev/null
eval "$(bash "$root/tests/wine/wine-env.sh" env "$state")"
winpath() { echo "Z:${1//\//\\}"; }

out=$cache/out
now() { date +%s.%N; }
elapsed() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }

run_sfx() {
  rm -rf "$out/sfx$1"
  sync
  local start; start=$(now)
  wine "$sfx" /AUTO "$(winpath "$out/sfx$1")" >/dev/null 2>&1
  elapsed "$start" "$(now)"
}

run_unzip() {
  rm -rf "$out/unzip$1"
  sync
  local start; start=$(now)
  unzip -q "$archive" -d "$out/unzip$1"
  elapsed "$start" "$(now)"
}

mkdir -p "$out"
# Warm-up: the prefix, the page cache of the archive and of both programs.
run_sfx warm >/dev/null
run_unzip warm >/dev/null
if ! diff -rq "$out/sfxwarm" "$out/unzipwarm" >/dev/null; then
  echo "extract_vs_unzip: the self-extractor's tree differs from unzip's" >&2
  exit 1
fi

sfx_times=() unzip_times=()
for i in $(seq 1 "$runs"); do
  sfx_times+=("$(run_sfx "$i")")
  unzip_times+=("$(run_unzip "$i")")
done
[[ ${KEEP:-0} == 1 ]] || rm -rf "$out"

python3 - "$archive" "${sfx_times[*]}" "${unzip_times[*]}" <<'PY'
import os, statistics, sys
archive, sfx, unzip = sys.argv[1], [float(t) for t in sys.argv[2].split()], [float(t) for t in sys.argv[3].split()]
print("archive: %s, %.1f MB" % (archive, os.path.getsize(archive) / 1e6))
print("%-28s %s" % ("self-extractor under Wine:", "  ".join("%.3f s" % t for t in sfx)))
print("%-28s %s" % ("unzip -q:", "  ".join("%.3f s" % t for t in unzip)))
best = min(sfx) / min(unzip)
median = statistics.median(sfx) / statistics.median(unzip)
print("ratio self-extractor / unzip: best %.2f, median %.2f (target: at most 1.50)" % (best, median))
PY
