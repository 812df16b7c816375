# Steps shared by the script tests that run whole self-extractors under Wine
# (tests/wine/signed_sfx_test.sh for x86_64, tests/pe32/run.sh for the
# shipped PE32). Sourced; every function returns non-zero and says why on
# failure.
#
# MKSFX is the builder as a command (an array: the native program, or
# wine-run.sh with mksfx.exe); UNIX_PATHS=1 when it takes Unix paths.

sfx_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The fixed zone of the runs: local times are what ZIP stores, so unzip and
# the self-extractor must convert in the same zone, and one away from UTC
# shows a local time taken for UTC. Without daylight saving: Windows converts
# with the bias of today, unzip with that of the file's date.
export TZ=IST-5:30

# sfx_wine STATE PROGRAM ARGS...: runs the program in the Wine environment.
# It may take SFX_TIME_LIMIT seconds (default 600: a minute or two is usual
# under qemu); one still running then, waiting at a message box say, is ended.
sfx_wine() {
  local status=0 limit=${SFX_TIME_LIMIT:-600}
  timeout --kill-after=10 "$limit" bash "$sfx_here/wine-run.sh" "$@" || status=$?
  [[ $status != 124 && $status != 137 ]] || echo "${2##*\\} still ran after $limit s" >&2
  return "$status"
}

# "/a/b" (or a relative path to it) as Wine sees it: "Z:\a\b".
sfx_winpath() {
  local path
  path=$(realpath -m -- "$1")
  echo "Z:${path//\//\\}"
}

# A path for MKSFX.
sfx_mksfx_path() {
  if [[ ${UNIX_PATHS:-0} == 1 ]]; then echo "$1"; else sfx_winpath "$1"; fi
}

# sfx_build STUB ZIP OUT [OPTIONS...]
sfx_build() {
  local stub=$1 zip=$2 out=$3
  shift 3
  "${MKSFX[@]}" -q --stub "$(sfx_mksfx_path "$stub")" "$@" "$(sfx_mksfx_path "$zip")" \
    -o "$(sfx_mksfx_path "$out")" || { echo "mksfx could not build $out" >&2; return 1; }
}

# sfx_certificate DIR: a throw-away code-signing certificate and its key,
# made once in DIR.
sfx_certificate() {
  local dir=$1
  [[ -f $dir/cert.pem && -f $dir/key.pem ]] && return 0
  mkdir -p "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tolvar Self-Extractor test signer" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" >"$dir/openssl.log" 2>&1 ||
    { cat "$dir/openssl.log" >&2; echo "openssl could not make a certificate" >&2; return 1; }
}

# sfx_sign CERTDIR IN OUT: Authenticode signature with SHA-256, as a user
# signs a finished self-extractor; then osslsigncode must accept it.
sfx_sign() {
  local dir=$1 in=$2 out=$3
  sfx_certificate "$dir" || return 1
  rm -f "$out"
  osslsigncode sign -certs "$dir/cert.pem" -key "$dir/key.pem" -h sha256 \
    -n "Tolvar Self-Extractor test" -in "$in" -out "$out" >"$out.sign.log" 2>&1 ||
    { cat "$out.sign.log" >&2; echo "osslsigncode could not sign $in" >&2; return 1; }
  osslsigncode verify -CAfile "$dir/cert.pem" -in "$out" >"$out.verify.log" 2>&1 ||
    { cat "$out.verify.log" >&2; echo "osslsigncode does not accept the signature of $out" >&2; return 1; }
}

# sfx_refuses_signed_stub CERTDIR STUB ZIP WORK: a stub signed before use is
# refused, naming its signature, and nothing is written.
sfx_refuses_signed_stub() {
  local dir=$1 stub=$2 zip=$3 work=$4 said
  sfx_sign "$dir" "$stub" "$work/signed_stub.exe" || return 1
  if said=$(sfx_build "$work/signed_stub.exe" "$zip" "$work/from_signed_stub.exe" 2>&1); then
    echo "mksfx took the signed stub $work/signed_stub.exe" >&2
    return 1
  fi
  if [[ $said != *"signed_stub.exe: carries a signature (a certificate table of "* || -e $work/from_signed_stub.exe ]]; then
    echo "$said" >&2
    echo "mksfx did not refuse the signed stub as it should" >&2
    return 1
  fi
}

# sfx_reads_alike UNSIGNED SIGNED: mksfx --dump and --list print the same for
# both files (the listing's first line names the file).
sfx_reads_alike() {
  local unsigned=$1 signed=$2 mode a b
  for mode in --dump --list; do
    a=$("${MKSFX[@]}" "$mode" "$(sfx_mksfx_path "$unsigned")" 2>&1) ||
      { echo "$a" >&2; echo "mksfx $mode refuses $unsigned" >&2; return 1; }
    b=$("${MKSFX[@]}" "$mode" "$(sfx_mksfx_path "$signed")" 2>&1) ||
      { echo "$b" >&2; echo "mksfx $mode refuses the signed $signed" >&2; return 1; }
    if [[ $(tail -n +2 <<<"$a") != $(tail -n +2 <<<"$b") ]]; then
      diff <(echo "$a") <(echo "$b") >&2
      echo "mksfx $mode reads the signed file otherwise than the unsigned one" >&2
      return 1
    fi
  done
}

# The exit code of a run skipped for want of disk, as CTest and
# scripts/test.sh take it.
SFX_SKIPPED=77

# sfx_room DIR BYTES: whether the disk of DIR has BYTES free. When not, says
# so: a run that fills the disk would end at the self-extractor's disk-full
# box, which waits for a click even in unattended mode.
sfx_room() {
  local dir=$1 need=$2 free
  free=$(df -B1 --output=avail "$dir" | tail -n 1)
  ((free >= need)) && return 0
  echo "skipped: $dir has $free bytes free, fewer than the $need the run writes" >&2
  return 1
}

# sfx_unzip_auto STATE EXE FOLDER: runs the self-extractor with /AUTO FOLDER
# in the Wine environment STATE; it must end with exit code 0.
sfx_unzip_auto() {
  local state=$1 exe=$2 folder=$3 status=0
  rm -rf "$folder"
  sfx_wine "$state" "$(sfx_winpath "$exe")" /AUTO "$(sfx_winpath "$folder")" || status=$?
  [[ $status == 0 ]] || { echo "$(basename "$exe") /AUTO ended with exit code $status, not 0" >&2; return 1; }
}

# sfx_compare_with_unzip ZIP EXPECTED ACTUAL: unzip's tree of ZIP, made in
# EXPECTED, against ACTUAL.
sfx_compare_with_unzip() {
  local zip=$1 expected=$2 actual=$3
  rm -rf "$expected"
  unzip -q "$zip" -d "$expected" || { echo "unzip cannot unpack $zip" >&2; return 1; }
  python3 "$sfx_here/compare_trees.py" "$expected" "$actual"
}
