"""Many repairs in a row by the real Quorvel.exe under Wine, at the shortest
intervals: every cycle finishes, Quorvel still answers 'Close' afterwards,
and its handle, USER and GDI counts do not grow from the early cycles to the
last.

soaktool plays the keypad in one process (creating a root device costs far
less there than a wine start per step): each cycle it plugs in the
installing form, broadcasts DBT_DEVNODES_CHANGED and waits until Quorvel has
removed that device and its dialog has come and gone.  The USB class is
empty in a fresh prefix, so nothing of Wine's own is in the way."""
import os
import subprocess
import threading
import time

import winelib
from winelib import MAIN_CLASS

CYCLES = 200
WARM_UP = 10
CYCLE_TIMEOUT_MS = 10000
# Wine creates a few objects of its own lazily on a process's first uses of
# some calls (its SETUPAPI and USER caches among them); two handles of slack
# cover those.  A leak of one per cycle would show as ~190.
HANDLE_SLACK = 2

INSTALLING = "USB\\VID_5A17&PID_0C01&REV_0200&MI_00,USB\\VID_5A17&PID_0C01&MI_00"
INSTALLED = "USB\\VID_5A17&PID_0C01&REV_0200&MI_01,USB\\VID_5A17&PID_0C01&MI_01"
OTHER = "USB\\VID_5A17&PID_0C02"

CONFIG = """[System]
Installing Device Interval=1
Remove Device Interval=1
Close Info Dialog Interval=1

[Remove Device]
Device 1=Keypad

[Keypad]
Class=USB
Installing HardwareID 1=%s
Installed HardwareID 1=%s
HardwareID 1=%s
""" % (INSTALLING, INSTALLED, INSTALLING)


# The figures soaktool prints, in its order, and how much each may grow.
# GetProcessHandleCount and GetGuiResources answer 0 under this Wine; the
# system's handle list and the count of Quorvel's windows stand in for them.
RESOURCES = ["handles (GetProcessHandleCount)", "handles (system handle list)", "USER objects (GetGuiResources)",
             "GDI objects (GetGuiResources)", "windows of the process"]
SLACK = [HANDLE_SLACK, HANDLE_SLACK, 0, 0, 0]


def check_growth(t, early, late):
    read = 0
    for name, slack, before, after in zip(RESOURCES, SLACK, early, late):
        if before == 0 and after == 0:
            print("note: %s: not reported here" % name)
            continue
        read += 1
        t.check(after <= before + slack, "%s do not grow from cycle %d to %d (slack %d)" % (
            name, WARM_UP, CYCLES, slack), "(%d -> %d)" % (before, after))
    t.check(early[0] or early[1], "a handle count of Quorvel's process is read", early)
    t.check(early[4] > 0, "Quorvel's windows are counted", early)


def run_soak(wine, cycles, attempts=3):
    """Runs soaktool; returns (exit code, its lines, seconds).

    A start that prints nothing for a long time hung in Wine's start-up and
    is tried again; once soaktool has found the window it runs to its end.
    """
    command = ["wine", os.path.join(wine.helpers, "soaktool.exe"), "soak", "USB", str(cycles), INSTALLING, INSTALLED,
               str(CYCLE_TIMEOUT_MS)]
    for attempt in range(attempts):
        lines = []
        ready = threading.Event()
        started = time.time()
        process = subprocess.Popen(command, env=wine.env, cwd=wine.app, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        wine.processes.append(process)

        def read():
            for line in process.stdout:
                line = line.rstrip("\r\n")
                lines.append(line)
                if line.startswith("ready") or line == "no main window":
                    ready.set()
                if line.startswith("cycle ") and len(lines) % 20 == 0:
                    print("  ... %s" % line, flush=True)

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        if not ready.wait(30) and attempt < attempts - 1:
            process.kill()
            process.wait()
            print("soaktool hung in its start-up; again", flush=True)
            continue
        try:
            process.wait(timeout=cycles * CYCLE_TIMEOUT_MS / 1000 + 60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        reader.join(timeout=5)
        return process.returncode, lines, time.time() - started
    raise AssertionError("unreachable")


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine soak")
    begun = time.time()
    with winelib.Wine(args.dist, args.helpers) as wine:
        print("prefix ready in %.1f s" % wine.boot_seconds)
        wine.write_config(CONFIG)
        wine.helper("devtool.exe", "create", "USB", *OTHER.split(","))
        before = wine.device_texts("USB")
        program = wine.start("Quorvel.exe")
        t.check(wine.wait_window(MAIN_CLASS, 60), "Quorvel.exe is running")
        # Quorvel's first poll series brings up Wine's device services; a
        # helper started in the middle of that could hang in its start-up.
        time.sleep(1)

        code, lines, seconds = run_soak(wine, CYCLES)
        cycles = [line.split() for line in lines if line.startswith("cycle ")]
        times = [int(fields[2]) for fields in cycles]
        dialogs = [int(fields[3]) for fields in cycles]
        resources = {int(fields[1]): [int(v) for v in fields[2:]] for fields in
                     (line.split() for line in lines if line.startswith("resources "))}
        for line in lines:
            if not line.startswith("cycle "):
                print("soaktool: %s" % line)
        if times:
            ordered = sorted(times)
            print("%d cycles in %.1f s; per cycle: min %d ms, median %d ms, mean %.1f ms, max %d ms (cycle %d)" % (
                len(times), seconds, ordered[0], ordered[len(ordered) // 2], sum(times) / len(times), ordered[-1],
                times.index(ordered[-1]) + 1))
            print("dialog windows seen created per cycle: %s" % sorted(set(dialogs)))

        t.equal(code, 0, "soaktool ends normally")
        t.equal(len(cycles), CYCLES, "all %d cycles finished, each within %d ms" % (CYCLES, CYCLE_TIMEOUT_MS))
        t.check(program.poll() is None, "Quorvel.exe is still running after the soak")
        early, late = resources.get(WARM_UP), resources.get(CYCLES)
        if t.check(early is not None and late is not None and min(early + late) >= 0,
                   "resource counts read after cycle %d and %d" % (WARM_UP, CYCLES), resources):
            for index, name in enumerate(RESOURCES):
                print("%-40s after cycle %3d: %5d   after cycle %3d: %5d" % (name, WARM_UP, early[index], CYCLES,
                                                                           late[index]))
            check_growth(t, early, late)
        after = wine.device_texts("USB")
        t.equal(after, sorted(before + [INSTALLED]), "only the installing form was removed, each time")
        close_code, exit_code = wine.close_running(program, timeout=30)
        t.equal(close_code, 0, "'Quorvel.exe Close' ends with 0")
        t.equal(exit_code, 18, "Quorvel.exe answers 'Close' after the soak and ends with 18")
    print("soak test took %.1f s" % (time.time() - begun))
    t.finish()


if __name__ == "__main__":
    main()
