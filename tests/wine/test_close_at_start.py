"""'Quorvel.exe Close' given right after a start of the real Quorvel.exe,
under Wine: the starting copy may not have its window yet, but it holds the
session's mutex, so the Close waits for its window and closes it.  Five
starts, each followed 0 to 100 ms later by a Close: every Close ends with 0
and every started copy with 18.  A Close with no copy at all ends at once.
QuorvelProbe instance sees the running copy's window and mutex, and
neither once it has ended."""
import subprocess
import time

import winelib
from winelib import MAIN_CLASS

GAPS_MS = [0, 25, 50, 75, 100]
CONFIG = "[System]\nShow Window=1\n"


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine close at start")
    with winelib.Wine(args.dist, args.helpers) as wine:
        wine.write_config(CONFIG)
        started = time.time()
        code, _ = wine.run("Quorvel.exe", "Close", timeout=60)
        alone = time.time() - started
        t.equal(code, 0, "a Close with no copy running ends with 0")
        print("     a Close with no copy running took %.2f s" % alone)
        for gap in GAPS_MS:
            program = wine.start("Quorvel.exe")
            time.sleep(gap / 1000.0)
            started = time.time()
            close_code = wine.run("Quorvel.exe", "Close", timeout=60)[0]
            took = time.time() - started
            try:
                program.wait(timeout=15)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
                wine.run("Quorvel.exe", "Close", timeout=60)
            print("     start, Close %d ms later: the Close took %.2f s and ended with %d; the copy ended with %s" %
                  (gap, took, close_code, program.returncode))
            t.equal(close_code, 0, "Close %d ms after a start ends with 0" % gap)
            t.equal(program.returncode, 18, "the copy started %d ms before the Close ends with 18" % gap)
            t.equal(wine.tool("gone", MAIN_CLASS, "10000")[0], 0, "no copy is left after the Close %d ms later" % gap)

        program = wine.start("Quorvel.exe")
        t.check(wine.wait_window(MAIN_CLASS, 60), "a copy runs for the probe")
        code, out = wine.run("QuorvelProbe.exe", "instance")
        lines = out.splitlines()
        print("     QuorvelProbe instance: %s" % lines)
        t.equal((code, lines[1:2]), (0, ["Mutex Local\\KorvanQuorvel4ForwardMutex: held"]),
                "the probe sees the running copy's mutex")
        t.check(lines[:1] and lines[0].startswith("Window %s: present" % MAIN_CLASS), "and its window", lines)
        t.equal(wine.close_running(program), (0, 18), "the copy is closed")
        lines = wine.run("QuorvelProbe.exe", "instance")[1].splitlines()
        t.equal(lines[-1:], ["Neither is held: Quorvel can start."], "once it has ended, the probe sees neither name")
    t.finish()


if __name__ == "__main__":
    main()
