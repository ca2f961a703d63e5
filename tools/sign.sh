#!/usr/bin/env bash
# Signs files in place with Authenticode (osslsigncode, SHA-256): PE files
# (.exe, .dll) and MSI packages.  Used by the Windows build for
# Quorvel.exe, Vantrel.dll, QuorvelProbe.exe, QuorvelSetup.dll and
# Quorvel.msi, and by the signing test.
#
#   QUORVEL_SIGN_PFX=cert.pfx [QUORVEL_SIGN_PASSWORD=...] tools/sign.sh FILE...
#
# QUORVEL_SIGN_PFX            the PKCS#12 file: certificate, key and chain
# QUORVEL_SIGN_PASSWORD       its password, or
# QUORVEL_SIGN_PASSWORD_FILE  a file that holds it (first line)
# QUORVEL_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server; without it the
#                             signatures carry no time stamp
#
# The password reaches osslsigncode through a file only readable by the
# caller (-readpass), never through a command line.  A file that cannot be
# signed is left as it was and the script ends with 1.
set -euo pipefail

if [ -z "${QUORVEL_SIGN_PFX:-}" ]; then
  echo "sign: QUORVEL_SIGN_PFX is not set: nothing signed" >&2
  exit 2
fi
if [ $# -eq 0 ]; then
  echo "usage: QUORVEL_SIGN_PFX=cert.pfx $0 FILE..." >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passfile=
if [ -n "${QUORVEL_SIGN_PASSWORD_FILE:-}" ]; then
  passfile=$QUORVEL_SIGN_PASSWORD_FILE
elif [ -n "${QUORVEL_SIGN_PASSWORD+set}" ]; then
  passfile=$work/password
  (umask 077 && printf '%s\n' "$QUORVEL_SIGN_PASSWORD" > "$passfile")
fi

for file in "$@"; do
  args=(sign -pkcs12 "$QUORVEL_SIGN_PFX" -h sha256 -n Quorvel -in "$file" -out "$work/signed")
  [ -n "$passfile" ] && args+=(-readpass "$passfile")
  [ -n "${QUORVEL_SIGN_TIMESTAMP_URL:-}" ] && args+=(-ts "$QUORVEL_SIGN_TIMESTAMP_URL")
  rm -f "$work/signed"
  if ! osslsigncode "${args[@]}" > "$work/log" 2>&1; then
    cat "$work/log" >&2
    echo "sign: $file: not signed" >&2
    exit 1
  fi
  # Over the file's own contents, so that it keeps its permissions.
  cat "$work/signed" > "$file"
  echo "sign: $file signed${QUORVEL_SIGN_TIMESTAMP_URL:+ with a time stamp}"
done
