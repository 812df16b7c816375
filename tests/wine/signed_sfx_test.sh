#!/bin/bash
# A self-extractor signed with Authenticode after it was built, as users
# ship it: osslsigncode accepts the signature, mksfx.exe --dump and --list
# read it as they read the unsigned file, and under Wine it passes its own
# integrity check and unpacks the same tree as unzip. A stub signed before
# use is refused.
#
#   signed_sfx_test.sh STATE STUB MKSFX_EXE ZIP WORK
#
# STATE is the tests' Wine environment, WORK a folder for this test alone.
set -uo pipefail
source "$(dirname "$0")/sfx_runs.sh"

state=$1 stub=$2 mksfx_exe=$3 zip=$4 work=$5
# x86_64 programs under wine64 take seconds.
export SFX_TIME_LIMIT=${SFX_TIME_LIMIT:-120}
MKSFX=(sfx_wine "$state" "$(sfx_winpath "$mksfx_exe")")
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "signed_sfx_test: FAILED: $*" >&2
  exit 1
}

sfx_build "$stub" "$zip" "$work/plain.exe" || fail "building the self-extractor"
sfx_sign "$work/certificate" "$work/plain.exe" "$work/signed.exe" || fail "signing"
sfx_reads_alike "$work/plain.exe" "$work/signed.exe" || fail "reading the signed file"
sfx_refuses_signed_stub "$work/certificate" "$stub" "$zip" "$work" || fail "a signed stub"
sfx_unzip_auto "$state" "$work/signed.exe" "$work/out" || fail "the unzip run of the signed file"
sfx_compare_with_unzip "$work/signed.exe" "$work/expected" "$work/out" || fail "the tree of the signed file"
echo "signed_sfx_test: passed"
