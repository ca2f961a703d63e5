"""The benchmark of ./bench.sh: one round of the device checks beside its
floor, under Wine, for a few sizes, and the time 'Quorvel.exe Close' takes
while a check runs.  Not a test: it prints figures, as ratios measured in
one run.

benchtool (tests/wine/benchtool.cpp) does the work inside one Wine process
per step; this script keeps one prefix for all points and stages the root
devices once, growing their number from point to point.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winelib  # noqa: E402
from winelib import MAIN_CLASS  # noqa: E402

# S device sections, K values in each of their three lists, N devices.
POINTS = [(1, 1, 10), (1, 8, 100), (10, 8, 100), (100, 32, 100), (100, 32, 500)]
CLOSE_POINT = (10, 32, 100)
# The old walk is timed beside the new one where it takes seconds, not hours.
OLD_WALK_LIMIT = 8000  # S * K * N
IDLE_SECONDS = 30


def repetitions(s, k, n):
    size = s * k * n
    return 15 if size <= 1000 else 9 if size <= 100000 else 5


def parse_round(out):
    figures = {}
    for line in out.splitlines():
        words = line.split()
        if line.startswith("  round "):
            figures["round_ms"], figures["floor_ms"], figures["ratio"] = float(words[1]), float(words[4]), float(words[7])
        elif line.startswith("  least: "):
            figures["least_ratio"] = float(words[8])
        elif line.startswith("  profile calls "):
            figures["profile"], figures["profile_floor"] = int(words[3]), int(words[5])
        elif line.startswith("  SetupDi calls "):
            figures["setup"], figures["setup_floor"] = int(words[3]), int(words[5])
        elif line.startswith("  scans "):
            figures["scans"], figures["scans_floor"] = int(words[2]), int(words[4])
        elif line.startswith("  hold of the file "):
            figures["hold_ms"], figures["hold_max"] = float(words[7]), float(words[10])
        elif line.startswith("  answers "):
            figures["answers"] = " ".join(words[1:])
        elif line.startswith("  old walk "):
            figures["old_ms"], figures["old_ratio"] = float(words[2]), float(words[5])
            figures["old_profile"], figures["old_setup"], figures["old_scans"] = (int(words[8]), int(words[11]),
                                                                                 int(words[13]))
    return figures


def cpu_ticks(pid):
    """User and system clock ticks of a Linux process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def close_timing(wine, say):
    """Starts Quorvel.exe with the Close point's configuration and times
    'Quorvel.exe Close': once idle (after measuring the idle CPU), once
    while a device check runs."""
    s, k, n = CLOSE_POINT
    wine.helper("benchtool.exe", "config", str(s), str(k), str(n), "idle", timeout=120)
    shutil.copy(wine.path("bench.CFG"), wine.path("Quorvel.CFG"))
    results = {}
    for mode in ("idle", "busy"):
        program = wine.start("Quorvel.exe")
        if not wine.wait_window(MAIN_CLASS, 60):
            raise AssertionError("Quorvel.exe shows no main window")
        if mode == "idle":
            # The start-up series of ten polls runs out first.
            time.sleep(5)
            before = cpu_ticks(program.pid)
            time.sleep(IDLE_SECONDS)
            results["idle_ticks"] = cpu_ticks(program.pid) - before
            say("idle: %d CPU ticks over %d s after the start-up series" % (results["idle_ticks"], IDLE_SECONDS))
        code, out = wine.helper("benchtool.exe", "close", mode, check=False, timeout=120)
        say(out.strip())
        for line in out.splitlines():
            if line.startswith("close "):
                results[mode] = float(line.split()[2])
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        results[mode + "_exit"] = program.returncode
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--helpers", required=True)
    parser.add_argument("--quick", action="store_true", help="the first point only, no Close timing")
    args = parser.parse_args()
    say = lambda text: print(text, flush=True)  # noqa: E731
    points = POINTS[:1] if args.quick else POINTS
    rows = []
    with winelib.Wine(args.dist, args.helpers) as wine:
        say("prefix ready in %.1f s" % wine.boot_seconds)
        close = None
        for s, k, n in points:
            started = time.time()
            wine.helper("benchtool.exe", "stage", str(n), timeout=900)
            say("staged %d devices (%.1f s)" % (n, time.time() - started))
            wine.helper("benchtool.exe", "config", str(s), str(k), str(n), timeout=120)
            extra = ["old"] if s * k * n <= OLD_WALK_LIMIT else []
            _, out = wine.helper("benchtool.exe", "round", str(s), str(k), str(n), str(repetitions(s, k, n)),
                                 *extra, timeout=3600)
            say(out.rstrip())
            rows.append(((s, k, n), parse_round(out)))
            if not args.quick and n == CLOSE_POINT[2] and close is None:
                close = close_timing(wine, say)

    say("")
    say("| S | K | N | profile calls: old walk, round, floor | SetupDi calls: old walk, round, floor |"
        " scans: old walk, round, floor | old walk | round | floor | round/floor (least times) | old walk/floor |")
    say("|---|---|---|---|---|---|---|---|---|---|---|")
    for (s, k, n), f in rows:
        has_old = "old_ms" in f
        say("| %d | %d | %d | %s, %d, %d | %s, %d, %d | %s, %d, %d | %s | %.1f ms | %.1f ms | %.2f (%.2f) | %s |" % (
            s, k, n, f["old_profile"] if has_old else "-", f["profile"], f["profile_floor"],
            f["old_setup"] if has_old else "-", f["setup"], f["setup_floor"],
            f["old_scans"] if has_old else "-", f["scans"], f["scans_floor"],
            "%.1f ms" % f["old_ms"] if has_old else "-", f["round_ms"], f["floor_ms"], f["ratio"], f["least_ratio"],
            "%.1f" % f["old_ratio"] if has_old else "-"))
    say("")
    say("While a tick's read holds the file, a program that writes, renames or deletes it is refused:")
    for (s, k, n), f in rows:
        if "hold_ms" in f:
            say("  S=%d K=%d N=%d: %.1f ms median, %.1f ms longest" % (s, k, n, f["hold_ms"], f["hold_max"]))
    if close:
        say("")
        say("'Quorvel.exe Close' at S=%d K=%d N=%d, from its start to the instance's exit: idle %.0f ms (exit %s),"
            " during a check %.0f ms (exit %s); idle CPU %d ticks over %d s" % (
                CLOSE_POINT + (close.get("idle", -1), close.get("idle_exit"), close.get("busy", -1),
                               close.get("busy_exit"), close.get("idle_ticks", -1), IDLE_SECONDS)))


if __name__ == "__main__":
    main()
