"""The configuration file held without sharing, or emptied as an editor does
when it saves, in the middle of the installed poll's tick of the real
Quorvel.exe under Wine.

The USB class holds many devices, so that the tick's scan of it takes a
while.  The keypad's installing and installed forms are both present when
the installed poll's first tick comes, so that tick finds the installed
form.  holdfile waits for the status line of the poll's start and holds (or
empties) the file a few tens of milliseconds into that tick, for a few
seconds.  Whatever the moment: Quorvel never says that the device has
installed while its installing form is still there, and the repair
completes once the file is back.

QUORVEL_MID_TICK_TRIES sets how many times each kind of fault is tried
(each at the next of the moments); QUORVEL_MID_TICK_DEVICES the number of
devices."""
import os
import time

import repair
import winelib
from winelib import DIALOG_CAPTION, MAIN_CLASS

DEVICES = int(os.environ.get("QUORVEL_MID_TICK_DEVICES", "1000"))
TRIES = int(os.environ.get("QUORVEL_MID_TICK_TRIES", "3"))
# Milliseconds into the installed poll's tick at which the fault begins.
MOMENTS = [30, 150, 0, 60, 100, 45, 120, 80]
REMOVE_INTERVAL_MS = 1500
FAULT_MS = 3000
STARTING = "IDT_REMOVE_DEVICE: Start"

# The keypad as a USB device, since the devices that make the scan long
# are staged in that class.
CONFIG = repair.config(remove_interval_ms=REMOVE_INTERVAL_MS, close_delay_ms=1000, installing_interval_ms=2000,
                       class_name="USB")


def usb_texts(wine):
    return wine.device_texts("USB")


def attempt(wine, t, kind, moment):
    """One try; returns True when it went right."""
    label = "%s %d ms into the tick" % (kind, moment)
    texts = usb_texts(wine)
    for form in (repair.INSTALLED, repair.INSTALLING):
        if ",".join(form) not in texts:
            wine.helper("devtool.exe", "create", "USB", *form)
    wine.write_config(CONFIG)
    watcher = repair.Watcher(wine)
    # The start-up's device poll finds the installing form and starts the
    # installed poll; holdfile is waiting for that by then.
    fault = wine.start(os.path.join(wine.helpers, "holdfile.exe"), "tick",
                       winelib.windows_path(wine.path("Quorvel.CFG")), MAIN_CLASS, STARTING,
                       str(REMOVE_INTERVAL_MS + moment), str(FAULT_MS), kind)
    time.sleep(1.0)
    program = wine.start("Quorvel.exe")
    started = watcher.wait(lambda what: what.startswith("title "), 60)
    lines = [fault.stdout.readline().strip() for _ in range(3)]
    fault.wait(timeout=60)
    back = time.time()
    done_text = "dialog %s|%s" % (DIALOG_CAPTION, repair.INSTALLED_TEXT)
    done = watcher.wait(lambda what: what == done_text, 20, since=0)
    left = usb_texts(wine)
    installing_left = ",".join(repair.INSTALLING) in left
    installed_left = ",".join(repair.INSTALLED) in left
    close_code, exit_code = wine.close_running(program)
    watcher.finish(5)
    print("     %s: holdfile %s; %s; installing form %s" %
          (label, lines, "completed %.2f s after the file was back" % (done[0] - back) if done else "not completed",
           "left" if installing_left else "removed"))
    right = started is not None and done is not None and not installing_left and installed_left
    t.check(not (done and installing_left), "%s: never 'installed' with the installing form left" % label)
    t.check(done is not None, "%s: the repair completes once the file is back" % label)
    t.check(not installing_left and installed_left, "%s: the installing form is removed, the installed one stays"
            % label)
    t.equal((close_code, exit_code), (0, 18), "%s: Close ends the instance with 18" % label)
    return right


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine configuration file lost mid-tick")
    with winelib.Wine(args.dist, args.helpers) as wine:
        started = time.time()
        wine.helper("benchtool.exe", "stage", str(DEVICES), timeout=900)
        print("     staged %d USB devices (%.1f s)" % (DEVICES, time.time() - started))
        wrong = {}
        for kind in ("hold", "empty"):
            wrong[kind] = 0
            for number in range(TRIES):
                if not attempt(wine, t, kind, MOMENTS[number % len(MOMENTS)]):
                    wrong[kind] += 1
        for kind in wrong:
            print("     %s: %d of %d tries went wrong" % (kind, wrong[kind], TRIES))
    t.finish()


if __name__ == "__main__":
    main()
