#!/usr/bin/env bash
# Installs the packages the builds and tests need, where they are missing,
# on a Debian machine: the host toolchain with GoogleTest, mingw-w64 for the
# Windows build, 32-bit Wine and a virtual X display for the end-to-end
# tests, clang for the fuzzers, wixl, msitools (msibuild), osslsigncode
# and openssl for the installer package and its signing, and cmark-gfm for the
# manual's HTML.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev python3 g++-mingw-w64-i686 binutils-mingw-w64-i686
          wine wine32:i386 xvfb xauth clang libclang-rt-14-dev zip
          wixl msitools osslsigncode openssl cmark-gfm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
