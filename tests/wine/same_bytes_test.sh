#!/bin/bash
# mksfx.exe under Wine and the native mksfx make the same self-extractor, byte
# for byte, of an archive and of a folder (in the same time zone: a folder's
# times are stored as local times), and of the archive with an icon file and
# version information. Given texts outside the code page of the run and an
# archive whose path is in that code page but not in ASCII, mksfx.exe keeps
# the texts as typed and opens the archive: the native --dump shows the texts.
# An archive whose path that code page cannot hold is refused by name.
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
use_builder() {
  if [[ $1 == native ]]; then
    MKSFX=("$native") UNIX_PATHS=1
  else
    MKSFX=(sfx_wine "$state" "$(sfx_winpath "$mksfx_exe")") UNIX_PATHS=0
  fi
}

same_bytes() {
  local input=$1 icon=${2:-} resources=() builder
  for builder in native windows; do
    use_builder "$builder"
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

# Under C.UTF-8 Wine's ANSI code page is 1252, which has "é" and neither the
# Greek nor the Japanese letters.
same_texts() {
  local caption="Εγκατάσταση 日本語" prompt="Να συνεχίσω; 続けますか? 😀" input="$work/café.zip" builder dumped
  cp "$fixture/mixed.zip" "$input" || return 1
  for builder in native windows; do
    use_builder "$builder"
    LANG=C.UTF-8 LC_ALL=C.UTF-8 sfx_build "$stub" "$input" "$work/texts_$builder.exe" --caption "$caption" \
      --prompt "$prompt" || return 1
  done
  dumped=$("$native" --dump "$work/texts_windows.exe") || return 1
  if ! grep -Fqx "caption: \"$caption\"" <<<"$dumped" || ! grep -Fqx "prompt: \"$prompt\"" <<<"$dumped"; then
    echo "$dumped" >&2
    echo "same_bytes_test: FAILED: mksfx.exe did not keep the caption and the prompt as typed" >&2
    return 1
  fi
  if cmp "$work/texts_native.exe" "$work/texts_windows.exe"; then
    echo "same_bytes_test: the same bytes with texts outside the code page from $(basename "$input")"
  else
    echo "same_bytes_test: FAILED: mksfx.exe and mksfx differ with texts outside the code page" >&2
    return 1
  fi
}

refuses_path_outside_code_page() {
  local input="$work/Ελληνικά.zip" said
  cp "$fixture/mixed.zip" "$input" || return 1
  use_builder windows
  if said=$(LANG=C.UTF-8 LC_ALL=C.UTF-8 sfx_build "$stub" "$input" "$work/greek.exe" 2>&1); then
    echo "same_bytes_test: FAILED: mksfx.exe took $input under code page 1252" >&2
    return 1
  fi
  local expected="mksfx: $(sfx_winpath "$input"): the name cannot be written in code page 1252, which has no"
  expected+=" character U+0395 (Ε)"
  said=${said//$'\r'/}
  if [[ ${said%%$'\n'*} != "$expected" || -e $work/greek.exe ]]; then
    echo "$said" >&2
    echo "same_bytes_test: FAILED: mksfx.exe did not refuse $input by name" >&2
    return 1
  fi
  echo "same_bytes_test: a path outside the code page refused by name"
}

status=0
same_texts || status=1
refuses_path_outside_code_page || status=1
same_bytes "$fixture/mixed.zip" || status=1
same_bytes "$fixture/tree" || status=1
same_bytes "$fixture/mixed.zip" "$work/sample.ico" || status=1
exit "$status"
