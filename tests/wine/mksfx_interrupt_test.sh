#!/bin/bash
# mksfx.exe stopped by Ctrl+C while it writes a self-extractor: the
# temporary output beside the old one goes (the system would not delete a
# file that is open unless it was opened to allow it), and the old output
# stays as it was. Wine turns SIGINT into the console's Ctrl+C.
#
#   mksfx_interrupt_test.sh STATE STUB MKSFX_EXE WORK
#
# STATE is the tests' Wine environment, WORK a folder for this test alone
# (about 400 MB while it runs).
set -uo pipefail
source "$(dirname "$0")/sfx_runs.sh"

state=$1 stub=$2 mksfx_exe=$3 work=$4
export SFX_TIME_LIMIT=${SFX_TIME_LIMIT:-120}
MKSFX=(sfx_wine "$state" "$(sfx_winpath "$mksfx_exe")")
rm -rf "$work"
mkdir -p "$work/small" "$work/big"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "mksfx_interrupt_test: FAILED: $*" >&2
  exit 1
}

echo "the old output's only file" > "$work/small/old.txt"
sfx_build "$stub" "$work/small" "$work/out.exe" || fail "building the old output"
cp "$work/out.exe" "$work/old.exe"
# Random bytes: every piece is deflated and found no smaller, which keeps
# mksfx.exe busy for seconds.
head -c 200000000 /dev/urandom > "$work/big/random.bin"

sfx_build "$stub" "$work/big" "$work/out.exe" &
builder=$!
for _ in $(seq 1 300); do
  compgen -G "$work/out.exe.mksfx-*" > /dev/null && break
  sleep 0.1
done
compgen -G "$work/out.exe.mksfx-*" > /dev/null || fail "no temporary output appeared"
# The Wine process of mksfx.exe, not the wrappers that started it.
pkill -INT -f "^[^ ]*mksfx\.exe .*${work##*/}" || fail "no mksfx.exe process to stop"
wait "$builder" && fail "mksfx.exe ended with success after Ctrl+C"
sleep 1
leftover=$(compgen -G "$work/out.exe.mksfx-*")
[[ -z $leftover ]] || fail "the temporary output was left behind: $leftover"
cmp -s "$work/out.exe" "$work/old.exe" || fail "the old output changed"
echo "mksfx_interrupt_test: passed"
