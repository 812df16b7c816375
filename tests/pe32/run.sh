#!/bin/bash
# The shipped PE32 end to end under 32-bit Wine (qemu-i386 where the kernel
# runs no 32-bit programs). A self-extractor is built from the i686 stub with
# the native mksfx and a small archive (deflated and stored files, an empty
# file, an empty folder, nested folders), with an icon file's images and
# version information, so that the loader and the program's own check meet
# the rebuilt resource section and the relocations moved behind it; then:
#   signing       signed with a throw-away certificate: osslsigncode accepts
#                 it, mksfx --dump and --list read it as the unsigned file; a
#                 signed stub is refused
#   unzip run     /AUTO into a folder: exit code 0
#   tree compare  the same tree as unzip's, byte for byte and by time
#   signed run    the signed file passes its own check and unpacks the same tree
#   damaged run   one byte of a stored file changed: the error box read by
#                 the window driver built for 32 bits (damaged_box_test.exe)
#   aes run       the archive encrypted by mksfx with AES-256, the password
#                 typed into the prompt by xdotool: exit code 0 and unzip's
#                 tree, through the 32-bit bcrypt.dll
# The Wine prefix (a 64-bit one with the 32-bit side, as on 64-bit Windows) is
# made once in BUILD_ROOT/win32/wine and kept for later runs. A failure names
# its part.
#
#   run.sh [BUILD_ROOT]     (default: build/ of the repository)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/paths.sh" "$@"
work=$build_root/win32/pe32_run
driver_test=$build_root/win32/tests/pe32/damaged_box_test.exe
MKSFX=("$mksfx")
UNIX_PATHS=1
loader32=/usr/lib/wine/wine

part=""
part_started=$SECONDS
step_started=$SECONDS
begin() {
  part=$1
  part_started=$SECONDS
  echo "pe32: $part"
}
passed() { echo "pe32: $part passed in $((SECONDS - part_started)) s"; }
fail() {
  echo "pe32: FAILED in the $part after $((SECONDS - part_started)) s: $*" >&2
  exit 1
}
trap 'bash "$root/tests/wine/wine-env.sh" stop "$state" >/dev/null 2>&1' EXIT

begin "set-up"
[[ -x $loader32 ]] || fail "32-bit Wine (wine32:i386) is not installed; run scripts/setup.sh as root"
"$loader32" --version >/dev/null 2>&1 ||
  fail "$loader32 does not start: this kernel runs no 32-bit programs and qemu-i386 is not registered in binfmt_misc; run scripts/setup.sh as root"
for tool in zip unzip python3 openssl osslsigncode xdotool; do
  command -v "$tool" >/dev/null || fail "$tool is missing; run scripts/setup.sh as root"
done
for file in "${MKSFX[0]}" "$stub" "$driver_test"; do
  [[ -f $file ]] || fail "$file is not built (presets host and win32)"
done
rm -rf "$work"
mkdir -p "$work/fixture"
python3 "$root/tests/wine/fixtures/make_mixed_tree.py" "$work/fixture" || fail "cannot make the archive"
python3 "$root/tests/pe/make_icon.py" "$work/fixture/sample.ico" || fail "cannot make the icon file"
sfx_build "$stub" "$work/fixture/mixed.zip" "$work/mixed.exe" --icon "$work/fixture/sample.ico" \
  --version-info FileVersion=1.0.0.0 --version-info "ProductName=Tolvar PE32 check" ||
  fail "cannot build the self-extractor"
passed

begin "signing"
sfx_sign "$work/certificate" "$work/mixed.exe" "$work/signed.exe" || fail "see above"
sfx_reads_alike "$work/mixed.exe" "$work/signed.exe" || fail "see above"
sfx_refuses_signed_stub "$work/certificate" "$stub" "$work/fixture/mixed.zip" "$work" || fail "see above"
passed

begin "prefix"
bash "$root/tests/wine/wine-env.sh" start "$state" || fail "wine-env.sh could not start Wine"
[[ -f $state/prefix/drive_c/windows/syswow64/kernel32.dll ]] ||
  fail "the prefix $state/prefix has no 32-bit side (made before 32-bit Wine was installed?); remove it"
passed

# The signed run goes on beside the plain one: under qemu each takes a
# minute or two of one processor. Neither shows more than its dialog.
begin "unzip run"
sfx_unzip_auto "$state" "$work/signed.exe" "$work/signed_out" >"$work/signed_run.log" 2>&1 &
signed_run=$!
sfx_unzip_auto "$state" "$work/mixed.exe" "$work/out" || fail "see above"
passed

begin "tree compare"
sfx_compare_with_unzip "$work/mixed.exe" "$work/expected" "$work/out" || fail "the trees differ"
passed

begin "signed run"
wait "$signed_run" || { cat "$work/signed_run.log" >&2; fail "see above"; }
sfx_compare_with_unzip "$work/signed.exe" "$work/signed_expected" "$work/signed_out" || fail "the trees differ"
passed

begin "damaged run"
damaged=$work/damaged/mixed.exe
mkdir -p "$work/damaged/out"
text=$(python3 "$here/damage_stored_file.py" "$work/mixed.exe" "$damaged" "$work/fixture/tree" data/noise.raw \
  "$(sfx_winpath "$work/damaged/out")") || fail "cannot damage the self-extractor"
SFX_DAMAGED_EXE=$(sfx_winpath "$damaged") SFX_DAMAGED_TARGET=$(sfx_winpath "$work/damaged/out") \
  SFX_DAMAGED_TEXT=$text sfx_wine "$state" "$(sfx_winpath "$driver_test")" ||
  fail "the error box was not as expected"
passed

begin "aes run"
echo "pe32-password" >"$work/password.txt"
sfx_build "$stub" "$work/fixture/mixed.zip" "$work/aes.exe" --encrypt --password-file "$work/password.txt" ||
  fail "cannot build the AES self-extractor"
rm -rf "$work/aes_out"
sfx_wine "$state" "$(sfx_winpath "$work/aes.exe")" /AUTO "$(sfx_winpath "$work/aes_out")" &
aes_run=$!
eval "$(bash "$root/tests/wine/wine-env.sh" env "$state")"
prompt=""
for _ in $(seq 1 1200); do
  prompt=$(xdotool search --name "Tolvar Self-Extractor - Password" 2>/dev/null | head -1) && [[ -n $prompt ]] && break
  sleep 0.5
done
[[ -n $prompt ]] || { kill "$aes_run"; fail "no password prompt"; }
sleep 2
xdotool type --window "$prompt" --delay 50 "pe32-password"
xdotool key --window "$prompt" Return
wait "$aes_run" || fail "the AES self-extractor did not end with exit code 0"
sfx_compare_with_unzip "$work/mixed.exe" "$work/aes_expected" "$work/aes_out" || fail "the trees differ"
passed

echo "pe32: all parts passed in $((SECONDS - step_started)) s"
