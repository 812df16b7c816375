#!/usr/bin/env bash
# The self-extractor (x86_64 stub, unattended, under Wine) against its peers,
# side by side in one run, with the wall-clock time of every run, the median
# of each side and their ratios:
#
# - big: an archive of about 100 MB of mostly large files, against native
#   `unzip -q`; then the time of a self-extractor of one short file (Wine's
#   start-up and the dialog) and the ratio without it.
# - many: a software tree of about 10,000 files of 100 bytes to 20 KB in 200
#   folders (79 MB, zip -6), against `write_floor.exe`, which writes the same
#   tree under the same Wine with only the calls any unzipper needs (Wine's
#   own floor for this work), and against native `unzip -q`.
# - start: the one-file self-extractor against `one_dialog.exe`, which opens
#   one dialog and closes it (what Wine costs any program with a window).
# - aes: the big archive encrypted with AES-256 by mksfx --encrypt, its unzip
#   timed from the password's Enter to the end, beside the unencrypted one
#   without its start-up: the decryption's speed (no target; Wine's bcrypt is
#   far slower than Windows' own). Runs with big.
#
#   bench/extract_vs_unzip.sh
#
# Uses the builds under build/: MKSFX (default build/host/mksfx/mksfx), STUB
# (default build/win64/stub/sfxstub.exe) and the two programs of the win64
# build's bench/ (BENCH_BIN, default build/win64/bench). The archives are made
# once with zip -6 and kept in build/bench-extract/ (CACHE), with the Wine
# state (a display, a prefix, a wineserver kept running). CASES names the
# cases to run (default "big many start aes"); RUNS sets the number of runs of
# each side (default 3); KEEP=1 keeps the extracted folders. COUNT=1 also
# counts, in one more run of the many-files case, the requests that the
# self-extractor and the floor program make of the wineserver (its own log,
# wineserver -d1): figures that do not depend on the machine's load.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mksfx=${MKSFX:-$root/build/host/mksfx/mksfx}
stub=${STUB:-$root/build/win64/stub/sfxstub.exe}
cache=${CACHE:-$root/build/bench-extract}
bench_bin=${BENCH_BIN:-$root/build/win64/bench}
runs=${RUNS:-3}
cases=${CASES:-big many start aes}
for f in "$mksfx" "$stub" "$bench_bin/write_floor.exe" "$bench_bin/one_dialog.exe"; do
  [[ -f $f ]] || {
    echo "extract_vs_unzip: $f is missing (build the host and win64 presets, or set MKSFX, STUB and BENCH_BIN)" >&2
    exit 2
  }
done
for c in zip unzip /usr/lib/wine/wine64 python3 xdotool; do
  command -v "$c" >/dev/null || { echo "extract_vs_unzip: $c is missing" >&2; exit 2; }
done
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
has_case() { [[ " $cases " == *" $1 "* ]]; }
has_case aes && ! has_case big && cases="$cases big"

# make_archive NAME MEGABYTES LAYOUT: $cache/NAME.zip, made once with zip -6
# from bench/make_data.py's data, the same on every machine.
make_archive() {
  local archive=$cache/$1.zip
  [[ -f $archive ]] && return 0
  echo "extract_vs_unzip: making $archive (once)"
  rm -rf "$cache/$1"
  python3 "$root/bench/make_data.py" "$cache/$1" "$2" "$3"
  (cd "$cache/$1" && zip -q -r -6 "$archive.part" .)
  mv "$archive.part" "$archive"
  rm -rf "$cache/$1"
}

# ---- The archives. big: text, source-like lines, noise and tables of numbers
# in files from a few bytes to several megabytes. many: a software tree, and
# the pack of it that the floor program writes out.
archive=$cache/data.zip
many=$cache/many.zip
has_case big && make_archive data 100 extract
if has_case many; then
  make_archive many 79 many
  [[ -f $cache/many.pack && $cache/many.pack -nt $many ]] || python3 "$root/bench/pack_tree.py" "$many" "$cache/many.pack"
fi

# ---- The self-extractors, made anew each time from the current stub, and one
# of a single short file: its time is what Wine's start-up and the dialog cost.
sfx=$cache/bench.exe
has_case big && "$mksfx" --stub "$stub" "$archive" -o "$sfx" >/dev/null
password=bench-password
aes=$cache/aes.exe
if has_case aes; then
  echo "$password" >"$cache/password.txt"
  "$mksfx" --stub "$stub" "$archive" -o "$aes" --encrypt --password-file "$cache/password.txt" -q >/dev/null
fi
sfx_many=$cache/many.exe
has_case many && "$mksfx" --stub "$stub" "$many" -o "$sfx_many" >/dev/null
small=$cache/small.exe
rm -rf "$cache/small" "$cache/small.zip"
mkdir -p "$cache/small"
echo "one short file" >"$cache/small/short.txt"
(cd "$cache/small" && zip -q "$cache/small.zip" short.txt)
"$mksfx" --stub "$stub" "$cache/small.zip" -o "$small" >/dev/null

# ---- Wine: one display, prefix and wineserver, kept running.
state=$cache/wine
bash "$root/tests/wine/wine-env.sh" start "$state" >/dev/null
eval "$(bash "$root/tests/wine/wine-env.sh" env "$state")"
winpath() { echo "Z:${1//\//\\}"; }

out=$cache/out
now() { date +%s.%N; }
elapsed() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }

# run_wine NAME PROGRAM ARGUMENTS...: one run of a Windows program, which
# writes into $out/NAME. The wineserver closes the desktop (and its explorer
# process) a second after the last program on it ended; the next program then
# starts it again, about 0.2 s here. Every run waits for that, so that each
# starts as a double-click would, from nothing.
run_wine() {
  rm -rf "${out:?}/$1"
  sync
  sleep 1.5
  local start; start=$(now)
  "$WINELOADER" "${@:2}" >/dev/null 2>&1
  elapsed "$start" "$(now)"
}
# run_sfx EXE NAME: one unattended run into $out/NAME.
run_sfx() { run_wine "$2" "$1" /AUTO "$(winpath "$out/$2")"; }
run_floor() { run_wine "$1" "$(winpath "$bench_bin/write_floor.exe")" "$(winpath "$cache/many.pack")" "$(winpath "$out/$1")"; }
run_dialog() { run_wine dialog "$(winpath "$bench_bin/one_dialog.exe")"; }

# run_aes NAME: an unattended run of the AES self-extractor into $out/NAME;
# its prompt is answered by xdotool, and the time counts from the Enter.
run_aes() {
  rm -rf "${out:?}/$1"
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

# run_unzip ARCHIVE NAME
run_unzip() {
  rm -rf "${out:?}/$2"
  sync
  local start; start=$(now)
  unzip -q "$1" -d "$out/$2"
  elapsed "$start" "$(now)"
}

same_tree() {
  diff -rq "$out/$1" "$out/$2" >/dev/null ||
    { echo "extract_vs_unzip: the tree in $out/$1 differs from $out/$2" >&2; exit 1; }
}

mkdir -p "$out"
# Warm-up: the prefix, the page cache of the archives and of the programs;
# each tree is checked against unzip's.
run_sfx "$small" smallwarm >/dev/null
cmp -s "$out/smallwarm/short.txt" "$cache/small/short.txt" ||
  { echo "extract_vs_unzip: the one-file self-extractor did not unzip its file" >&2; exit 1; }
if has_case big; then
  run_sfx "$sfx" sfxwarm >/dev/null
  run_unzip "$archive" unzipwarm >/dev/null
  same_tree sfxwarm unzipwarm
fi
if has_case aes; then
  run_aes aeswarm >/dev/null
  same_tree aeswarm unzipwarm
fi
if has_case many; then
  run_sfx "$sfx_many" manywarm >/dev/null
  run_floor floorwarm >/dev/null
  run_unzip "$many" unzipmanywarm >/dev/null
  same_tree manywarm unzipmanywarm
  same_tree floorwarm unzipmanywarm
fi
has_case start && run_dialog >/dev/null

[[ ${KEEP:-0} == 1 ]] || rm -rf "${out:?}"/*
# Each timed tree is removed once timed (KEEP=1 keeps them): a disk that
# fills with 10,000 files a run slows every later run.
drop() { [[ ${KEEP:-0} == 1 ]] || rm -rf "${out:?}/$1"; }
big_sfx=() big_unzip=() small_times=() many_sfx=() many_floor=() many_unzip=() dialog_times=() aes_times=()
for i in $(seq 1 "$runs"); do
  small_times+=("$(run_sfx "$small" "small$i")")
  if has_case big; then
    big_sfx+=("$(run_sfx "$sfx" "sfx$i")") && drop "sfx$i"
    big_unzip+=("$(run_unzip "$archive" "unzip$i")") && drop "unzip$i"
  fi
  if has_case many; then
    many_sfx+=("$(run_sfx "$sfx_many" "many$i")") && drop "many$i"
    many_floor+=("$(run_floor "floor$i")") && drop "floor$i"
    many_unzip+=("$(run_unzip "$many" "unzipmany$i")") && drop "unzipmany$i"
  fi
  has_case start && dialog_times+=("$(run_dialog)")
  has_case aes && aes_times+=("$(run_aes "aes$i")") && drop "aes$i"
done
[[ ${KEEP:-0} == 1 ]] || rm -rf "${out:?}"/*

# ---- Requests to the wineserver, counted in its own log: the server of this
# state is restarted with -d1 for one run of each program, then as before.
requests_many=
if [[ ${COUNT:-0} == 1 ]] && has_case many; then
  count_requests() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    wineserver -f -d1 2>"$cache/requests.log" </dev/null &
    local server=$!
    sleep 0.5
    "$WINELOADER" "$@" >/dev/null 2>&1 || true
    wineserver -k >/dev/null 2>&1 || true
    wait "$server" 2>/dev/null || true
    python3 - "$cache/requests.log" <<'PY'
import collections, re, sys
counts = collections.Counter()
main = None
for line in open(sys.argv[1], errors="replace"):
    m = re.match(r"^([0-9a-f]{4}): ([a-z_]+)\((?!\) =)", line)
    if not m:
        continue
    # The program's first thread is the first to speak; it does the work.
    main = main or m.group(1)
    if m.group(1) == main:
        counts[m.group(2)] += 1
print("%d in the main thread (%s)" % (sum(counts.values()), " ".join("%s:%d" % kv for kv in counts.most_common(8))))
PY
  }
  rm -rf "${out:?}/countsfx" "${out:?}/countfloor"
  requests_many="$(count_requests "$sfx_many" /AUTO "$(winpath "$out/countsfx")")
$(count_requests "$(winpath "$bench_bin/write_floor.exe")" "$(winpath "$cache/many.pack")" "$(winpath "$out/countfloor")")"
  rm -rf "${out:?}/countsfx" "${out:?}/countfloor"
  wineserver -p >/dev/null 2>&1 </dev/null || true
fi

python3 - "$archive" "$many" "${big_sfx[*]}" "${big_unzip[*]}" "${small_times[*]}" "${many_sfx[*]}" \
  "${many_floor[*]}" "${many_unzip[*]}" "${dialog_times[*]}" "$requests_many" "${aes_times[*]}" <<'PY'
import os, statistics, sys, zipfile
archive, many = sys.argv[1:3]
big_sfx, big_unzip, small, many_sfx, many_floor, many_unzip, dialog = (
    [float(t) for t in a.split()] for a in sys.argv[3:10])
requests = sys.argv[10]
aes = [float(t) for t in sys.argv[11].split()]
median = statistics.median

def row(label, times):
    print("%-34s %s   median %.3f s" % (label, "  ".join("%.3f s" % t for t in times), median(times)))

def ratio(label, ours, peer, target):
    print("ratio %s: best %.2f, median %.2f (target: at most %.2f)"
          % (label, min(ours) / min(peer), median(ours) / median(peer), target))

if big_sfx:
    print("== big: %s, %.1f MB" % (archive, os.path.getsize(archive) / 1e6))
    row("self-extractor under Wine:", big_sfx)
    row("unzip -q:", big_unzip)
    row("one-file self-extractor:", small)
    ratio("self-extractor / unzip", big_sfx, big_unzip, 1.0)
    # What is left once Wine's start-up and the dialog (the quickest one-file
    # run) are taken away.
    work = median(big_sfx) - min(small)
    print("without start-up: %.3f s, ratio %.2f (target: at most 0.70)" % (work, work / median(big_unzip)))
if aes:
    # The AES-256 run from the password's Enter, beside the unencrypted one
    # without its start-up; what it takes longer is the decryption's.
    with zipfile.ZipFile(archive) as z:
        packed = sum(i.compress_size for i in z.infolist()) / 1e6
        unpacked = sum(i.file_size for i in z.infolist()) / 1e6
    decrypting = median(aes)
    print("== aes: the big archive encrypted with AES-256")
    row("AES-256 self-extractor after Enter:", aes)
    print("unzip speed, unencrypted %.0f MB/s, AES-256 %.0f MB/s (of %.1f MB unzipped)"
          % (unpacked / work, unpacked / decrypting, unpacked))
    extra = decrypting - work
    print("decryption: %.3f s more for %.1f MB encrypted, %s (no target)"
          % (extra, packed, "%.0f MB/s" % (packed / extra) if extra > 0 else "within the noise"))
if many_sfx:
    print("== many: %s, %.1f MB" % (many, os.path.getsize(many) / 1e6))
    row("self-extractor under Wine:", many_sfx)
    row("write_floor.exe under Wine:", many_floor)
    row("unzip -q:", many_unzip)
    ratio("self-extractor / floor", many_sfx, many_floor, 1.5)
    print("ratio self-extractor / unzip: median %.2f; floor / unzip: median %.2f"
          % (median(many_sfx) / median(many_unzip), median(many_floor) / median(many_unzip)))
    if requests:
        sfx_requests, floor_requests = requests.split("\n")
        print("wineserver requests, self-extractor: %s" % sfx_requests)
        print("wineserver requests, write_floor:    %s" % floor_requests)
if dialog:
    print("== start")
    row("one-file self-extractor:", small)
    row("one_dialog.exe under Wine:", dialog)
    ratio("one-file self-extractor / one dialog", small, dialog, 1.3)
PY
