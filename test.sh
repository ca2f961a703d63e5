#!/usr/bin/env bash
# Installs what is missing, builds the Windows build and the host build, and
# runs every test through CTest: the host unit and scenario tests, and the
# end-to-end tests of the real Quorvel.exe under Wine; then the host tests
# again with AddressSanitizer and UBSan, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"

tools/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows
cmake --preset host >/dev/null
cmake --build --preset host
ctest --preset host "$@"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz
