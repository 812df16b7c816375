#!/bin/sh
# Runs the decoder's fuzzer for SECONDS, then the decryption fuzzer, the
# builder's archive fuzzer and its resource fuzzer for a quarter of that each
# (at least 10 s), from a build of the fuzz preset (default build/fuzz);
# builds nothing. Exits
# non-zero on any finding: a crash, a sanitizer report, a timeout or running
# out of memory.
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 SECONDS [BUILD_DIR]" >&2
  exit 2
fi
seconds=$1
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${2:-$here/../build/fuzz}" && pwd)/fuzz

# fuzz WHAT FUZZER SECONDS MAX_LEN PREFIX [SEEDS]: one run, with a corpus of
# its own (PREFIXcorpus, so that the seeds stay as generated) and its
# findings in PREFIXfindings.
fuzz() {
  what=$1 fuzzer=$build/$2 time=$3 max_len=$4 corpus=$build/${5}corpus findings=$build/${5}findings
  shift 5
  if [ ! -x "$fuzzer" ]; then
    echo "$0: no fuzzer at $fuzzer; build the fuzz preset first" >&2
    exit 2
  fi
  mkdir -p "$corpus" "$findings"
  rm -f "$findings"/*
  status=0
  "$fuzzer" "$corpus" "$@" \
    -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$findings/" || status=$?
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    echo "$0: the $what fuzzer found a problem (exit $status); inputs in $findings" >&2
    exit 1
  fi
}

# The decryption's input space is small and flat, and the builder's archive
# reading is fast to cover from its seeds: a quarter of the time each.
quarter=$((seconds / 4))
[ "$quarter" -ge 10 ] || quarter=10
fuzz decoder inflate_fuzzer "$seconds" 65536 "" "$build/seeds"
fuzz decryption crypt_fuzzer "$quarter" 8192 crypt_
fuzz archive mksfx_archive_fuzzer "$quarter" 65536 archive_ "$build/archive_seeds"
fuzz resource mksfx_resource_fuzzer "$quarter" 65536 resource_ "$build/resource_seeds"
echo "$0: no findings in $seconds s (decoder), $quarter s (decryption), $quarter s (archives) and $quarter s (resources)"
