#!/bin/bash
# Pictures of the main dialog in its states, taken under Wine on the tests'
# own Xvfb display: idle, extracting with the meter, finished with the result
# box, and asking for the password.
#
#   scripts/screenshots.sh [OUT_DIR]
#   scripts/screenshots.sh --dpi [OUT_DIR]
#
# Writes idle.png, extracting.png, finished.png and password.png into OUT_DIR
# (default: build/screenshots). With --dpi it renders the idle and extracting
# states at each screen resolution of DPIS, through the LogPixels value of
# the prefix (set back afterwards), as idle-DPI.png and extracting-DPI.png
# in a small palette (default OUT_DIR: docs/dpi). Uses the win64 build (build/win64, or
# $SFX_BUILD_ROOT/win64), configuring it and building what the pictures need
# when that is missing. Do not run it while the Windows tests of that build
# run: they share the display.
#
# tests/wine/ui_pictures.cpp brings up each state and writes STATE.rect (the
# screen area to show, "x y width height"); this script then takes the
# picture with ImageMagick's import and hands back STATE.png.
set -euo pipefail
source "$(dirname "$0")/common.sh"

dpi_mode=false
if [[ ${1:-} == --dpi ]]; then
  dpi_mode=true
  shift
fi
build=$build_root/win64
if $dpi_mode; then out=${1:-$root/docs/dpi}; else out=${1:-$build_root/screenshots}; fi
state=$build/wine
env_script=$root/tests/wine/wine-env.sh
all_states=(idle finished extracting password)
dpi_states=(idle extracting)
DPIS=(96 120 144 192)
picture_timeout=240  # seconds for one state; the extracting one builds a 48 MiB self-extractor first
desktop_key='HKCU\Control Panel\Desktop'

if [[ ! -f $build/CMakeCache.txt ]]; then
  (cd "$root" && cmake --preset win64 -B "$build" >/dev/null)
fi
cmake --build "$build" --target ui_pictures -j "$jobs"

# The display and prefix of the tests; stopped again only if started here.
started_env=false
if ! bash "$env_script" env "$state" >/dev/null 2>&1; then
  bash "$env_script" start "$state"
  started_env=true
fi
eval "$(bash "$env_script" env "$state")"

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/*.rect "$out"/*.rect.tmp

# Wine passes the variables on; the program wants the folder as Windows sees it.
export SFX_PICTURES_DIR="Z:${out//\//\\}"
log=$out/ui_pictures.log
program=""

stop() {
  if [[ -n $program ]]; then kill "$program" 2>/dev/null || true; fi
  if $dpi_mode; then "$WINELOADER" reg delete "$desktop_key" /v LogPixels /f >/dev/null 2>&1 || true; fi
  if $started_env; then bash "$env_script" stop "$state" >/dev/null; fi
}
trap stop EXIT

# Runs the program for the states given and takes each picture as it asks,
# named STATE.png, or STATE-SUFFIX.png when a suffix is given.
take_pictures() {
  local suffix=$1 s waited x y w h name
  shift
  for s in "$@"; do rm -f "$out/$s.png"; done
  SFX_PICTURE_STATES="$*" "$WINELOADER" "$build/tests/wine/ui_pictures.exe" >"$log" 2>&1 &
  program=$!
  for s in "$@"; do
    waited=0
    until [[ -f $out/$s.rect ]]; do
      if ! kill -0 "$program" 2>/dev/null || ((waited >= picture_timeout * 10)); then
        echo "screenshots: no $s picture was asked for; the program said:" >&2
        cat "$log" >&2
        exit 1
      fi
      sleep 0.1
      waited=$((waited + 1))
    done
    read -r x y w h <"$out/$s.rect"
    name=$s${suffix:+-$suffix}
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/$s.tmp.png"
    # The program waits for STATE.png; a picture with a suffix is kept apart,
    # in a small palette.
    if [[ -n $suffix ]]; then convert "$out/$s.tmp.png" +dither -colors 32 "PNG8:$out/$name.png"; fi
    mv "$out/$s.tmp.png" "$out/$s.png"
    rm -f "$out/$s.rect"
    echo "screenshots: $out/$name.png (${w}x${h})"
  done
  local status=0
  wait "$program" || status=$?
  program=""
  if ((status != 0)); then
    echo "screenshots: the program failed; it said:" >&2
    cat "$log" >&2
    exit 1
  fi
  if [[ -n $suffix ]]; then
    for s in "$@"; do rm -f "$out/$s.png"; done
  fi
}

if $dpi_mode; then
  for dpi in "${DPIS[@]}"; do
    "$WINELOADER" reg add "$desktop_key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    take_pictures "$dpi" "${dpi_states[@]}"
  done
else
  take_pictures "" "${all_states[@]}"
fi
rm -f "$log"
