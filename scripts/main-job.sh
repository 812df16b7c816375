#!/bin/bash
# The main job end to end: build everything, make a self-extractor from a
# small sample folder with the builder, run it unattended under Wine, and
# compare what it unpacked with the sample.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash "$root/scripts/build.sh"

work=$build_root/main-job
wine_state=$build_root/win64/wine
mksfx=$build_root/host/mksfx/mksfx
stub=$build_root/win64/stub/sfxstub.exe
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() {
  echo
  echo "main-job: FAILED at: $1"
  [[ -n ${2:-} ]] && echo "main-job: $2"
  exit 1
}
stop_wine() { bash "$root/tests/wine/wine-env.sh" stop "$wine_state" >/dev/null 2>&1 || true; }
trap stop_wine EXIT

echo "=== 1. sample folder"
mkdir -p sample/docs/empty-folder sample/data
printf 'Hello from the sample.\r\n' >sample/readme.txt
printf '' >sample/docs/empty.txt
python3 - <<'PY'
import random
random.seed(7)
# Text that deflates well, and bytes that do not (stored by zip).
with open("sample/docs/notes.txt", "w", newline="\r\n") as f:
    for i in range(2000):
        f.write("line %d of the notes, the same words again and again\n" % i)
with open("sample/data/noise.bin", "wb") as f:
    f.write(bytes(random.getrandbits(8) for _ in range(70000)))
PY
find sample -print | sort

echo "=== 2. zip it with Info-ZIP zip"
(cd sample && zip -r -X ../sample.zip .) || fail "zip"
unzip -v sample.zip

echo "=== 3. build the self-extractor with mksfx"
[[ -x $mksfx ]] || fail "mksfx" "the builder $mksfx was not built"
"$mksfx" --stub "$stub" sample.zip -o sample.exe ||
  fail "mksfx" "the builder could not make sample.exe"
ls -l sample.exe

echo "=== 4. run it under Wine: sample.exe /AUTO <folder>"
target="Z:${work//\//\\}\\out"
echo "target folder: $target"
bash "$root/tests/wine/wine-env.sh" start "$wine_state"
status=0
timeout --kill-after=10 180 bash "$root/tests/wine/wine-run.sh" "$wine_state" \
  "$work/sample.exe" /AUTO "$target" || status=$?
echo "sample.exe exit code: $status"
[[ $status == 124 ]] && fail "extraction" "sample.exe did not end within 180 s (a box waiting for an answer?)"
[[ $status == 0 ]] || fail "extraction" "sample.exe ended with exit code $status"

echo "=== 5. compare the unpacked tree with the sample"
[[ -d out ]] || fail "comparison" "nothing was unpacked into $work/out"
find out -print | sort
diff -r sample out || fail "comparison" "the unpacked files differ from the sample"

echo
echo "main-job: OK: the self-extractor unpacked the sample exactly"
