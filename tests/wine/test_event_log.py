"""[System] Event Log under Wine: with 1, Quorvel.exe reports its start with
the SHA-256 of its file, each repair's start (the dialog opens) and end
(the dialog says the keypad is installed), an installed poll that runs out
and the device it removes; with the default, it calls nothing of the event
log at all.

Wine's ReportEventA writes each string it is given to the debug channel
eventlog, and its RegisterEventSourceA and ReportEventA say that they were
called there too: WINEDEBUG=+eventlog shows both, in Quorvel.exe's standard
error.
"""
import hashlib
import re
import subprocess

import repair
import winelib
from winelib import DIALOG_CAPTION, MAIN_CLASS

SECTION = "USB Keypad"
POLL_MS = 300


def config(event_log):
    text = repair.config(remove_interval_ms=POLL_MS)
    if event_log is not None:
        text = text.replace("[System]\n", "[System]\nEvent Log=%d\n" % event_log)
    return text


def run(wine, t, event_log, step):
    """Starts Quorvel.exe with the channel on, lets an installed poll run
    out, then plugs in the installed form; returns the channel's lines."""
    wine.write_config(config(event_log))
    watcher = repair.Watcher(wine)
    program = wine.start("Quorvel.exe", debug="-all,+eventlog")
    t.check(watcher.wait(lambda what: what.startswith("title "), 60) is not None, "%s: Quorvel.exe runs" % step)
    since = watcher.events[-1][0] if watcher.events else 0
    wine.helper("devtool.exe", "create", "HID", *repair.INSTALLING)
    wine.tool("devchange", repair.DBT_DEVNODES_CHANGED)
    ran_out = watcher.wait(lambda what: what == "title IDT_REMOVE_DEVICE: guCheckDeviceInstalledCount=10", 60,
                           since=since)
    t.check(ran_out is not None, "%s: the installed poll runs out with the dialog open" % step)
    wine.helper("devtool.exe", "create", "HID", *repair.INSTALLED)
    wine.tool("devchange", repair.DBT_DEVNODES_CHANGED)
    done = watcher.wait(lambda what: what == "dialog %s|%s" % (DIALOG_CAPTION, repair.INSTALLED_TEXT), 60,
                        since=ran_out[0] if ran_out else 0)
    t.check(done is not None, "%s: the repair is done" % step)
    watcher.wait(lambda what: what == "dialog closed", 30, since=done[0] if done else 0)
    instances = wine.helper("devtool.exe", "list", "HID")[1]
    wine.run("Quorvel.exe", "Close", timeout=60)
    try:
        _, err = program.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        program.kill()
        _, err = program.communicate()
    watcher.finish()
    t.equal(program.returncode, 18, "%s: Quorvel.exe ends with 18" % step)
    lines = [line for line in err.splitlines() if ":eventlog:" in line]
    return lines, instances


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine event log")
    with winelib.Wine(args.dist, args.helpers) as wine:
        lines, instances = run(wine, t, 1, "Event Log=1")
        print("\n".join(lines))
        seen = winelib.event_strings("\n".join(lines))
        t.check(any(s.startswith("Show Window=1, Installing Device Interval=500, Remove Device Interval=%d" % POLL_MS)
                    for s in seen), "Event Log=1: the start names the settings in force", seen)
        t.check(any(re.fullmatch(r"\d+\.\d+\.\d+", s) for s in seen),
                "Event Log=1: the start names the version", seen)
        t.check(any(s.endswith("\\app\\Quorvel.CFG") for s in seen),
                "Event Log=1: the start names the configuration file", seen)
        installed = ",".join(repair.INSTALLED)
        t.check(any(s == "%s: %s" % (SECTION, installed) for s in seen),
                "Event Log=1: the poll that ran out names the missing Installed HardwareID", seen)
        installing = ",".join(repair.INSTALLING)
        t.check(SECTION in seen and "HID" in seen and installing in seen and "removed" in seen,
                "Event Log=1: the removed device with its section, class and text", seen)
        at = seen.index("removed") if "removed" in seen else 0
        removal = seen[at - 4:at + 1] if at >= 4 else []
        t.check(len(removal) == 5 and removal[:3] == [SECTION, "HID", installing] and
                removal[3].upper().startswith("ROOT\\") and removal[3].upper() not in instances.upper(),
                "Event Log=1: the record names the instance ID of the device, no longer listed", (removal, instances))
        with open(wine.path("Quorvel.CFG"), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        t.check(digest in seen, "Event Log=1: the start names the SHA-256 of the file", (digest, seen))
        # The dialog opens at the plug, and again at the device poll that the
        # installed form's notification brings, with the installing form
        # still there; that second repair removes the device.
        starts = [i for i in range(len(seen) - 1) if seen[i:i + 2] == [SECTION, installing]]
        t.equal(len(starts), 2, "Event Log=1: each repair's start names the section and the installing form")
        done = seen[at + 1:at + 3]
        t.check(len(done) == 2 and done[0] == "1" and done[1].isdigit() and POLL_MS <= int(done[1]) < 30000,
                "Event Log=1: the repair's end names the one device acted on and its milliseconds", done)
        wine.helper("devtool.exe", "remove", "HID", installed)

        lines, _ = run(wine, t, None, "default")
        t.equal(lines, [], "default: nothing of the event log is called")
    t.finish()


if __name__ == "__main__":
    main()
