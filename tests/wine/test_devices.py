"""The system's device checks and its removal over Wine's real SETUPAPI.

devtool stages root devices and lists what is present; devcheck runs the
system's own IsDeviceInstalling, IsDeviceInstalled and RemoveDevice against
a configuration file.  Under Wine the disabling path ends at the failed
SetupDiSetClassInstallParamsA (and SetupDiChangeState would abort the
process), so a disabling section must leave its devices present and
devcheck must still end normally."""
import os
import shutil

import winelib

A_IDS = ["USB\\VID_AAAA&PID_0001&REV_0100", "USB\\VID_AAAA&PID_0001"]
A_TEXT = ",".join(A_IDS)
B_TEXT = "USB\\VID_AAAA&PID_0002"
C_TEXT = "USB\\VID_AAAA&PID_0003"
OTHER_TEXT = "USB\\VID_BBBB&PID_0001"
KEYS_TEXT = "HID\\VID_AAAA&PID_0009&MI_00"
MOUSE_TEXT = "HID\\VID_AAAA&PID_000A"

# The installing form is A, the installed form is B and C.
WATCH = """[Remove Device]
Device 1=Keypad
[Keypad]
Class=usb
Installing HardwareID 1=%s
Installed HardwareID 1=%s
Installed HardwareID 2=%s
""" % (A_TEXT.lower(), B_TEXT, C_TEXT.lower())

# Only one of A's IDs, and A's text under the wrong lists or class.
PARTIAL = """[Remove Device]
Device 1=Keypad
Device 2=Elsewhere
[Keypad]
Class=USB
Installing HardwareID 1=%s
HardwareID 1=%s
[Elsewhere]
Class=HID
Installing HardwareID 1=%s
Installed HardwareID 1=%s
""" % (A_IDS[1], A_TEXT, A_TEXT, A_TEXT)

REPAIR = """[Remove Device]
Device 1=Keypad
Device 2=Keys
Device 3=Mice
Device 4=Bad
[Keypad]
Class=USB
HardwareID 1=%s
HardwareID 2=%s
Installed HardwareID 1=%s
[Keys]
Class=keyboard
Disable Device=1
[Mice]
Class=Mouse
Installing HardwareID 1=%s
Installed HardwareID 1=%s
[Bad]
Class=Keyboards
HardwareID 1=%s
""" % (A_TEXT.lower(), B_TEXT, C_TEXT, MOUSE_TEXT, MOUSE_TEXT, OTHER_TEXT)

REMOVE_KEYBOARDS = """[Remove Device]
Device 1=Keys
[Keys]
Class=KEYBOARD
"""


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine devices")
    with winelib.Wine(args.dist, args.helpers) as wine:
        devtool = os.path.join(wine.helpers, "devtool.exe")
        # devcheck imports Vantrel.dll, which lies in the application folder.
        shutil.copy(os.path.join(wine.helpers, "devcheck.exe"), wine.path("devcheck.exe"))

        def create(cls, *ids):
            code, out = wine.run(devtool, "create", cls, *ids)
            t.equal(code, 0, "devtool create %s %s" % (cls, ",".join(ids)))

        def present(*classes):
            code, out = wine.run(devtool, "list", *classes)
            t.equal(code, 0, "devtool list %s" % " ".join(classes))
            return sorted(line for line in out.split("\n") if line)

        def check(name, text, remove=False):
            wine.write_config(text, name)
            extra = ["remove"] if remove else []
            code, out = wine.run("devcheck.exe", winelib.windows_path(wine.path(name)), *extra)
            t.equal(code, 0, "devcheck %s %s ends normally" % (name, " ".join(extra)))
            return out

        def flags(installing, installed):
            return "installing=%d\ninstalled=%d\n" % (installing, installed)

        base = present("USB", "Keyboard", "Mouse")
        t.equal(base, [], "a fresh prefix has no USB, keyboard or mouse devices")
        t.equal(check("watch.cfg", WATCH), flags(0, 0), "nothing present: not installing, not installed")

        create("USB", *A_IDS)
        t.equal(check("watch.cfg", WATCH), flags(1, 0), "installing form present, installed form missing")
        t.equal(check("partial.cfg", PARTIAL), flags(0, 0),
                "one of several IDs, other lists, other class: no match")

        create("USB", B_TEXT)
        t.equal(check("watch.cfg", WATCH), flags(1, 0), "one installed value still missing")
        create("USB", C_TEXT)
        create("USB", B_TEXT)  # a second device with the same IDs
        create("USB", OTHER_TEXT)
        create("Keyboard", KEYS_TEXT)
        create("Mouse", MOUSE_TEXT)
        t.equal(check("watch.cfg", WATCH), flags(1, 1), "installing and installed forms present")

        # The system's hardware-ID texts are the ones devtool reads: every
        # listed text, as an installed value, is found by the system.
        listed = present("USB", "Keyboard", "Mouse")
        t.equal(listed, sorted(["USB\t" + A_TEXT, "USB\t" + B_TEXT, "USB\t" + B_TEXT, "USB\t" + C_TEXT,
                                "USB\t" + OTHER_TEXT, "Keyboard\t" + KEYS_TEXT, "Mouse\t" + MOUSE_TEXT]),
                "devtool lists the staged devices")
        sections = ["[Remove Device]"]
        for n, line in enumerate(listed, 1):
            cls, text = line.split("\t")
            sections.insert(n, "Device %d=S%d" % (n, n))
            sections.append("[S%d]\nClass=%s\nInstalled HardwareID 1=%s" % (n, cls, text))
        t.equal(check("texts.cfg", "\n".join(sections) + "\n"), flags(1, 1),
                "the system finds every listed text in its class")
        t.equal(check("wrongclass.cfg", "[Remove Device]\nDevice 1=K\n[K]\nClass=USB\nInstalled HardwareID 1=%s\n"
                      % KEYS_TEXT), flags(0, 0), "a keyboard's text under a USB section is missing")

        out = check("repair.cfg", REPAIR, remove=True)
        t.equal(out, flags(1, 1) + "removed\n", "repair run: the keyboard section matches; then removal")
        t.equal(present("USB", "Keyboard", "Mouse"),
                sorted(["USB\t" + C_TEXT, "USB\t" + OTHER_TEXT, "Keyboard\t" + KEYS_TEXT, "Mouse\t" + MOUSE_TEXT]),
                "A and both B devices removed; the disabled keyboard (params refused by Wine), "
                "the mouse and the unlisted devices stay")
        t.equal(check("watch.cfg", WATCH), flags(0, 0), "after the repair: neither form present")

        out = check("keyboards.cfg", REMOVE_KEYBOARDS, remove=True)
        t.equal(out, flags(1, 1) + "removed\n", "a keyboard section matches any keyboard device")
        t.equal(present("Keyboard"), [], "a keyboard section removes every keyboard device")
        t.equal(present("USB", "Mouse"), sorted(["USB\t" + C_TEXT, "USB\t" + OTHER_TEXT, "Mouse\t" + MOUSE_TEXT]),
                "and nothing of the other classes")
    t.finish()


if __name__ == "__main__":
    main()
