#!/bin/bash
# mksfx.exe under Wine and the native mksfx make the same self-extractor, byte
# for byte, of an archive and of a folder (in the same time zone: a folder's
# times are stored as local times), and of the archive with an icon file and
# version information.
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

python3 "$(dirname "$0")/../pe/make_icon.py" "$work/sample.ico" || exit 1

# same_bytes INPUT [ICON]: both builders make INPUT's self-extractor, with the
# icon file and version information when ICON is given.
same_bytes() {
  local input=$1 icon=${2:-} resources=() builder
  for builder in native windows; do
    if [[ $builder == native ]]; then
      MKSFX=("$native") UNIX_PATHS=1
    else
      MKSFX=(sfx_wine "$state" "$(sfx_winpath "$mksfx_exe")") UNIX_PATHS=0
    fi
    [[ -z $icon ]] || resources=(--icon "$(sfx_mksfx_path "$icon")" --version-info FileVersion=1.2.3.4)
    sfx_build "$stub" "$input" "$work/$builder.exe" "${resources[@]}" || return 1
  done
  if cmp "$work/native.exe" "$work/windows.exe"; then
    echo "same_bytes_test: the same bytes from $(basename "$input")${icon:+ with an icon and version information}"
  else
    echo "same_bytes_test: FAILED: mksfx.exe and mksfx differ for $input${icon:+ with $icon}" >&2
    return 1
  fi
}

status=0
same_bytes "$fixture/mixed.zip" || status=1
same_bytes "$fixture/tree" || status=1
same_bytes "$fixture/mixed.zip" "$work/sample.ico" || status=1
exit "$status"
