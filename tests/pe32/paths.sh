# Sourced by the PE32 runs with the run's own arguments: the repository, the
# build root ($1, default build/ of the repository), the 32-bit Wine state
# kept there, and the programs under test; and the helpers of the Wine runs.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/tests/wine/sfx_runs.sh"
build_root=${1:-$root/build}
state=$build_root/win32/wine
stub=$build_root/win32/stub/sfxstub.exe
mksfx=$build_root/host/mksfx/mksfx
