#!/usr/bin/env bash
# The benchmark of the device checks under Wine: builds the Windows build,
# then prints, for a few sizes of configuration and device set, the cost of
# one round of the checks beside its floor, how long 'Quorvel.exe Close'
# takes while a check runs, and what QuorvelProbe's watch costs beside many
# present devices and which short-lived ones it sees.  Everything runs pinned to the CPUs of
# QUORVEL_BENCH_CPUS (default 2,3), so that Wine's server round trips cost
# the same from point to point.  Arguments go to tests/wine/bench.py
# (--quick: the first point only).
set -euo pipefail
cd "$(dirname "$0")"

cmake --preset windows >/dev/null
cmake --build --preset windows
cpus=${QUORVEL_BENCH_CPUS:-2,3}
echo "pinned to CPUs $cpus"
exec taskset -c "$cpus" python3 tests/wine/bench.py --dist dist --helpers build/windows/helpers "$@"
