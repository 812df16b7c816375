#!/bin/bash
# Installs what the project needs on a Debian 12 machine (run as root).
# Quick when everything is there already: it then only asks dpkg.
set -euo pipefail

packages=(
  # native build, tests, benchmarks, fuzzing
  cmake ninja-build g++ clang libclang-rt-14-dev
  googletest libgtest-dev libbenchmark-dev zlib1g-dev
  # cross compilers (each pulls its -posix and -win32 variants) and zlib for them
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev
  # 64-bit Wine only: `wine` is the launcher, wine64 the loader it picks
  wine wine64 fonts-wine
  # the X libraries that Wine's X11 driver loads at run time
  libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1 libxfixes3
  # a display for the Windows-side tests, and tools to look at it
  xvfb xauth x11-utils xdotool imagemagick
  # archive peers and fixture makers
  zip unzip p7zip-full python3 file
  # an independent reader of the built programs' resources
  python3-pefile
  # the Japanese locale, under which Wine runs with code page 932
  locales
)
commands=(
  cmake ninja g++ clang i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix
  wine wineserver Xvfb xdpyinfo xdotool zip unzip 7z python3 file flock setsid
)

all_present() {
  local status missing=0 cmd
  status=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
  for pkg in "${packages[@]}"; do
    grep -qx "$pkg install ok installed" <<<"$status" || { missing=1; break; }
  done
  [[ $missing == 0 ]] || return 1
  for cmd in "${commands[@]}"; do
    command -v "$cmd" >/dev/null 2>&1 || return 1
  done
  [[ -d /usr/src/googletest ]] || return 1
  locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'
}

make_locale() {
  locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$' || localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
}

if all_present; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

if [[ $(id -u) != 0 ]]; then
  echo "setup: packages are missing and this is not root; run: bash scripts/setup.sh as root" >&2
  exit 1
fi

echo "setup: installing ${#packages[@]} packages"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
make_locale

if ! all_present; then
  echo "setup: still missing something after the install" >&2
  exit 1
fi
echo "setup: done"
