#!/bin/bash
# Installs what the project needs on a Debian 12 machine (run as root).
# Quick when everything is there already: it then only asks dpkg.
set -euo pipefail

packages=(
  # native build, tests, benchmarks, fuzzing
  cmake ninja-build g++ clang libclang-rt-14-dev
  googletest libgtest-dev libbenchmark-dev zlib1g-dev
  # libdeflate: the builder's encoder, and the decoder benchmark's mark beside
  # zlib; zopfli: the builder's --best; dpkg-source unpacks their sources for
  # the MinGW build of mksfx.exe; the i686 figure
  libdeflate-dev libzopfli-dev dpkg-dev g++-multilib lib32z1-dev
  # Nettle: the builder's AES, PBKDF2 and HMAC-SHA1 (mksfx.exe uses Windows' CNG)
  nettle-dev
  # cross compilers (each pulls its -posix and -win32 variants)
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  # Wine: the x86_64 programs run under the 64-bit loader, named in full
  # (/usr/lib/wine/wine64); the shipped PE32 under the 32-bit one, which
  # qemu-i386 runs where the kernel runs no 32-bit programs
  wine wine64 wine32:i386 qemu-user-static fonts-wine
  # the X libraries that Wine's X11 driver loads at run time
  libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1 libxfixes3
  # a display for the Windows-side tests, and tools to look at it
  xvfb xauth x11-utils xdotool imagemagick
  # archive peers and fixture makers
  zip unzip p7zip-full python3 file
  # signing self-extractors with a throw-away certificate
  openssl osslsigncode
  # an independent reader of the built programs' resources
  python3-pefile
  # the Japanese locale, under which Wine runs with code page 932
  locales
)
commands=(
  cmake ninja g++ clang i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix
  wine wineserver Xvfb xdpyinfo xdotool zip unzip 7z python3 file flock setsid
  qemu-i386-static openssl osslsigncode
)
# qemu-i386 as the kernel's interpreter of i386 ELF programs (the magic and
# mask of qemu's own binfmt configuration; F: opened now, so it also works in
# containers and chroots).
qemu_i386_entry=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F'
binfmt=/proc/sys/fs/binfmt_misc

all_present() {
  local status missing=0 cmd
  status=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
  for pkg in "${packages[@]}"; do
    grep -qx "${pkg%%:*} install ok installed" <<<"$status" || { missing=1; break; }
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
  local work opts version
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

i386_runs() { /usr/lib/wine/wine --version >/dev/null 2>&1; }

# binfmt_misc forgets its entries at every boot, so this runs every time. Only
# the run of the shipped PE32 needs it: a failure is told, not fatal.
enable_i386() {
  i386_runs && return 0
  if [[ $(id -u) != 0 ]]; then
    echo "setup: WARNING: 32-bit programs do not run here and only root can register qemu-i386" >&2
    return 0
  fi
  [[ -f $binfmt/register ]] || mount -t binfmt_misc binfmt_misc "$binfmt" || true
  if [[ -f $binfmt/qemu-i386 ]]; then
    echo 1 >"$binfmt/qemu-i386" || true
  elif [[ -f $binfmt/register ]]; then
    printf '%s' "$qemu_i386_entry" >"$binfmt/register" || true
  fi
  if i386_runs; then
    echo "setup: 32-bit programs run through qemu-i386"
  else
    echo "setup: WARNING: 32-bit Wine does not start (binfmt_misc unavailable?); the PE32 run will fail" >&2
  fi
}

if all_present; then
  echo "setup: all ${#packages[@]} packages present"
  enable_i386
  exit 0
fi

if [[ $(id -u) != 0 ]]; then
  echo "setup: packages are missing and this is not root; run: bash scripts/setup.sh as root" >&2
  exit 1
fi

echo "setup: installing ${#packages[@]} packages"
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
make_locale
encoder_sources_present || unpack_encoder_sources

if ! all_present; then
  echo "setup: still missing something after the install" >&2
  exit 1
fi
enable_i386
echo "setup: done"
