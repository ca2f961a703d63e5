"""The benchmark of ./bench.sh: one round of the device checks beside its
floor, under Wine, for a few sizes, the time 'Quorvel.exe Close' takes
while a check runs, and what QuorvelProbe's watch costs beside many present
devices and whether it still sees every short-lived one.  Not a test: it
prints figures, as ratios measured in one run.

benchtool (tests/wine/benchtool.cpp) does the work inside one Wine process
per step; this script keeps one prefix for all points and stages the root
devices once, growing their number from point to point.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import threading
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
# The watch: the present devices of each point, the seconds its idle CPU is
# measured over, and the short-lived devices it must see.
WATCH_POINTS = (10, 1000)
WATCH_IDLE_SECONDS = 10
WATCH_BLINKS = 20
WATCH_BLINK_MS = 300
WATCH_PAUSE_S = 0.5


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
        winelib.end(program, 30)
        results[mode + "_exit"] = program.returncode
    return results


def wineserver_pid(wine):
    """The pid of the prefix's wineserver, or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry) as f:
                if f.read().strip() != "wineserver":
                    continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if ("WINEPREFIX=" + wine.env["WINEPREFIX"]).encode() in environ:
            return int(entry)
    return None


def watch_timing(wine, probe, n, say):
    """Runs 'QuorvelProbe watch' beside n present devices: the time to its
    first line, the CPU (its own and the Wine server's) per second while
    nothing changes, and how many of WATCH_BLINKS devices that live
    WATCH_BLINK_MS each it reports appearing and vanishing."""
    wine.helper("benchtool.exe", "stage", str(n), timeout=900)
    _, out = wine.helper("benchtool.exe", "enum", "5", timeout=900)
    say(out.rstrip())
    words = out.replace("(", " ").replace(")", " ").replace(",", " ").split()
    figures = {"n": n, "floor_ms": float(words[5]), "class_ms": float(words[11]), "class_ratio": float(words[13]),
               "texts_ms": float(words[16]), "texts_ratio": float(words[18])}
    lines = []
    started = time.time()
    process = subprocess.Popen(["wine", probe, "watch"], env=wine.env, cwd=wine.app, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    reader = threading.Thread(target=lambda: lines.extend(l.rstrip("\r\n") for l in process.stdout), daemon=True)
    reader.start()
    try:
        if not winelib.wait_for(lambda: any(l.startswith("; watching ") for l in lines), 300):
            raise AssertionError("the watch never started: %s" % lines)
        figures["first_s"] = time.time() - started
        time.sleep(3)
        server = wineserver_pid(wine)
        pids = [process.pid] + ([server] if server else [])
        before = sum(cpu_ticks(pid) for pid in pids)
        time.sleep(WATCH_IDLE_SECONDS)
        ticks = sum(cpu_ticks(pid) for pid in pids) - before
        figures["cpu_ms_per_s"] = ticks * 1000.0 / os.sysconf("SC_CLK_TCK") / WATCH_IDLE_SECONDS
        # The text ends the line, or (a watch of an earlier build) comes
        # right after the class.
        change = re.compile(r".* ([+-]) \[HID\] (?:instance .*  text (.*)|(\S+)  instance .*)")
        # Back to back, the next device comes some 70 ms after the last one
        # went, under the same instance ID (Wine reuses root IDs); a pause
        # of WATCH_PAUSE_S between them leaves the watch a look between.
        for key, pause in (("seen", 0), ("seen_apart", WATCH_PAUSE_S)):
            texts = ["HID\\BENCH_BLINK_%d_%s_%d" % (n, key, i) for i in range(WATCH_BLINKS)]
            for text in texts:
                wine.helper("devtool.exe", "blink", "HID", str(WATCH_BLINK_MS), text)
                time.sleep(pause)
            time.sleep(2)
            seen = 0
            for text in texts:
                signs = [m.group(1) for m in (change.fullmatch(l) for l in lines) if m and text in m.groups()[1:]]
                seen += signs == ["+", "-"]
            figures[key] = seen
    finally:
        winelib.end(process, 30, terminate=True)
    say("watch beside %d present devices: first line after %.1f s, idle CPU %.0f ms per s, saw %d (back to back)"
        " and %d (%.1f s apart) of %d devices that lived %d ms" % (
            n, figures["first_s"], figures["cpu_ms_per_s"], figures["seen"], figures["seen_apart"], WATCH_PAUSE_S,
            WATCH_BLINKS, WATCH_BLINK_MS))
    return figures


def watch_section(wine, probe, say):
    rows = [watch_timing(wine, probe, n, say) for n in WATCH_POINTS]
    say("")
    say("| present devices | a look's floor: one set of all classes | one set a class (/floor) |"
        " one set a class, texts read (/floor) | first line | idle CPU (probe and Wine server) |"
        " idle CPU / that of %d devices | seen of %d that lived %d ms: back to back, %.1f s apart |" % (
            WATCH_POINTS[0], WATCH_BLINKS, WATCH_BLINK_MS, WATCH_PAUSE_S))
    say("|---|---|---|---|---|---|---|---|")
    for row in rows:
        say("| %d | %.1f ms | %.1f ms (%.2f) | %.1f ms (%.2f) | %.1f s | %.0f ms/s | %.2f | %d, %d |" % (
            row["n"], row["floor_ms"], row["class_ms"], row["class_ratio"], row["texts_ms"], row["texts_ratio"],
            row["first_s"], row["cpu_ms_per_s"], row["cpu_ms_per_s"] / max(rows[0]["cpu_ms_per_s"], 1e-9),
            row["seen"], row["seen_apart"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--helpers", required=True)
    parser.add_argument("--quick", action="store_true", help="the first point only, no Close timing")
    parser.add_argument("--watch-only", action="store_true", help="the watch section alone")
    parser.add_argument("--watch-probe", help="the QuorvelProbe.exe whose watch is measured (default: dist's)")
    args = parser.parse_args()
    say = lambda text: print(text, flush=True)  # noqa: E731
    points = [] if args.watch_only else POINTS[:1] if args.quick else POINTS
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

    if not args.quick:
        # A prefix of its own: the points above leave their devices behind.
        with winelib.Wine(args.dist, args.helpers) as wine:
            watch_section(wine, os.path.abspath(args.watch_probe) if args.watch_probe
                          else wine.path("QuorvelProbe.exe"), say)
    if not rows:
        return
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
