#!/usr/bin/env bash
# How long a self-extractor of about 1 GB takes to start under Wine, beside
# one of a single short file: the time from the start of the program to its
# first file, whole on disk. Both archives begin with the same short file;
# the large one has 1 GB of stored data after it, which is not waited for.
# Wine reads whatever the image maps before the program's first instruction,
# so a start that grew with the archive would show here.
#
#   bench/start_large.sh
#
# MKSFX (default build/host/mksfx/mksfx) and STUB (default
# build/win64/stub/sfxstub.exe); RUNS runs of each (default 3). Everything it
# makes, about 3 GB, goes into a folder under build/ (CACHE) and is removed
# at the end, the Wine state (build/bench-extract/wine) excepted.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mksfx=${MKSFX:-$root/build/host/mksfx/mksfx}
stub=${STUB:-$root/build/win64/stub/sfxstub.exe}
cache=${CACHE:-$root/build/bench-start}
state=${WINE_STATE:-$root/build/bench-extract/wine}
runs=${RUNS:-3}
for f in "$mksfx" "$stub"; do
  [[ -f $f ]] || { echo "start_large: $f is missing (build the host and win64 presets)" >&2; exit 2; }
done
for c in zip /usr/lib/wine/wine64 python3; do
  command -v "$c" >/dev/null || { echo "start_large: $c is missing" >&2; exit 2; }
done
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
trap 'rm -rf "$cache"' EXIT

# ---- The two self-extractors: the short file alone, and the short file
# followed by 1 GB of stored data (zip -0), made here and removed at the end.
mkdir -p "$cache/in"
echo "the first file of the archive" >"$cache/in/first.txt"
(cd "$cache/in" && zip -q -X -0 "$cache/small.zip" first.txt)
head -c $((1024 * 1024 * 1024)) /dev/zero >"$cache/in/large.bin"
(cd "$cache/in" && zip -q -X -0 "$cache/large.zip" first.txt large.bin)
rm -f "$cache/in/large.bin"
"$mksfx" --stub "$stub" "$cache/small.zip" -o "$cache/small.exe" >/dev/null
"$mksfx" --stub "$stub" "$cache/large.zip" -o "$cache/large.exe" >/dev/null
rm -f "$cache/small.zip" "$cache/large.zip"

bash "$root/tests/wine/wine-env.sh" start "$state" >/dev/null
eval "$(bash "$root/tests/wine/wine-env.sh" env "$state")"
winpath() { echo "Z:${1//\//\\}"; }

# first_file EXE NAME: seconds from the start of an unattended run into
# $cache/out/NAME until first.txt is there whole; the run is then ended.
# Every run waits for Wine's desktop to close first (see extract_vs_unzip.sh).
first_file() {
  local folder=$cache/out/$2
  rm -rf "$folder"
  sync
  sleep 1.5
  python3 - "$WINELOADER" "$1" "$(winpath "$folder")" "$folder/first.txt" "$cache/in/first.txt" <<'PY'
import os, subprocess, sys, time
loader, exe, folder, made, wanted = sys.argv[1:6]
wanted = open(wanted, "rb").read()
start = time.monotonic()
run = subprocess.Popen([loader, exe, "/AUTO", folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
while True:
    try:
        with open(made, "rb") as f:
            if f.read() == wanted:
                break
    except OSError:
        pass
    if time.monotonic() - start > 120:
        run.kill()
        sys.exit("start_large: no first file after 120 s")
    time.sleep(0.002)
print("%.3f" % (time.monotonic() - start))
run.kill()
run.wait()
PY
}

mkdir -p "$cache/out"
first_file "$cache/small.exe" warmsmall >/dev/null
first_file "$cache/large.exe" warmlarge >/dev/null
small_times=() large_times=()
for i in $(seq 1 "$runs"); do
  small_times+=("$(first_file "$cache/small.exe" "small$i")")
  large_times+=("$(first_file "$cache/large.exe" "large$i")")
done
bash "$root/tests/wine/wine-env.sh" stop "$state" >/dev/null 2>&1 || true

python3 - "$(stat -c %s "$cache/small.exe")" "$(stat -c %s "$cache/large.exe")" \
  "${small_times[*]}" "${large_times[*]}" <<'PY'
import statistics, sys
small_size, large_size = int(sys.argv[1]), int(sys.argv[2])
small, large = ([float(t) for t in a.split()] for a in sys.argv[3:5])
print("to the first file, under Wine:")
print("%-34s %s" % ("one-file self-extractor (%d B):" % small_size, "  ".join("%.3f s" % t for t in small)))
print("%-34s %s" % ("1 GB self-extractor (%.2f GB):" % (large_size / 1e9), "  ".join("%.3f s" % t for t in large)))
print("ratio 1 GB / one-file: best %.2f, median %.2f (target: about 1.00)"
      % (min(large) / min(small), statistics.median(large) / statistics.median(small)))
PY
