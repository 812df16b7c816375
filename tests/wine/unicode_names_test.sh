#!/bin/bash
# Names in many scripts, as Python's zipfile and 7-Zip store them (flagged
# as UTF-8) and as Info-ZIP zip stores names of a code page (not flagged),
# unzipped under Wine with the ANSI code page 1252 and with 932: the tree must
# be the one unzip makes in a UTF-8 locale, a code page's names read in that
# code page. Once more into a folder deep enough that the paths go past the
# short form's limit of 260 characters. The archives go into the program as
# they are (splice_sfx.py), so that the names the program meets are the other
# tools' own; then once more as mksfx stores them. A self-extractor named
# outside the code page of the run unzips as well.
#
#   unicode_names_test.sh STATE STUB MKSFX_EXE FIXTURES WORK
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/sfx_runs.sh"

state=$1 stub=$2 mksfx_exe=$3 fixtures=$4 work=$5
export SFX_TIME_LIMIT=${SFX_TIME_LIMIT:-120}
MKSFX=(sfx_wine "$state" "$(sfx_winpath "$mksfx_exe")")
rm -rf "$work"
mkdir -p "$work"
failures=0

fail() {
  echo "unicode_names_test: FAILED: $*" >&2
  failures=$((failures + 1))
}

# unzip's tree of ZIP in EXPECTED; with a code page, every name it wrote as
# the stored bytes is renamed to those bytes read in the code page.
expected_tree() {
  local zip=$1 expected=$2 page=${3:-}
  rm -rf "$expected"
  LC_ALL=C.UTF-8 unzip -q "$zip" -d "$expected" || return 1
  [[ -z $page ]] && return 0
  python3 - "$expected" "$page" <<'PY'
import os, sys
root, page = os.fsencode(sys.argv[1]), "cp" + sys.argv[2]
for folder, subfolders, files in os.walk(root, topdown=False):
    for name in subfolders + files:
        os.rename(os.path.join(folder, name), os.path.join(folder, name.decode(page).encode("utf-8")))
PY
}

python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").writestr("placeholder.txt", "x")' \
  "$work/placeholder.zip"
sfx_build "$stub" "$work/placeholder.zip" "$work/base.exe" --no-crc || { fail "building the base"; exit 1; }

# A folder of 230 characters as Windows names it: the unzip folder in it is
# of 248 or more, which the long form takes, and the files' paths go past 260.
pad=$((230 - $(sfx_winpath "$work" | wc -m)))
deep=$work/$(head -c "$pad" /dev/zero | tr '\0' d)
mkdir -p "$deep"

# name, locale of the run (its ANSI code page), code page of unflagged names,
# folder of the run
cases=(
  "python C.UTF-8 - $work"
  "seven C.UTF-8 - $work"
  "infozip_1252 C.UTF-8 1252 $work"
  "python ja_JP.UTF-8 - $work"
  "seven ja_JP.UTF-8 - $work"
  "infozip_932 ja_JP.UTF-8 932 $work"
  "python C.UTF-8 - $deep"
  "infozip_932 ja_JP.UTF-8 932 $deep"
)
for c in "${cases[@]}"; do
  read -r name locale page folder <<<"$c"
  [[ $page == - ]] && page=""
  run=$folder/$name.${locale%%.*}
  python3 "$here/splice_sfx.py" "$work/base.exe" "$fixtures/$name.zip" "$run.exe" || { fail "$name: splice"; continue; }
  expected_tree "$fixtures/$name.zip" "$run.expected" "$page" || { fail "$name: unzip"; continue; }
  LANG=$locale LC_ALL=$locale sfx_unzip_auto "$state" "$run.exe" "$run.out" || { fail "$name under $locale"; continue; }
  python3 "$here/compare_trees.py" "$run.expected" "$run.out" || fail "$name under $locale: the tree"
done

# A self-extractor saved under a name that the run's ANSI code page has no
# characters for opens itself by that name and unzips, into a folder of
# that name given after AUTO.
expected_tree "$fixtures/python.zip" "$work/program.expected" || fail "python: unzip"
programs=(
  "Ελληνικά C.UTF-8"
  "עברית_😀 ja_JP.UTF-8"
)
for i in "${!programs[@]}"; do
  read -r name locale <<<"${programs[$i]}"
  out=$work/$name.out
  python3 "$here/splice_sfx.py" "$work/base.exe" "$fixtures/python.zip" "$work/$name.exe" ||
    { fail "$name: splice"; continue; }
  LANG=$locale LC_ALL=$locale sfx_unzip_auto "$state" "$work/$name.exe" "$out" ||
    { fail "$name.exe under $locale"; continue; }
  python3 "$here/compare_trees.py" "$work/program.expected" "$out" || fail "$name.exe under $locale: the tree"
done

# End to end through mksfx: it rewrites an archive, or packs a folder of the
# same names, storing them in UTF-8; the names of a code page come in through
# --codepage. The tree is then the same whatever the recipient's code page.
# name, input (archive or folder), code page of unflagged names
builds=(
  "python archive -"
  "infozip_932 archive 932"
  "python folder -"
)
for b in "${builds[@]}"; do
  read -r name input page <<<"$b"
  [[ $page == - ]] && page=""
  built=$work/mksfx_${name}_$input
  expected_tree "$fixtures/$name.zip" "$built.expected" "$page" || { fail "$name: unzip"; continue; }
  source=$fixtures/$name.zip
  [[ $input == folder ]] && source=$built.expected
  sfx_build "$stub" "$source" "$built.exe" ${page:+--codepage "$page"} || { fail "mksfx: $name $input"; continue; }
  for locale in C.UTF-8 ja_JP.UTF-8; do
    run=$built.${locale%%.*}
    LANG=$locale LC_ALL=$locale sfx_unzip_auto "$state" "$built.exe" "$run.out" ||
      { fail "mksfx: $name $input under $locale"; continue; }
    python3 "$here/compare_trees.py" "$built.expected" "$run.out" || fail "mksfx: $name $input under $locale: the tree"
  done
done
[[ $failures == 0 ]] || exit 1
echo "unicode_names_test: passed"
