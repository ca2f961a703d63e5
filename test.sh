#!/usr/bin/env bash
# Installs what is missing, builds the Windows build and the host build, and
# runs every test through CTest: the host tests with AddressSanitizer and
# UBSan, a short run of each fuzz target, and then the host unit and scenario
# tests together with the end-to-end tests of the real Quorvel.exe under Wine.
# Arguments are passed to that last CTest run (e.g. -L wine, -R Workflow).
set -euo pipefail
cd "$(dirname "$0")"

tools/setup.sh
for preset in windows host asan fuzz; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
jobs=$(nproc)
ctest --preset asan -j "$jobs"
ctest --preset fuzz
ctest --preset host -j "$jobs" "$@"
