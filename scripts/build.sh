#!/bin/bash
# Builds every preset: host (builder, native tests, benchmarks), win32 (the
# shipped stub), win64 (stub and Windows-side tests), fuzz (libFuzzer targets).
# A preset that fails does not stop the others; the exit code is 1 if any did.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash "$root/scripts/setup.sh"
started=$SECONDS
failed=()
for preset in host win32 win64 fuzz; do
  build_preset "$preset" || { failed+=("$preset"); echo "=== build $preset FAILED"; }
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "build: FAILED for ${failed[*]} after $((SECONDS - started)) s"
  exit 1
fi
echo "build: all presets built in $((SECONDS - started)) s"
