#!/bin/bash
# Installs what the project needs on a Debian 12 machine (run as root).
# Quick when everything is there already: it then only asks dpkg.
set -euo pipefail

packages=(
  # native build, tests, benchmarks, fuzzing
  cmake ninja-build g++ clang libclang-rt-14-dev
  googletest libgtest-dev libbenchmark-dev zlib1g-dev
  # the builder's encoders, and dpkg-source to unpack their sources for MinGW
  libdeflate-dev libzopfli-dev dpkg-dev
  # cross compilers (each pulls its -posix and -win32 variants)
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  # 64-bit Wine only: `wine` is the launcher, wine64 the loader it picks
  wine wine64 fonts-wine
  # the X libraries that Wine's X11 driver loads at run time
  libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1 libxfixes3
  # a display for the Windows-side tests, and tools to look at it
  xvfb xauth x11-utils xdotool imagemagick
  # archive peers and fixture makers
  zip unzip p7zip-full python3 file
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
  encoder_sources_present || return 1
  locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'
}

# Debian ships libdeflate and zopfli for Linux only. mksfx.exe compiles them
# from the Debian source packages of the versions installed here, unpacked
# into this folder (cmake/encoders.cmake), so that both builders make the
# same bytes.
encoder_sources=/usr/local/src/tolvar-encoders
encoder_packages=(libdeflate-dev libzopfli-dev)

# "SOURCE=VERSION" of each encoder, as the installed packages name them.
encoder_versions() {
  dpkg-query -W -f='${source:Package}=${source:Version}\n' "${encoder_packages[@]}" 2>/dev/null
}

encoder_sources_present() {
  [[ -f $encoder_sources/versions ]] && [[ $(cat "$encoder_sources/versions") == "$(encoder_versions)" ]]
}

# Source entries made from the machine's own Debian entries, in a private
# apt state of their own: the system's apt setup is left as it is.
unpack_encoder_sources() {
  local work lists opts version
  work=$(mktemp -d)
  mkdir -p "$work/parts" "$work/lists/partial" "$work/fetched"
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk -v RS= -v ORS='\n\n' '/debian-archive-keyring/' "$f" | sed 's/^Types: deb$/Types: deb-src/' \
      >"$work/parts/$(basename "$f")"
  done
  [[ -f /etc/apt/sources.list ]] && sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/parts/main.list"
  opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
        -o Dir::State::Lists="$work/lists" -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update
  (cd "$work/fetched" && apt-get "${opts[@]}" source --download-only $(encoder_versions))
  rm -rf "$encoder_sources"
  mkdir -p "$encoder_sources"
  for version in $(encoder_versions); do
    dpkg-source -x "$work/fetched/${version%%=*}"_*.dsc "$encoder_sources/${version%%=*}"
  done
  rm -f "$encoder_sources"/*.tar.*  # the copies dpkg-source leaves beside what it unpacks
  encoder_versions >"$encoder_sources/versions"
  rm -rf "$work"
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
encoder_sources_present || unpack_encoder_sources

if ! all_present; then
  echo "setup: still missing something after the install" >&2
  exit 1
fi
echo "setup: done"
