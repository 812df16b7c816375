#!/bin/bash
# mksfx.exe under Wine and the native mksfx make the same self-extractor, byte
# for byte, of an archive and of a folder (in the same time zone: a folder's
# times are stored as local times).
#
#   same_bytes_test.sh STATE STUB MKSFX_EXE NATIVE_MKSFX FIXTURE WORK
#
# FIXTURE holds mixed.zip and the tree it was made of. Exit code 77 (skipped)
# when the native mksfx is not built.
set -uo pipefail
source "$(dirname "$0")/sfx_runs.sh"

state=$1 stub=$2 mksfx_exe=$3 native=$4 fixture=$5 work=$6
export SFX_TIME_LIMIT=${SFX_TIME_LIMIT:-120}
if [[ ! -x $native ]]; then
  echo "same_bytes_test: skipped: no native mksfx at $native (preset host)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"

status=0
for input in "$fixture/mixed.zip" "$fixture/tree"; do
  MKSFX=("$native") UNIX_PATHS=1
  sfx_build "$stub" "$input" "$work/native.exe" || exit 1
  MKSFX=(sfx_wine "$state" "$(sfx_winpath "$mksfx_exe")") UNIX_PATHS=0
  sfx_build "$stub" "$input" "$work/windows.exe" || exit 1
  if cmp "$work/native.exe" "$work/windows.exe"; then
    echo "same_bytes_test: the same bytes from $(basename "$input")"
  else
    echo "same_bytes_test: FAILED: mksfx.exe and mksfx differ for $input" >&2
    status=1
  fi
done
exit "$status"
