"""'Quorvel.exe Close' given while a copy of the real Quorvel.exe is coming
up, under Wine, and Quorvel's names taken by another program.

A copy holds the session's start mutex from before its window exists.  A
Close that finds the mutex but no window waits for the window, up to 5 s,
and closes it; without the mutex it ends at once.  wintool squat plays a
copy that is coming up (the mutex now, the window later), and one whose
window never comes.  Then five real starts, each followed 0 to 100 ms later
by a Close: every Close ends with 0.  A Close can still come before the
starting copy has run far enough to take its mutex (the two Wine processes
start up at their own pace); such a copy is closed by a later Close, and
most must be closed by the first one (before the wait, none was).

Squatting: while another program holds the mutex, or a window of the
class, a start ends at once with 0, and QuorvelProbe instance says which
name is held."""
import subprocess
import time

import winelib
from winelib import MAIN_CLASS

MUTEX = "Local\\KorvanQuorvel4ForwardMutex"
GAPS_MS = [0, 25, 50, 75, 100]
CONFIG = "[System]\nShow Window=1\n"
WINDOW_AFTER_MS = 1500
# How many Closes a copy that the first one missed gets in all.
LATE_CLOSES = 8


def squat(wine, mutex, window_class, after_ms, for_ms):
    process = wine.start(wine.helpers + "/wintool.exe", "squat", mutex, window_class, str(after_ms), str(for_ms))
    if mutex != "-":
        line = process.stdout.readline().strip()
        assert line == "mutex", line
    return process


def timed_close(wine):
    """Runs 'Quorvel.exe Close' to its end; its exit code and how long it
    took.  Its output goes nowhere: a Wine service that a process brings up
    keeps that process's pipes open long after it has ended."""
    started = time.time()
    close = subprocess.Popen(["wine", wine.path("Quorvel.exe"), "Close"], env=wine.env, cwd=wine.app,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wine.processes.append(close)
    code = close.wait(timeout=60)
    return code, time.time() - started


def finish_squat(process):
    out = process.communicate(timeout=30)[0]
    return [line.strip() for line in out.splitlines() if line.strip()]


def coming_up(wine, t):
    squatter = squat(wine, MUTEX, MAIN_CLASS, WINDOW_AFTER_MS, 15000)
    code, took = timed_close(wine)
    lines = finish_squat(squatter)
    print("     mutex now, window %d ms later: the Close took %.2f s; squatter %s" % (WINDOW_AFTER_MS, took, lines))
    t.equal(code, 0, "a Close while a copy is coming up ends with 0")
    closed = [int(line.split()[1]) for line in lines if line.startswith("closed ")]
    t.check(closed and closed[0] >= WINDOW_AFTER_MS, "it waits for the window and closes it", lines)

    squatter = squat(wine, MUTEX, "-", 0, 12000)
    code, took = timed_close(wine)
    squatter.kill()
    print("     mutex and never a window: the Close took %.2f s" % took)
    t.equal(code, 0, "a Close that finds the mutex but never a window ends with 0")
    t.check(5.0 <= took < 11.0, "after waiting 5 s", "(%.2f s)" % took)


def squatting(wine, t):
    for mutex, window_class, what, verdict in (
            (MUTEX, "-", "the mutex", "The mutex without a window"),
            ("-", MAIN_CLASS, "a window of the class", "A window of Quorvel's class without the mutex")):
        squatter = squat(wine, mutex, window_class, 0, 20000)
        if window_class != "-":
            t.check(wine.wait_window(MAIN_CLASS, 30), "another program makes %s" % what)
        started = time.time()
        code = wine.run("Quorvel.exe", timeout=60)[0]
        took = time.time() - started
        lines = wine.run("QuorvelProbe.exe", "instance")[1].splitlines()
        print("     %s held by another program: Quorvel.exe ended with %d in %.2f s; probe %s" %
              (what, code, took, lines))
        t.equal(code, 0, "while another program holds %s, a start ends with 0" % what)
        t.check(lines and lines[-1].startswith(verdict), "QuorvelProbe instance says so", lines)
        squatter.kill()
        squatter.wait()
        wine.tool("gone", MAIN_CLASS, "10000")


def real_starts(wine, t):
    first = 0
    for gap in GAPS_MS:
        program = wine.start("Quorvel.exe")
        time.sleep(gap / 1000.0)
        close_code, took = timed_close(wine)
        closes = 1
        try:
            program.wait(timeout=10)
        except subprocess.TimeoutExpired:
            # A copy the first Close missed is closed by a later one; on a
            # loaded machine it may still be on its way to its window, so
            # ask again every few seconds before giving up on it.
            while program.poll() is None and closes < LATE_CLOSES:
                timed_close(wine)
                closes += 1
                try:
                    program.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    pass
            if program.poll() is None:
                program.kill()
                program.wait()
        by_first = closes == 1
        first += by_first
        print("     start, Close %d ms later: the Close took %.2f s and ended with %d; the copy ended with %s, "
              "closed by Close number %d" % (gap, took, close_code, program.returncode, closes))
        t.equal(close_code, 0, "Close %d ms after a start ends with 0" % gap)
        t.equal(program.returncode, 18, "the copy started %d ms before the Close ends with 18" % gap)
        t.equal(wine.tool("gone", MAIN_CLASS, "10000")[0], 0, "no copy is left after the Close %d ms later" % gap)
    print("     %d of %d copies closed by the Close given 0-100 ms after their start" % (first, len(GAPS_MS)))
    t.check(first >= len(GAPS_MS) - 2, "most copies are closed by the Close given right after their start",
            "(%d of %d)" % (first, len(GAPS_MS)))


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine close at start")
    with winelib.Wine(args.dist, args.helpers) as wine:
        wine.write_config(CONFIG)
        code, took = timed_close(wine)
        t.equal(code, 0, "a Close with no copy running ends with 0")
        print("     a Close with no copy running took %.2f s" % took)

        coming_up(wine, t)
        real_starts(wine, t)
        squatting(wine, t)

        program = wine.start("Quorvel.exe")
        t.check(wine.wait_window(MAIN_CLASS, 60), "a copy runs for the probe")
        code, out = wine.run("QuorvelProbe.exe", "instance")
        lines = out.splitlines()
        print("     QuorvelProbe instance: %s" % lines)
        t.equal((code, lines[1:2]), (0, ["Mutex %s: held" % MUTEX]), "the probe sees the running copy's mutex")
        t.check(lines[:1] and lines[0].startswith("Window %s: present" % MAIN_CLASS), "and its window", lines)
        code, document = winelib.probe_json(wine, t, "instance", "--json")
        t.equal((code, document.get("mutex"), document.get("running"), document.get("window", {}).get("present")),
                (0, "held", True, True), "instance --json: the window present, the mutex held, running")
        t.check(document.get("computer") and document.get("time", "").endswith("Z"),
                "instance --json names the computer and the time", document)
        t.equal(wine.close_running(program), (0, 18), "the copy is closed")
        lines = wine.run("QuorvelProbe.exe", "instance")[1].splitlines()
        t.equal(lines[-1:], ["Neither is held: Quorvel can start."], "once it has ended, the probe sees neither name")
        document = winelib.probe_json(wine, t, "instance", "--json")[1]
        t.equal((document.get("mutex"), document.get("running"), document.get("window")),
                ("free", False, {"present": False, "title": None}), "and so does instance --json")
    t.finish()


if __name__ == "__main__":
    main()
