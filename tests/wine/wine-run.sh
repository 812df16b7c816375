#!/bin/bash
# Runs a Windows program under the tests' Wine environment and passes its
# exit code through. CMake uses it as the emulator of the Windows-side tests:
#
#   wine-run.sh STATE PROGRAM.exe [ARGS...]
#
# STATE is the folder that wine-env.sh keeps the display, the prefix and the
# wineserver in. When the environment is not up (a test run by hand), it is
# started here and stays up until `wine-env.sh stop STATE`.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
state=${1:?usage: wine-run.sh STATE PROGRAM [ARGS...]}
shift
[[ $# -ge 1 ]] || { echo "usage: wine-run.sh STATE PROGRAM [ARGS...]" >&2; exit 2; }

if ! assignments=$("$here/wine-env.sh" env "$state" 2>/dev/null) ||
   [[ ! -f $state/prefix/sfx-prefix-ready ]]; then
  echo "wine-run: starting the Wine environment in $state" >&2
  "$here/wine-env.sh" start "$state" >&2
  assignments=$("$here/wine-env.sh" env "$state")
fi
eval "$assignments"

# Wine's helper processes (services, the desktop) outlive the program and
# keep whatever output they inherited open; CTest would wait for that pipe to
# close. So the output goes through files and is copied out at the end.
out=$(mktemp "$state/run.XXXXXX")
err=$(mktemp "$state/run.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
status=0
"$WINELOADER" "$@" >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit "$status"
