#!/bin/bash
# The long fuzz run: every fuzzer a build of the fuzz preset made (default
# build/fuzz; the build lists them, so one added later runs too) for MINUTES
# each, one after the other, going on after a finding. Each keeps its corpus
# between runs in BUILD/fuzz/long/NAME/corpus; what a run finds goes into a
# folder of its own, named in the output. Prints runs and findings per
# fuzzer at the end, and exits 1 on any finding. Builds nothing.
#   bash scripts/fuzz-long.sh MINUTES [BUILD_DIR]
set -euo pipefail
if [[ $# -lt 1 || $# -gt 2 || ! $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 MINUTES [BUILD_DIR]" >&2
  exit 2
fi
minutes=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../fuzz/fuzzers.sh"
build=$(cd "${2:-$here/../build/fuzz}" && pwd)
list=$(fuzzer_list "$build") || exit 2
out=$build/fuzz/long
stamp=$(date +%Y%m%d-%H%M%S)
report=()
total_found=0
while IFS=$'\t' read -r name program max_len share seeds; do
  findings=$out/$name/findings-$stamp
  log=$out/$name/log-$stamp.txt
  echo "=== $name: $minutes min from $(date +%H:%M:%S); output in $log"
  run_fuzzer "$program" $((minutes * 60)) "$max_len" "$out/$name/corpus" "$findings" "$log" "$seeds" go-on
  if [[ $fuzz_status -ne 0 && $fuzz_found -eq 0 ]]; then fuzz_found=1; fi  # it failed without leaving an input
  corpus=$(ls -A "$out/$name/corpus" | wc -l)
  if [[ $fuzz_found -eq 0 ]]; then
    rmdir "$findings"
    where="none"
  else
    where="$findings"
  fi
  echo "=== $name: ${fuzz_runs:-0} runs, $fuzz_found findings (exit $fuzz_status)"
  report+=("$(printf '%-24s %6s min %14s runs %8s inputs in corpus   findings: %s' \
    "$name" "$minutes" "${fuzz_runs:-0}" "$corpus" "$where")")
  total_found=$((total_found + fuzz_found))
done <"$list"
echo
echo "fuzz-long.sh: every fuzzer for $minutes min"
printf '%s\n' "${report[@]}"
if [[ $total_found -ne 0 ]]; then
  echo "fuzz-long.sh: $total_found findings" >&2
  exit 1
fi
echo "fuzz-long.sh: no findings"
