#!/bin/bash
# Checks that the includes keep to the layers, builds everything, then runs
# every test: the native tests, the Windows-side tests under Wine, the
# shipped PE32 end to end under 32-bit Wine (and with an archive beyond
# 2 GiB), a short fuzz run, and the checks of the built stubs. Every step
# runs even when an earlier one failed (the build too); the exit code is 1
# if any failed.
set -euo pipefail
source "$(dirname "$0")/common.sh"

started=$SECONDS
passed=()
skipped=()
failed=()
# A step's exit code 77 says it was skipped (a large run on a disk without
# room for it, say): named at the end, not failed.
step() {
  local name=$1 begun=$SECONDS status=0
  shift
  echo
  echo "=== $name"
  "$@" || status=$?
  if [[ $status == 0 ]]; then
    passed+=("$name")
    echo "=== $name: passed in $((SECONDS - begun)) s"
  elif [[ $status == 77 ]]; then
    skipped+=("$name")
    echo "=== $name: skipped after $((SECONDS - begun)) s"
  else
    failed+=("$name")
    echo "=== $name: FAILED after $((SECONDS - begun)) s"
  fi
}

step "layer check self-test" python3 "$root/scripts/test_check_layers.py"
step "includes point down the layers" python3 "$root/scripts/check_layers.py" "$root"
# A failed build is a failed step; the tests still run, so that the run
# shows everything that works and everything that does not.
step "build" bash "$root/scripts/build.sh"
step "native tests" ctest --test-dir "$build_root/host" --output-on-failure -j "$jobs"
step "Windows tests under Wine" ctest --test-dir "$build_root/win64" --output-on-failure
step "the shipped PE32 under 32-bit Wine" bash "$root/tests/pe32/run.sh" "$build_root"
step "the shipped PE32 with an archive beyond 2 GiB" bash "$root/tests/pe32/large_run.sh" "$build_root"
step "short fuzz run (60 s)" sh "$root/fuzz/run.sh" 60 "$build_root/fuzz"
step "stub checker self-test" python3 "$root/tests/pe/test_check_pe.py"
step "PE32 structure of the shipped stub" \
  python3 "$root/tests/pe/check_pe.py" structure "$build_root/win32/stub/sfxstub.exe"
step "signature scan of both stubs" \
  python3 "$root/tests/pe/check_pe.py" scan \
  "$build_root/win32/stub/sfxstub.exe" "$build_root/win64/stub/sfxstub.exe"
step "self-extractor checker self-test" \
  python3 "$root/tests/pe/test_check_sfx.py" "$build_root/host/mksfx/mksfx" "$build_root/win32/stub/sfxstub.exe"
step "self-extractors made from the PE32 stub" \
  python3 "$root/tests/pe/check_sfx.py" make "$build_root/host/mksfx/mksfx" "$build_root/win32/stub/sfxstub.exe"
# The resource checks read with pefile, which Debian's own interpreter has
# (python3-pefile); a python3 earlier on PATH may not.
stubs=("$build_root/win32/stub/sfxstub.exe" "$build_root/win64/stub/sfxstub.exe")
step "manifest checker self-test" /usr/bin/python3 "$root/tests/pe/test_check_resources.py" "${stubs[0]}"
step "application manifest of both stubs" /usr/bin/python3 "$root/tests/pe/check_resources.py" manifest "${stubs[@]}"
step "icons and version information of self-extractors from both stubs" \
  /usr/bin/python3 "$root/tests/pe/check_resources.py" sfx "$build_root/host/mksfx/mksfx" "${stubs[@]}"

echo
echo "test.sh finished in $((SECONDS - started)) s"
for name in "${skipped[@]}"; do echo "  skipped: $name"; done
for name in "${failed[@]}"; do echo "  FAILED: $name"; done
echo "steps: ${#passed[@]} passed, ${#skipped[@]} skipped, ${#failed[@]} failed"
[[ ${#failed[@]} == 0 ]]
