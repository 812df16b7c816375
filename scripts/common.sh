# Shared by the scripts: where builds go and how presets are built.
# SFX_BUILD_ROOT (default: build/ in the repository) and SFX_JOBS (default 2)
# may be set from outside.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${SFX_BUILD_ROOT:-$root/build}
jobs=${SFX_JOBS:-2}

build_preset() {
  local preset=$1 started=$SECONDS
  echo "=== build $preset -> $build_root/$preset"
  # Explicit returns: callers use `build_preset ... ||`, which turns off set -e.
  (cd "$root" && cmake --preset "$preset" -B "$build_root/$preset" >/dev/null) || return 1
  cmake --build "$build_root/$preset" -j "$jobs" || return 1
  echo "=== build $preset done in $((SECONDS - started)) s"
}
