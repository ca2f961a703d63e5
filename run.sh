#!/usr/bin/env bash
# Builds the product and shows a whole repair under Wine: Quorvel.exe runs on
# a virtual display with a sample configuration, a keypad is played being
# plugged in, and the timeline of what a user sees is printed.
#
# The build is quiet, one line per stage; its whole output goes to
# build/run-build.log, which is shown when a stage fails.  A second run
# reuses the build folder and the files of the first.
set -euo pipefail
cd "$(dirname "$0")"

log=build/run-build.log
mkdir -p build
: >"$log"

stage() {  # stage NAME COMMAND...: runs the command into the log
  local name=$1
  shift
  local started=$SECONDS
  if ! "$@" >>"$log" 2>&1; then
    echo "$name: failed; the end of $log:"
    tail -n 30 "$log"
    exit 1
  fi
  echo "$name: done in $((SECONDS - started)) s"
}

stage "setup (packages)" tools/setup.sh
if [ -f build/windows/build.ninja ]; then
  echo "configure: reusing build/windows"
else
  stage "configure (build/windows)" cmake --preset windows
fi
before=$(wc -l <"$log")
stage "build (Quorvel.exe, Vantrel.dll, QuorvelProbe.exe, the Wine helpers, Quorvel.msi)" \
  cmake --build --preset windows
if tail -n +"$((before + 1))" "$log" | grep -q "ninja: no work to do"; then
  echo "build: nothing had changed since the last run"
fi
python3 tools/demo.py --dist dist --helpers build/windows/helpers --artifacts build/artifacts
