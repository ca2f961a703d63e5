"""From a plug to a working file under Wine: a staged plug (an installing
form that lives about 400 ms, then the keypad's two interfaces) recorded by
QuorvelProbe watch --record and replayed by check --plug: with the default
intervals the form is missed (exit 2), with the suggested interval the
repair completes, and Quorvel.exe with that file repairs the same plug.
Then learn records the plug itself and writes a file; with its candidate
for the interface that is not wanted taken in, Quorvel.exe repairs the
plug again."""
import os
import re
import subprocess
import threading
import time

import repair
import winelib
from winelib import DIALOG_CAPTION

INSTALLING = "HID\\VID_1A2C&PID_0021&REV_0110"
KEYPAD = "HID\\VID_1A2C&PID_0021&MI_00"
SECOND = "HID\\VID_1A2C&PID_0021&MI_01"

CONFIG = """[System]
Show Window=1
%s
[Remove Device]
Device 1=Keypad

[Keypad]
Class=HID
Installing HardwareID 1=%s
Installed HardwareID 1=%s
Installed HardwareID 2=%s
HardwareID 1=%s
"""


def config(system=""):
    return CONFIG % (system, INSTALLING, KEYPAD, SECOND, SECOND)


def stage(wine, notify):
    """The plug: the installing form for 400 ms, then the two interfaces."""
    prefix = ["notify"] if notify else []
    code, out = wine.helper("devtool.exe", *(prefix + ["blink", "HID", "400", INSTALLING]))
    # The interfaces come a second later: Wine gives the next device the
    # instance ID the installing form had, and a look of the watch that
    # came only after both changes would see one device throughout.
    time.sleep(1)
    wine.helper("devtool.exe", *(prefix + ["create", "HID", KEYPAD]))
    wine.helper("devtool.exe", *(prefix + ["create", "HID", SECOND]))
    return out.strip().split("\n")[-1]


def unplug(wine):
    for text in (KEYPAD, SECOND):
        wine.helper("devtool.exe", "remove", "HID", text, check=False)


class Lines:
    """The lines of a running program, as they come."""

    def __init__(self, wine, *args):
        self.lines = []
        self.process = subprocess.Popen(["wine", wine.path("QuorvelProbe.exe")] + list(args), env=wine.env,
                                        cwd=wine.app, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        wine.processes.append(self.process)
        self.thread = threading.Thread(
            target=lambda: self.lines.extend(line.rstrip("\r\n") for line in self.process.stdout), daemon=True)
        self.thread.start()

    def wait(self, predicate, seconds):
        return winelib.wait_for(lambda: any(predicate(line) for line in self.lines), seconds)

    def end(self, seconds):
        try:
            self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.terminate()
            self.process.wait(timeout=30)
        self.thread.join(timeout=10)
        return self.process.returncode


def repairs(wine, t, what):
    """Quorvel.exe with Quorvel.CFG, given the staged plug once its start-up
    series is over: the dialog waits, says it is done and closes, and the
    second interface is removed while the keypad's stays."""
    with open(wine.path("Quorvel.CFG")) as f:
        print("%s: Quorvel.CFG\n%s" % (what, f.read()))
    watcher = repair.Watcher(wine)
    program = wine.start("Quorvel.exe")
    t.check(watcher.wait(lambda seen: seen.startswith("title "), 60) is not None, "%s: Quorvel.exe runs" % what)
    watcher.wait(lambda seen: seen == "title IDT_DEVICE_CHANGE: guCheckDeviceInstallingCount=10", 60)
    present = stage(wine, notify=True)
    waiting = watcher.wait(lambda seen: seen == "dialog %s|%s" % (DIALOG_CAPTION, repair.WAITING_TEXT), 30)
    done = watcher.wait(lambda seen: seen == "dialog %s|%s" % (DIALOG_CAPTION, repair.INSTALLED_TEXT), 30)
    closed = watcher.wait(lambda seen: seen == "dialog closed", 30)
    after = wine.device_texts("HID")
    wine.close_running(program, timeout=30)
    events = watcher.finish()
    detail = "\n".join(seen for _, seen in events) + "\n" + present
    t.check(waiting is not None, "%s: the dialog opens while the installing form lives" % what, detail)
    t.check(done is not None and closed is not None, "%s: the repair completes and the dialog closes" % what, detail)
    t.check(KEYPAD in after and SECOND not in after, "%s: the second interface is removed, the keypad's stays" % what,
            after)
    print("%s: Quorvel.exe\n%s\n%s" % (what, detail, after))


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine probe plug")
    with winelib.Wine(args.dist, args.helpers) as wine:
        wine.write_config(config())

        # The recording.
        watch = Lines(wine, "watch", "--record", "plug.json")
        t.check(watch.wait(lambda line: line.startswith("; watching "), 60), "the watch starts", watch.lines)
        present = stage(wine, notify=False)
        time.sleep(1.5)
        watch.end(0)
        with open(wine.path("plug.json")) as f:
            recording = f.read()
        print("watch --record:\n" + "\n".join(watch.lines) + "\n" + present + "\nplug.json:\n" + recording)
        t.check(INSTALLING in recording.replace("\\\\", "\\"), "the recording holds the installing form", recording)

        # The replay with the default intervals.
        code, out = wine.run("QuorvelProbe.exe", "check", "--plug", "plug.json", "Quorvel.CFG")
        print("check --plug, default intervals:\n" + out)
        t.equal(code, 2, "with the default intervals the replay does not complete")
        t.check("Verdict: Quorvel never sees the installing form." in out, "the form is said to be missed", out)
        suggested = re.search(r"Suggested, with a margin: Installing Device Interval=(\d+)", out)
        t.check(suggested is not None, "an interval is suggested", out)
        if not suggested:
            t.finish()
        interval = suggested.group(1)
        t.check(100 <= int(interval) < 400, "the suggestion is below the form's lifetime", interval)

        # The replay with the suggested interval.
        wine.write_config(config("Installing Device Interval=%s\n" % interval))
        code, out = wine.run("QuorvelProbe.exe", "check", "--plug", "plug.json", "Quorvel.CFG")
        print("check --plug, suggested interval:\n" + out)
        t.equal(code, 0, "with the suggested interval the replay completes")
        t.check("Verdict: the repair completes at" in out, "the verdict says the repair completes", out)
        t.check("would be removed: HID %s" % SECOND in out, "the replay removes the second interface", out)

        # Quorvel.exe with that file, given the same plug.
        unplug(wine)
        repairs(wine, t, "the suggested interval")

        # learn records the plug itself.
        unplug(wine)
        learn = Lines(wine, "learn", "--out", "learned.CFG")
        t.check(learn.wait(lambda line: line == "Plug the keypad in now.", 60), "learn asks for the plug", learn.lines)
        t.check(learn.wait(lambda line: line.startswith("; watching "), 60), "learn's recording runs", learn.lines)
        stage(wine, notify=False)
        code = learn.end(60)
        print("learn --out learned.CFG:\n" + "\n".join(learn.lines))
        t.equal(code, 0, "learn ends with 0: the replay against its proposal completes")
        with open(wine.path("learned.CFG"), newline="") as f:
            learned = f.read()
        t.check(os.path.exists(wine.path("learned.CFG.plug.json")), "learn keeps its recording beside the file")
        candidate = ";HardwareID 1=%s" % SECOND
        t.check(candidate in learned, "the second interface is a commented candidate", learned)
        # The recording it kept is one that learn --from reads; a second
        # learn writes no proposal over the file of the first.
        code, out = wine.run("QuorvelProbe.exe", "learn", "--from", "learned.CFG.plug.json")
        t.check(code == 0, "learn --from its own recording completes too", "exit %d\n%s" % (code, out))
        code, out = wine.run("QuorvelProbe.exe", "learn", "--from", "learned.CFG.plug.json", "--out", "learned.CFG")
        t.check(code == 2, "learn ends with 2 when the file of --out exists", "exit %d\n%s" % (code, out))
        t.check("exists already" in out, "it says which file is in the way", out)
        with open(wine.path("learned.CFG"), newline="") as f:
            t.equal(f.read(), learned, "the file learn wrote before is left as it was")
        # As the manual says: take the semicolon away from the interface
        # that is not wanted.
        wine.write_config(learned.replace(candidate, candidate[1:]).replace("Show Window=0", "Show Window=1")
                          .replace("\r\n", "\n"))
        unplug(wine)
        repairs(wine, t, "the learned file")
    t.finish()


if __name__ == "__main__":
    main()
