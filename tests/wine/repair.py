"""A whole repair by the real Quorvel.exe under Wine, as a user sees it.

The keypad is played by devtool (root devices in the HID class) and by
wintool, which sends the device-change notification the platform would send
and watches the main window's title and the progress dialog.  Used by the
Wine repair test and by ./run.sh.
"""
import os
import subprocess
import threading
import time

import winelib
from winelib import DIALOG_CAPTION, MAIN_CLASS

INSTALLING = ["HID\\VID_1A2C&PID_0021&REV_0110&MI_00", "HID\\VID_1A2C&PID_0021&MI_00"]
INSTALLED = ["HID\\VID_1A2C&PID_0021&REV_0110&MI_01", "HID\\VID_1A2C&PID_0021&MI_01"]
OTHER = ["HID\\VID_046D&PID_C52B&MI_01"]

WAITING_TEXT = "Please wait a monment ...."
INSTALLED_TEXT = "USB keypad device have installed."
CLOSE_DELAY_MS = 3000
# Long enough that the installed form, plugged in right after a failed
# installed poll, is seen by the device poll (500 ms after its notification)
# before the next installed poll: the removal's status text then stays,
# rather than lasting only until a device poll right behind it.
REMOVE_INTERVAL_MS = 2000

CONFIG_TEMPLATE = """[System]
Show Window=1
Installing Device Interval=%d
Remove Device Interval=%d
Close Info Dialog Interval=%d

[Remove Device]
Device 1=USB Keypad

[USB Keypad]
Class=%s
Installing HardwareID 1=%s
Installed HardwareID 1=%s
HardwareID 1=%s
"""


def config(remove_interval_ms=REMOVE_INTERVAL_MS, close_delay_ms=CLOSE_DELAY_MS, installing_interval_ms=500,
           class_name="HID", remove=INSTALLING):
    """The keypad's configuration: status line on, short intervals; the
    devices with the text of remove are removed."""
    return CONFIG_TEMPLATE % (installing_interval_ms, remove_interval_ms, close_delay_ms, class_name,
                              ",".join(INSTALLING), ",".join(INSTALLED), ",".join(remove))


CONFIG = config()

DBT_DEVNODES_CHANGED = "7"


class Watcher:
    """Reads wintool's watch lines as they come, stamped with their arrival."""

    def __init__(self, wine):
        self.events = []
        self.lock = threading.Lock()
        for attempt in range(3):
            self.process = subprocess.Popen(
                ["wine", os.path.join(wine.helpers, "wintool.exe"), "watch", MAIN_CLASS, DIALOG_CAPTION, "300000"],
                env=wine.env, cwd=wine.app, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            wine.processes.append(self.process)
            self.thread = threading.Thread(target=self._read, daemon=True)
            self.thread.start()
            if self.wait(lambda what: what == "watching", 30, since=0):
                return
            self.process.kill()  # hung in its start-up: once more
        raise AssertionError("wintool watch does not start")

    def _read(self):
        for line in self.process.stdout:
            line = line.rstrip("\r\n")
            if not line:
                continue
            _, what = line.split(" ", 1)
            with self.lock:
                self.events.append((time.time(), what))

    def wait(self, predicate, seconds, since=0):
        """Waits for an event after the time that satisfies the predicate;
        returns it, or None."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            with self.lock:
                for event in self.events:
                    if event[0] >= since and predicate(event[1]):
                        return event
            time.sleep(0.05)
        return None

    def finish(self, seconds=30):
        try:
            self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.thread.join(timeout=5)
        return [event for event in self.events if event[1] != "watching"]


def start_waiting(wine, t, config, step="", **start):
    """Starts Quorvel.exe with the configuration (start: as wine.start takes
    it) and plugs in the keypad's installing form; returns the watcher and
    the program once the dialog waits for the installed form.  step, when
    given, opens the checks' names."""
    prefix = step + ": " if step else ""
    wine.write_config(config)
    watcher = Watcher(wine)
    program = wine.start("Quorvel.exe", **start)
    t.check(watcher.wait(lambda what: what.startswith("title "), 60) is not None, prefix + "Quorvel.exe runs")
    wine.helper("devtool.exe", "create", "HID", *INSTALLING)
    wine.tool("devchange", DBT_DEVNODES_CHANGED)
    t.check(watcher.wait(lambda what: what == "dialog %s|%s" % (DIALOG_CAPTION, WAITING_TEXT), 60) is not None,
            prefix + "the dialog waits for the installed form")
    return watcher, program


def play(wine, artifacts=None, say=lambda text: None, config_text=CONFIG):
    """Plays a whole repair with the configuration; returns what was seen,
    as a dict."""
    seen = {"screenshots": []}
    wine.write_config(config_text)
    wine.helper("devtool.exe", "create", "HID", *OTHER)
    seen["before"] = wine.device_texts("HID")
    say("devices before: %s" % seen["before"])

    # The watcher runs first, so that it sees the program from its start.
    watcher = Watcher(wine)
    start = seen["start"] = time.time()
    program = wine.start("Quorvel.exe")
    if not watcher.wait(lambda what: what.startswith("title "), 60):
        raise AssertionError("Quorvel.exe shows no main window")

    say("plugging in the keypad: its installing form appears")
    seen["plugged"] = time.time() - start
    wine.helper("devtool.exe", "create", "HID", *INSTALLING)
    wine.tool("devchange", DBT_DEVNODES_CHANGED)
    seen["waiting"] = watcher.wait(lambda what: what == "dialog %s|%s" % (DIALOG_CAPTION, WAITING_TEXT), 30)
    if seen["waiting"] and artifacts:
        seen["screenshots"].append(_screenshot(wine, artifacts, "dialog-waiting.png"))

    if seen["waiting"]:
        say("pressing Esc and Enter in the dialog and asking it to close")
        for key in ("0x1B", "0x0D"):
            wine.tool("key", DIALOG_CAPTION, key)
        wine.tool("close-dialog", DIALOG_CAPTION)
        time.sleep(0.5)
        seen["after_keys"] = wine.tool("dialog", DIALOG_CAPTION)

    # The installed poll fails once while the installed form is missing.
    watcher.wait(lambda what: what.startswith("title IDT_REMOVE_DEVICE: guCheckDeviceInstalledCount="), 10)
    say("the keypad's installed form appears")
    wine.helper("devtool.exe", "create", "HID", *INSTALLED)
    wine.tool("devchange", DBT_DEVNODES_CHANGED)
    seen["done"] = watcher.wait(lambda what: what == "dialog %s|%s" % (DIALOG_CAPTION, INSTALLED_TEXT), 30)
    if seen["done"] and artifacts:
        seen["screenshots"].append(_screenshot(wine, artifacts, "dialog-installed.png"))
    seen["closed"] = watcher.wait(lambda what: what == "dialog closed", 30)
    seen["after"] = wine.device_texts("HID")
    say("devices after: %s" % seen["after"])

    say("closing the running instance with 'Quorvel.exe Close'")
    seen["close_code"], seen["exit_code"] = wine.close_running(program, timeout=30)
    seen["events"] = [(t - start, what) for t, what in watcher.finish()]
    for key in ("waiting", "done", "closed"):
        if seen[key]:
            seen[key] = (seen[key][0] - start, seen[key][1])
    return seen


def _screenshot(wine, artifacts, name):
    os.makedirs(artifacts, exist_ok=True)
    path = os.path.join(os.path.abspath(artifacts), name)
    time.sleep(0.3)  # let the dialog paint
    code, _ = wine.tool("screenshot", DIALOG_CAPTION, path)
    return path if code == 0 and os.path.exists(path) else None
