"""Two configuration files of the same size take turns under Quorvel.CFG
during the installed poll of the real Quorvel.exe under Wine.

Neither file ever removes anything: A's first section names an installed
text no device has; B's last section does.  Only a read that took the first
section from B and the last from A would find the keypad installed and
remove its installing form.  Many sections between them make a read last
a while.  The file is switched four ways: a same-size copy with the same
last write time renamed over it, a symbolic link re-pointed between the
two, a rewrite in place with the last write time put back, the other file
renamed in for 4 ms and the original renamed back.  While that goes on,
nothing is removed; once the right file stays put, the repair completes.

QUORVEL_SWITCH_TRIES sets the tries of each way."""
import os
import threading
import time

import repair
import winelib
from winelib import DIALOG_CAPTION, MAIN_CLASS

TRIES = int(os.environ.get("QUORVEL_SWITCH_TRIES", "3"))
PADDING = 40
REMOVE_INTERVAL_MS = 700
FLIP_MS = 4000
STARTING = "IDT_REMOVE_DEVICE: Start"
INSTALLING = ",".join(repair.INSTALLING)
INSTALLED = ",".join(repair.INSTALLED)


def absent(text):
    """A text no device has, as long as the text."""
    return text.replace("1A2C", "0000")


def config(first_installed, last_installed, removes):
    lines = ["[System]", "Show Window=1", "Installing Device Interval=300",
             "Remove Device Interval=%d" % REMOVE_INTERVAL_MS, "Close Info Dialog Interval=1000",
             "[Remove Device]", "Device 1=Gate"]
    lines += ["Device %d=Pad %d" % (n + 2, n) for n in range(PADDING)]
    lines += ["Device %d=Keypad" % (PADDING + 2), "[Gate]", "Class=HID", "Installed HardwareID 1=" + first_installed]
    for n in range(PADDING):
        # A class outside the table: its installed values are read and pass.
        lines += ["[Pad %d]" % n, "Class=None"]
        lines += ["Installed HardwareID %d=PAD\\VALUE_%03d" % (m + 1, m) for m in range(10)]
    lines += ["[Keypad]", "Class=HID", "Installing HardwareID 1=" + INSTALLING,
              "Installed HardwareID 1=" + last_installed, "HardwareID 1=" + removes]
    return "\r\n".join(lines) + "\r\n"


FILE_A = config(absent(INSTALLED), INSTALLED, INSTALLING)
FILE_B = config(INSTALLED, absent(INSTALLED), absent(INSTALLING))
FILE_RIGHT = config(INSTALLED, INSTALLED, INSTALLING)


def write(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


class Relinker:
    """Re-points a symbolic link between two files, from outside Wine."""

    def __init__(self, link, targets, seconds):
        self.link, self.targets, self.seconds = link, targets, seconds
        self.flips = 0
        self.thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        end = time.time() + self.seconds
        temporary = self.link + ".flip"
        while time.time() < end:
            target = self.targets[(self.flips + 1) % 2]
            os.symlink(target, temporary)
            os.replace(temporary, self.link)
            self.flips += 1
            time.sleep(0.002)


def attempt(wine, t, how):
    """One try; returns True when it went right."""
    name = wine.path("Quorvel.CFG")
    for path in (name, name + ".flip", name + ".aside"):
        if os.path.lexists(path):
            os.remove(path)
    texts = wine.device_texts("HID")
    for form in (repair.INSTALLED, repair.INSTALLING):
        if ",".join(form) not in texts:
            wine.helper("devtool.exe", "create", "HID", *form)
    other = wine.path("A.real")
    write(other, FILE_A)
    watcher = repair.Watcher(wine)
    relinker = None
    if how == "relink":
        write(wine.path("B.real"), FILE_B)
        os.symlink(wine.path("B.real"), name)
        relinker = Relinker(name, [wine.path("B.real"), other], FLIP_MS / 1000.0)
    else:
        write(name, FILE_B)
        flipper = wine.start(os.path.join(wine.helpers, "holdfile.exe"), "flip", winelib.windows_path(name),
                             winelib.windows_path(other), MAIN_CLASS, STARTING, str(FLIP_MS), how)
        time.sleep(1.0)
    program = wine.start("Quorvel.exe")
    started = watcher.wait(lambda what: what.startswith("title "), 60)
    waiting = watcher.wait(lambda what: what == "title " + STARTING, 60)
    if relinker:
        relinker.thread.start()
        relinker.thread.join()
        flips = relinker.flips
        said = "re-pointed %d times" % flips
    else:
        said = " ".join(line.strip() for line in flipper.communicate(timeout=120)[0].splitlines())
        flips = int(said.split("flips ")[1].split()[0]) if "flips " in said else 0
    done_text = "dialog %s|%s" % (DIALOG_CAPTION, repair.INSTALLED_TEXT)
    early = watcher.wait(lambda what: what == done_text, 0.1, since=0)
    removed_early = INSTALLING not in wine.device_texts("HID")
    # The right file, put in place for good.
    if os.path.lexists(name):
        os.remove(name)
    write(name, FILE_RIGHT)
    back = time.time()
    done = watcher.wait(lambda what: what == done_text, 20, since=back - 0.05)
    left = wine.device_texts("HID")
    close_code, exit_code = wine.close_running(program)
    watcher.finish(5)
    label = "%s" % how
    print("     %s: %s; %s; %s" % (label, said, "REMOVED during the switching" if removed_early or early else
                                   "nothing removed during the switching",
                                   "completed %.2f s after the right file" % (done[0] - back) if done
                                   else "not completed"))
    t.check(started is not None and waiting is not None, "%s: the installed poll starts" % label)
    t.check(flips > 100, "%s: the files took turns (%d switches)" % (label, flips))
    t.check(not removed_early and early is None, "%s: nothing removed while the files take turns" % label)
    t.check(done is not None and INSTALLING not in left and INSTALLED in left,
            "%s: the repair completes once the right file stays put" % label)
    t.equal((close_code, exit_code), (0, 18), "%s: Close ends the instance with 18" % label)
    return not removed_early and early is None and done is not None


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine configuration file switched during the installed poll")
    assert len(FILE_A) == len(FILE_B)
    with winelib.Wine(args.dist, args.helpers) as wine:
        wrong = {}
        for how in ("replace", "relink", "rewrite", "swap"):
            wrong[how] = 0
            for _ in range(TRIES):
                if not attempt(wine, t, how):
                    wrong[how] += 1
        for how in wrong:
            print("     %s: %d of %d tries went wrong" % (how, wrong[how], TRIES))
    t.finish()


if __name__ == "__main__":
    main()
