#!/usr/bin/env bash
# Builds the product and shows a whole repair under Wine: Quorvel.exe runs on
# a virtual display with a sample configuration, a keypad is played being
# plugged in, and the timeline of what a user sees is printed.
set -euo pipefail
cd "$(dirname "$0")"

tools/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows
python3 tools/demo.py --dist dist --helpers build/windows/helpers --artifacts build/artifacts
