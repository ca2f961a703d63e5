"""Ten starts of the real Quorvel.exe at the same moment under Wine, with no
copy running: exactly one copy stays, with one main window; the others end
with 0, and 'Close' ends the one that runs with 18.  A few trials."""
import subprocess
import time

import winelib
from winelib import MAIN_CLASS

STARTS = 10
TRIALS = 3


def running(processes):
    return [p for p in processes if p.poll() is None]


def trial(wine, t, number):
    # All ten processes are launched before any of them has got far in
    # Wine's start-up, so their window lookups fall together.
    launched = time.time()
    processes = [subprocess.Popen(["wine", wine.path("Quorvel.exe")], env=wine.env, cwd=wine.app,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for _ in range(STARTS)]
    wine.processes.extend(processes)
    print("     trial %d: %d starts launched within %.3f s" % (number, STARTS, time.time() - launched))
    t.check(wine.wait_window(MAIN_CLASS, 60), "trial %d: a copy runs with its main window" % number)
    winelib.wait_for(lambda: len(running(processes)) <= 1, 20)
    time.sleep(1.0)  # a late copy would have its window by now
    left = running(processes)
    windows = wine.tool("count", MAIN_CLASS)
    t.equal(len(left), 1, "trial %d: one of %d simultaneous starts goes on running" % (number, STARTS))
    t.equal(windows, (0, "1"), "trial %d: one main window exists" % number)
    t.equal(sorted(p.returncode for p in processes if p not in left), [0] * (STARTS - len(left)),
            "trial %d: the other starts end with 0" % number)
    t.equal(wine.run("Quorvel.exe", "Close", timeout=60)[0], 0, "trial %d: 'Close' ends with 0" % number)
    if len(left) == 1:
        try:
            left[0].wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass
        t.equal(left[0].returncode, 18, "trial %d: the copy that ran ends with 18" % number)
        t.equal(wine.tool("gone", MAIN_CLASS, "10000")[0], 0, "trial %d: no copy is left" % number)
    # Copies that should not be there are ended, and so is Wine's wait for
    # the windows they destroy.
    for p in running(processes):
        p.kill()
        p.wait()
    wine.tool("gone", MAIN_CLASS, "10000")


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine simultaneous starts")
    with winelib.Wine(args.dist, args.helpers) as wine:
        for number in range(1, TRIALS + 1):
            trial(wine, t, number)
    t.finish()


if __name__ == "__main__":
    main()
