"""The configuration file held open without sharing by another program while
the real Quorvel.exe waits for the installed form, under Wine.

holdfile keeps Quorvel.CFG open with share mode 0 for a few seconds (and
shows that a profile read fails meanwhile).  The installed form appears
during that time: the installed poll goes on counting while the file cannot
be read, and the repair completes at the first poll after the file is free
again: the installing form is removed, the completion text is shown and the
dialog closes."""
import os
import time

import repair
import winelib
from winelib import DIALOG_CAPTION

HOLD_MS = 6000
REMOVE_INTERVAL_MS = 1500
COUNTED = "title IDT_REMOVE_DEVICE: guCheckDeviceInstalledCount="
REMOVING = "title RemoveDevice: Start"

CONFIG = repair.config(REMOVE_INTERVAL_MS)


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine held configuration")
    with winelib.Wine(args.dist, args.helpers) as wine:
        watcher, program = repair.start_waiting(wine, t, CONFIG)

        holder = wine.start(os.path.join(wine.helpers, "holdfile.exe"),
                            winelib.windows_path(wine.path("Quorvel.CFG")), str(HOLD_MS), "Remove Device", "Device 1")
        held_line = holder.stdout.readline().strip()
        held = time.time()
        t.equal(held_line, "held", "another program holds the file open without sharing; a profile read fails")
        wine.helper("devtool.exe", "create", "HID", *repair.INSTALLED)
        installed = time.time()
        released_line = holder.stdout.readline().strip()
        released = time.time()
        holder.wait(timeout=30)
        t.equal(released_line, "released", "the other program lets the file go")
        print("     file held for %.1f s; the installed form was there for the last %.1f s of it" %
              (released - held, released - installed))

        done_text = "dialog %s|%s" % (DIALOG_CAPTION, repair.INSTALLED_TEXT)
        done = watcher.wait(lambda what: what == done_text, 15, since=held)
        closed = watcher.wait(lambda what: what == "dialog closed", 20, since=held)
        events = [(when, what) for when, what in watcher.events if when >= installed]
        counted_while_held = [what for when, what in events if when < released and what.startswith(COUNTED)]
        removing = [when for when, what in events if what == REMOVING]
        t.check(len(counted_while_held) >= 2, "the installed poll goes on counting while the file is held",
                [what for _, what in events])
        t.check(removing and removing[0] >= released, "the removal starts only after the file is free again",
                "(removal %s s after the release)" % [round(when - released, 2) for when in removing])
        t.check(done is not None and done[0] >= released, "the completion text comes after the file is free again",
                "(%r)" % (done and done[0] - released))
        if done:
            print("     completion text %.2f s after the file was released" % (done[0] - released))
        t.check(closed is not None and done is not None and closed[0] > done[0], "the dialog closes")
        texts = wine.device_texts("HID")
        t.equal((",".join(repair.INSTALLING) in texts, ",".join(repair.INSTALLED) in texts), (False, True),
                "the installing form is removed and the installed form remains")

        close_code, exit_code = wine.close_running(program)
        t.equal(close_code, 0, "'Quorvel.exe Close' ends with 0")
        t.equal(exit_code, 18, "the running instance ends with 18")
        watcher.finish(5)
    t.finish()


if __name__ == "__main__":
    main()
