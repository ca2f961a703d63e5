"""1,000 removals in one tick with [System] Event Log=1, under Wine.

1,000 root devices of the HID class carry the hardware ID that the
section's HardwareID 1 names, so that the installed poll's one tick removes
them all and reports each.  Three runs in one prefix:

- the log on, Quorvel.exe Close right when the dialog shows that the
  keypad is installed: the copy ends with 18 within the bound of its wait
  for the records, with every record written or one that says how many
  were dropped;
- the log on, given time: every one of the 1,000 records is written;
- the log off: the removals' time, to set beside that of the runs with the
  log on (the one thread never waits for a record).

Each run also counts, through Wine's relay trace of the three functions
alone, the work items handed to the thread pool and the registrations of
the event source (one for the whole run: the worker keeps it), and
samples the number of threads of Quorvel.exe's process (/proc/<pid>/task).

Wine's ReportEventA writes each string to the debug channel eventlog
(WINEDEBUG=+eventlog): a removal's record is its line with the string
"removed".
"""
import os
import re
import subprocess
import threading
import time

import repair
import winelib
from winelib import DIALOG_CAPTION

COUNT = 1000
BULK = "HID\\VID_1A2C&PID_0099&MI_07"
POLL_MS = 500
# The copy waits at most 2 s for its records; Wine's destruction of the
# window without a window manager, the Close start and the exit come on top.
CLOSE_LIMIT_S = 10


def config(event_log):
    text = repair.config(remove_interval_ms=POLL_MS, close_delay_ms=60000)
    text = text.replace("[System]\n", "[System]\nEvent Log=%d\n" % event_log)
    return text.replace("HardwareID 1=%s\n" % ",".join(repair.INSTALLING), "HardwareID 1=%s\n" % BULK)


class Channel:
    """Quorvel.exe's standard error, in a file: the eventlog channel."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        with open(self.path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        return [line for line in text.splitlines() if ":eventlog:" in line]

    def strings(self):
        return winelib.event_strings("\n".join(self.lines()))

    def removals(self):
        return self.strings().count("removed")

    def calls(self, function):
        """Calls of the function in the relay trace."""
        with open(self.path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        return len(re.findall(r"Call [\w.]+\.%s\(" % function, text, re.I))


class ThreadPeak:
    """Samples the thread count of a Linux process until stopped."""

    def __init__(self, pid):
        self.pid = pid
        self.peak = 0
        self.running = True
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _sample(self):
        while self.running:
            try:
                self.peak = max(self.peak, len(os.listdir("/proc/%d/task" % self.pid)))
            except OSError:
                pass
            time.sleep(0.05)

    def stop(self):
        self.running = False
        self.thread.join(timeout=5)
        return self.peak


def run(wine, t, step, event_log, give_time):
    """One repair of the 1,000 devices; returns its figures."""
    wine.helper("devtool.exe", "remove", "HID", ",".join(repair.INSTALLING), check=False)
    out = wine.helper("devtool.exe", "many", "HID", str(COUNT), BULK, timeout=600)[1]
    t.check(out.startswith("created %d" % COUNT), "%s: %d devices staged" % (step, COUNT), out)
    channel = Channel(os.path.join(wine.root, "stderr-%s.txt" % step))
    with open(channel.path, "wb") as err:
        watcher, program = repair.start_waiting(wine, t, config(event_log), step, debug="-all,+eventlog,+relay",
                                                stderr=err)
    threads = ThreadPeak(program.pid)
    waiting = watcher.wait(lambda what: what == "dialog %s|%s" % (DIALOG_CAPTION, repair.WAITING_TEXT), 1)
    done = watcher.wait(lambda what: what == "dialog %s|%s" % (DIALOG_CAPTION, repair.INSTALLED_TEXT), 300,
                        since=waiting[0] if waiting else 0)
    figures = {"removal": done[0] - waiting[0] - POLL_MS / 1000.0 if waiting and done else None}
    t.check(done is not None, "%s: the repair is done" % step)
    figures["at done"] = channel.removals()
    if give_time:
        last, since = -1, time.time()
        while time.time() - since < 240 and channel.removals() != last:
            last = channel.removals()
            time.sleep(3)
        figures["given time"] = time.time() - (done[0] if done else since)
    left = wine.device_texts("HID").count(BULK)
    t.equal(left, 0, "%s: every one of the %d devices is removed" % (step, COUNT))
    closed = time.time()
    wine.run("Quorvel.exe", "Close", timeout=60)
    figures["close"] = time.time() - closed if winelib.end(program, 120) else None
    watcher.finish()
    figures["threads"] = threads.stop()
    figures["registrations"] = channel.calls("RegisterEventSourceA")
    figures["work items"] = channel.calls("QueueUserWorkItem")
    figures["exit"] = program.returncode
    figures["written"] = channel.removals()
    figures["dropped"] = [s for s in channel.strings() if "dropped" in s]
    print("%s: %s" % (step, figures))
    t.equal(figures["exit"], 18, "%s: Quorvel.exe ends with 18" % step)
    return figures


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine event queue")
    with winelib.Wine(args.dist, args.helpers) as wine:
        subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude", "/d",
                        "advapi32.RegisterEventSourceA;advapi32.DeregisterEventSource;kernel32.QueueUserWorkItem;"
                        "kernelbase.QueueUserWorkItem",
                        "/f"], env=wine.env, capture_output=True, timeout=120)
        wine.helper("devtool.exe", "create", "HID", *repair.INSTALLED)
        at_close = run(wine, t, "close at done", 1, False)
        t.check(at_close["close"] is not None and at_close["close"] < CLOSE_LIMIT_S,
                "close at done: the copy ends within %d s of its Close" % CLOSE_LIMIT_S, at_close)
        t.check(at_close["written"] == COUNT or at_close["dropped"],
                "close at done: every record is written, or a record says how many were lost", at_close)
        t.equal(at_close["registrations"], 1, "close at done: the event source is registered once")
        patient = run(wine, t, "given time", 1, True)
        t.equal(patient["written"], COUNT, "given time: all %d records are written" % COUNT)
        t.check(patient["close"] is not None and patient["close"] < CLOSE_LIMIT_S,
                "given time: the copy ends within %d s of its Close" % CLOSE_LIMIT_S, patient)
        quiet = run(wine, t, "log off", 0, False)
        t.equal(quiet["written"], 0, "log off: no record")
        t.check(at_close["threads"] <= quiet["threads"] + 4,
                "close at done: the records add no more than a few threads to the process",
                (at_close["threads"], quiet["threads"]))
        print("removals of %d devices, seconds: log on %s and %s, log off %s; peak threads %d, %d and %d" %
              (COUNT, at_close["removal"], patient["removal"], quiet["removal"], at_close["threads"],
               patient["threads"], quiet["threads"]))
    t.finish()


if __name__ == "__main__":
    main()
