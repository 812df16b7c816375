#!/bin/sh
# The short fuzz run of CI: every fuzzer a build of the fuzz preset made
# (default build/fuzz), the decoder's for SECONDS and each other for its
# share of that (a quarter, at least 10 s), stopping at the first finding;
# builds nothing. Each keeps its corpus in BUILD/fuzz/short/NAME. Exits
# non-zero on any finding: a crash, a sanitizer report, a timeout or running
# out of memory.
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 SECONDS [BUILD_DIR]" >&2
  exit 2
fi
seconds=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/fuzzers.sh"
build=$(cd "${2:-$here/../build/fuzz}" && pwd)
list=$(fuzzer_list "$build") || exit 2
out=$build/fuzz/short
tab=$(printf '\t')
summary=""
while IFS=$tab read -r name program max_len share seeds; do
  time=$((seconds * share / 4))
  [ "$time" -ge 10 ] || time=10
  rm -rf "$out/$name/findings"
  run_fuzzer "$program" "$time" "$max_len" "$out/$name/corpus" "$out/$name/findings" "$out/$name/log" "$seeds" stop
  if [ "$fuzz_status" -ne 0 ] || [ "$fuzz_found" -ne 0 ]; then
    tail -n 60 "$out/$name/log" >&2
    echo "$0: $name found a problem (exit $fuzz_status); inputs in $out/$name/findings" >&2
    exit 1
  fi
  echo "$0: $name: $fuzz_runs runs in $time s, no findings"
  summary="$summary, $name $time s"
done <"$list"
echo "$0: no findings (${summary#, })"
