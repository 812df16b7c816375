#!/bin/sh
# Runs the decoder's fuzzer for SECONDS, then the decryption fuzzer and the
# builder's archive fuzzer for a quarter of that each (at least 10 s), from a
# build of the fuzz preset (default build/fuzz); builds nothing. Exits
# non-zero on any finding: a crash, a sanitizer report, a timeout or running
# out of memory.
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 SECONDS [BUILD_DIR]" >&2
  exit 2
fi
seconds=$1
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${2:-$here/../build/fuzz}" && pwd)
fuzzer=$build/fuzz/inflate_fuzzer
seeds=$build/fuzz/seeds
if [ ! -x "$fuzzer" ]; then
  echo "$0: no fuzzer at $fuzzer; build the fuzz preset first" >&2
  exit 2
fi
# A corpus of its own, so that the seeds stay as generated; findings go to
# a folder of their own too.
corpus=$build/fuzz/corpus
findings=$build/fuzz/findings
mkdir -p "$corpus" "$findings"
rm -f "$findings"/*
status=0
"$fuzzer" "$corpus" "$seeds" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$findings/" || status=$?
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
  echo "$0: the fuzzer found a problem (exit $status); inputs in $findings" >&2
  exit 1
fi

# ---- Traditional decryption: crypt_fuzzer ------------------------------------
# A small, flat input space: a quarter of the time is plenty.
crypt_fuzzer=$build/fuzz/crypt_fuzzer
crypt_seconds=$((seconds / 4))
[ "$crypt_seconds" -ge 10 ] || crypt_seconds=10
if [ ! -x "$crypt_fuzzer" ]; then
  echo "$0: no fuzzer at $crypt_fuzzer; build the fuzz preset first" >&2
  exit 2
fi
crypt_corpus=$build/fuzz/crypt_corpus
crypt_findings=$build/fuzz/crypt_findings
mkdir -p "$crypt_corpus" "$crypt_findings"
rm -f "$crypt_findings"/*
status=0
"$crypt_fuzzer" "$crypt_corpus" \
  -max_total_time="$crypt_seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -print_final_stats=1 -artifact_prefix="$crypt_findings/" || status=$?
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$crypt_findings")" ]; then
  echo "$0: the decryption fuzzer found a problem (exit $status); inputs in $crypt_findings" >&2
  exit 1
fi

# ---- The builder's archive reading: mksfx_archive_fuzzer ----------------------
# A quarter of the time too (at least 10 s), from the archive seeds.
archive_fuzzer=$build/fuzz/mksfx_archive_fuzzer
archive_seconds=$crypt_seconds
archive_seeds=$build/fuzz/archive_seeds
if [ ! -x "$archive_fuzzer" ]; then
  echo "$0: no fuzzer at $archive_fuzzer; build the fuzz preset first" >&2
  exit 2
fi
archive_corpus=$build/fuzz/archive_corpus
archive_findings=$build/fuzz/archive_findings
mkdir -p "$archive_corpus" "$archive_findings"
rm -f "$archive_findings"/*
status=0
"$archive_fuzzer" "$archive_corpus" "$archive_seeds" \
  -max_total_time="$archive_seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$archive_findings/" || status=$?
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$archive_findings")" ]; then
  echo "$0: the archive fuzzer found a problem (exit $status); inputs in $archive_findings" >&2
  exit 1
fi
echo "$0: no findings in $seconds s (decoder), $crypt_seconds s (decryption) and $archive_seconds s (archives)"
