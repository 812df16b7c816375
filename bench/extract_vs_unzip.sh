#!/usr/bin/env bash
# The self-extractor (x86_64 stub, unattended, under Wine) against native
# `unzip -q` on the same archive of about 100 MB: wall-clock times of each
# run, the best and the median of each side, and their ratio; then the time
# of a self-extractor of one short file (Wine's start-up and the dialog) and
# the ratio without it; then the same archive encrypted with AES-256 by
# mksfx --encrypt, its unzip timed from the password's Enter to the end,
# beside the unencrypted one without its start-up: the decryption's speed
# (no target; Wine's bcrypt is far slower than Windows' own).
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
for c in zip unzip /usr/lib/wine/wine64 python3 xdotool; do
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
  python3 "$root/bench/make_data.py" "$cache/data" 100 extract
  (cd "$cache/data" && zip -q -r -6 "$archive.part" .)
  mv "$archive.part" "$archive"
  rm -rf "$cache/data"
fi

# ---- The self-extractor, made anew each time from the current stub, and one
# of a single short file: its time is what Wine's start-up and the dialog cost.
sfx=$cache/bench.exe
"$mksfx" --stub "$stub" "$archive" -o "$sfx" >/dev/null
small=$cache/small.exe
rm -rf "$cache/small" "$cache/small.zip"
mkdir -p "$cache/small"
echo "one short file" >"$cache/small/short.txt"
(cd "$cache/small" && zip -q "$cache/small.zip" short.txt)
"$mksfx" --stub "$stub" "$cache/small.zip" -o "$small" >/dev/null
password=bench-password
echo "$password" >"$cache/password.txt"
aes=$cache/aes.exe
"$mksfx" --stub "$stub" "$archive" -o "$aes" --encrypt --password-file "$cache/password.txt" -q >/dev/null

# ---- Wine: one display, prefix and wineserver, kept running.
state=$cache/wine
bash "$root/tests/wine/wine-env.sh" start "$state" >/dev/null
eval "$(bash "$root/tests/wine/wine-env.sh" env "$state")"
winpath() { echo "Z:${1//\//\\}"; }

out=$cache/out
now() { date +%s.%N; }
elapsed() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }

# run_sfx EXE NAME: one unattended run into $out/NAME. The wineserver closes
# the desktop (and its explorer process) a second after the last program on it
# ended; the next program then starts it again, about 0.2 s here. Every run
# waits for that, so that each starts as a double-click would, from nothing.
run_sfx() {
  rm -rf "$out/$2"
  sync
  sleep 1.5
  local start; start=$(now)
  "$WINELOADER" "$1" /AUTO "$(winpath "$out/$2")" >/dev/null 2>&1
  elapsed "$start" "$(now)"
}

# run_aes NAME: an unattended run of the AES self-extractor into $out/NAME;
# its prompt is answered by xdotool, and the time counts from the Enter.
run_aes() {
  rm -rf "$out/$1"
  sync
  sleep 1.5
  "$WINELOADER" "$aes" /AUTO "$(winpath "$out/$1")" >/dev/null 2>&1 &
  local pid=$! window=""
  for _ in $(seq 1 200); do
    window=$(xdotool search --name "Tolvar Self-Extractor - Password" 2>/dev/null | head -1) && [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n $window ]] || { echo "extract_vs_unzip: no password prompt" >&2; kill "$pid"; exit 1; }
  sleep 0.3
  xdotool type --window "$window" --delay 20 "$password"
  local start; start=$(now)
  xdotool key --window "$window" Return
  wait "$pid"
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
run_sfx "$sfx" sfxwarm >/dev/null
run_unzip warm >/dev/null
if ! diff -rq "$out/sfxwarm" "$out/unzipwarm" >/dev/null; then
  echo "extract_vs_unzip: the self-extractor's tree differs from unzip's" >&2
  exit 1
fi
run_sfx "$small" smallwarm >/dev/null
run_aes aeswarm >/dev/null
if ! diff -rq "$out/aeswarm" "$out/unzipwarm" >/dev/null; then
  echo "extract_vs_unzip: the AES self-extractor's tree differs from unzip's" >&2
  exit 1
fi
cmp -s "$out/smallwarm/short.txt" "$cache/small/short.txt" ||
  { echo "extract_vs_unzip: the one-file self-extractor did not unzip its file" >&2; exit 1; }

sfx_times=() unzip_times=() small_times=() aes_times=()
for i in $(seq 1 "$runs"); do
  small_times+=("$(run_sfx "$small" "small$i")")
  sfx_times+=("$(run_sfx "$sfx" "sfx$i")")
  unzip_times+=("$(run_unzip "$i")")
  aes_times+=("$(run_aes "aes$i")")
done
[[ ${KEEP:-0} == 1 ]] || rm -rf "$out"

python3 - "$archive" "${sfx_times[*]}" "${unzip_times[*]}" "${small_times[*]}" "${aes_times[*]}" <<'PY'
import os, statistics, sys, zipfile
archive = sys.argv[1]
sfx, unzip, small, aes = ([float(t) for t in a.split()] for a in sys.argv[2:6])
print("archive: %s, %.1f MB" % (archive, os.path.getsize(archive) / 1e6))
for label, times in (("self-extractor under Wine:", sfx), ("unzip -q:", unzip),
                     ("one-file self-extractor:", small)):
    print("%-28s %s" % (label, "  ".join("%.3f s" % t for t in times)))
best = min(sfx) / min(unzip)
median = statistics.median(sfx) / statistics.median(unzip)
print("ratio self-extractor / unzip: best %.2f, median %.2f (target: at most 1.00)" % (best, median))
# What is left once Wine's start-up and the dialog (the quickest one-file run)
# are taken away.
work = statistics.median(sfx) - min(small)
print("without start-up: %.3f s, ratio %.2f (target: at most 0.80)" % (work, work / statistics.median(unzip)))
# The AES-256 run from the password's Enter, beside the unencrypted one
# without its start-up; what it takes longer is the decryption's.
with zipfile.ZipFile(archive) as z:
    packed = sum(i.compress_size for i in z.infolist()) / 1e6
    unpacked = sum(i.file_size for i in z.infolist()) / 1e6
decrypting = statistics.median(aes)
print("AES-256 self-extractor after Enter: %s" % "  ".join("%.3f s" % t for t in aes))
print("unzip speed, unencrypted %.0f MB/s, AES-256 %.0f MB/s (of %.1f MB unzipped)"
      % (unpacked / work, unpacked / decrypting, unpacked))
extra = decrypting - work
print("decryption: %.3f s more for %.1f MB encrypted, %s (no target)"
      % (extra, packed, "%.0f MB/s" % (packed / extra) if extra > 0 else "within the noise"))
PY
