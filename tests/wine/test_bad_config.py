"""The real Quorvel.exe under Wine with damaged, huge or unreadable
configuration files: each time it starts with its window hidden, lives
through its first device polls and a notification, shows no dialog and no
status line, touches no device, and ends with 18 on 'Close'.

Where the file's System section can be read it asks for 10 ms polls, so
that many polls run; elsewhere the defaults apply (2000 ms), and each case
waits past the first poll after the notification.  One Wine prefix serves
all cases."""
import os
import random
import shutil
import time

import repair
import winelib
from winelib import MAIN_CLASS

DBT_DEVNODES_CHANGED = "7"
WAIT_SECONDS = 2.6
# A USB device and a keyboard are present throughout; a configuration read
# wrongly as naming either (or the Keyboard class, which selects all of its
# devices) would remove them.
STAGED = [("USB", "USB\\VID_5A17&PID_0D01&MI_00"), ("Keyboard", "HID\\VID_5A17&PID_0D02&MI_00")]
ABSENT = "USB\\VID_5A17&PID_0DFF"

FAST = ("[System]\r\nInstalling Device Interval=10\r\nRemove Device Interval=10\r\n"
        "Close Info Dialog Interval=10\r\n")
KEYPAD = ("[Remove Device]\r\nDevice 1=Keypad\r\n[Keypad]\r\nClass=USB\r\n"
          "Installing HardwareID 1=%s\r\nInstalled HardwareID 1=%s\r\nHardwareID 1=%s\r\n" % (ABSENT, ABSENT, ABSENT))


def many_sections():
    parts = [FAST, "[Remove Device]\r\nDevice 1=Section 99999\r\n"]
    parts += ["[Section %d]\r\nClass=USB\r\nInstalling HardwareID 1=%s&REV_%d\r\n" % (n, ABSENT, n)
              for n in range(100000)]
    return "".join(parts).encode()


def long_chain():
    return (FAST + "[Remove Device]\r\n" + "".join("Device %d=Missing %d\r\n" % (n, n)
                                                    for n in range(1, 10001))).encode()


# name, contents (bytes; None: a directory in the file's place)
CASES = [
    ("empty file", lambda: b""),
    ("binary garbage", lambda: bytes(random.Random(7).getrandbits(8) for _ in range(65536))),
    ("NUL bytes inside the sections", lambda: FAST.encode() + b"\0" * 4096 + KEYPAD.replace(
        "Class=USB", "Class=\0USB").encode() + b"\0" * 4096),
    ("a single line of 1 MiB", lambda: (FAST + "[Remove Device]\r\nDevice 1=" + "K" * (1 << 20)).encode()),
    ("100,000 sections", many_sections),
    ("CR-only line ends", lambda: (FAST + KEYPAD).replace("\r\n", "\r").encode()),
    ("a Device N chain of 10,000 entries", long_chain),
    ("a directory in the file's place", lambda: None),
]


def place(wine, contents):
    path = wine.path("Quorvel.CFG")
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)
    if contents is None:
        os.mkdir(path)
    else:
        with open(path, "wb") as f:
            f.write(contents)


def run_case(wine, t, name, contents, before):
    started = time.time()
    place(wine, contents)
    size = "directory" if contents is None else "%d bytes" % len(contents)
    watcher = repair.Watcher(wine)  # sees the program from its start
    program = wine.start("Quorvel.exe")
    running = wine.wait_window(MAIN_CLASS, 60)
    t.check(running, "%s (%s): Quorvel.exe starts with its main window" % (name, size))
    if not running:
        program.kill()
        watcher.finish(5)
        return
    t.equal(wine.tool("visible", MAIN_CLASS), (0, "0"), "%s: the main window is hidden" % name)
    wine.tool("devchange", DBT_DEVNODES_CHANGED)
    time.sleep(WAIT_SECONDS)
    t.check(program.poll() is None, "%s: still running after its first polls and a notification" % name,
            "(ended with %r)" % program.returncode)
    t.equal(wine.tool("title", MAIN_CLASS), (0, "Quorvel Application"), "%s: the title is unchanged" % name)
    close_code, exit_code = wine.close_running(program)
    events = watcher.finish()
    t.equal(close_code, 0, "%s: 'Close' ends with 0" % name)
    t.equal(exit_code, 18, "%s: the running instance ends with 18" % name)
    t.equal([what for _, what in events if what.startswith("dialog")], [], "%s: no dialog appears" % name)
    t.equal([what for _, what in events if what.startswith("title ")], ["title Quorvel Application"],
            "%s: no status line is written" % name)
    t.equal(wine.device_texts("USB", "Keyboard"), before, "%s: no device is touched" % name)
    print("     %s took %.1f s" % (name, time.time() - started))


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine bad configuration")
    begun = time.time()
    with winelib.Wine(args.dist, args.helpers) as wine:
        print("prefix ready in %.1f s" % wine.boot_seconds)
        for cls, ids in STAGED:
            wine.helper("devtool.exe", "create", cls, ids)
        before = wine.device_texts("USB", "Keyboard")
        t.check(len(before) == len(STAGED), "the staged devices are present", before)
        for name, make in CASES:
            run_case(wine, t, name, make(), before)
    print("bad configuration test took %.1f s" % (time.time() - begun))
    t.finish()


if __name__ == "__main__":
    main()
