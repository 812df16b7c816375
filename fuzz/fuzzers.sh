# What fuzz/run.sh (the short run of CI) and scripts/fuzz-long.sh share: the
# list of fuzzers a build of the fuzz preset made, and the one procedure that
# runs each of them. Sourced, with $0 the script that sources it.

# fuzzer_list BUILD: the path of BUILD/fuzz/fuzzers.txt, which the build
# writes: a line for every fuzzer it made, with tab-separated fields: name,
# program, longest input, share of the short run in quarters, seed folder
# ("-" for none). Exits when there is none.
fuzzer_list() {
  if [ ! -f "$1/fuzz/fuzzers.txt" ]; then
    echo "$0: no list of fuzzers in $1/fuzz; build the fuzz preset first" >&2
    exit 2
  fi
  echo "$1/fuzz/fuzzers.txt"
}

# run_fuzzer PROGRAM SECONDS MAX_LEN CORPUS FINDINGS LOG SEEDS MODE: runs one
# fuzzer for SECONDS on its corpus (new inputs are kept there, so that the
# seeds stay as generated), writing what it finds into FINDINGS and its
# output into LOG. MODE "stop" ends it at the first finding; "go-on" keeps
# it going in fork mode for the whole time. Sets fuzz_status (its exit code),
# fuzz_runs (the inputs it ran) and fuzz_found (the files in FINDINGS): a
# crash, a sanitizer report, a timeout, running out of memory.
run_fuzzer() {
  program=$1 seconds=$2 max_len=$3 corpus=$4 findings=$5 log=$6 seeds=$7 mode=$8
  if [ ! -x "$program" ]; then
    echo "$0: no fuzzer at $program; build the fuzz preset first" >&2
    exit 2
  fi
  mkdir -p "$corpus" "$findings"
  set -- "$corpus"
  if [ "$seeds" != - ]; then set -- "$@" "$seeds"; fi
  if [ "$mode" = go-on ]; then set -- "$@" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1; fi
  fuzz_status=0
  "$program" "$@" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$findings/" </dev/null >"$log" 2>&1 || fuzz_status=$?
  # "Done N runs" closes a run that ended in time; the status lines "#N..."
  # count a forked run and one stopped by a finding.
  fuzz_runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
  if [ -z "$fuzz_runs" ]; then fuzz_runs=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1); fi
  fuzz_found=$(ls -A "$findings" | wc -l | tr -d ' ')
}
