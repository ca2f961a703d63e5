"""QuorvelProbe.exe under Wine over real SETUPAPI devices: its listing gives
the texts a configuration needs, its check gives the verdicts of the
system's checks, and it leaves every device as it was.  Also the zip
package: it holds exactly the files of dist/."""
import os
import subprocess
import tempfile
import zipfile

import winelib

PAD_IDS = ["USB\\VID_1234&PID_5678&REV_0100", "USB\\VID_1234&PID_5678"]
PART_USB = "USB\\VID_1234&PID_5678&MI_01"
PART_HID_IDS = ["HID\\VID_1234&PID_5678&REV_0100&MI_01", "HID\\VID_1234&PID_5678&MI_01"]
OTHER_USB = "USB\\VID_BBBB&PID_0001"
KEYS_TEXT = "HID\\VID_1234&PID_5678&MI_00"

DIST_FILES = ["MANUAL.md", "Quorvel.CFG", "Quorvel.exe", "QuorvelProbe.exe", "Vantrel.dll"]


def parse_list(out):
    """The probe's listing as {class: [texts]}, in its order."""
    classes = {}
    current = None
    for line in out.split("\n"):
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
            classes[current] = []
        elif line and not line.startswith(";") and current is not None:
            classes[current].append(line)
    return classes


def check_package(t, dist, helpers):
    """Builds the zip from the Windows build folder into a scratch folder and
    compares it with dist/."""
    build = os.path.dirname(os.path.abspath(helpers))
    config = os.path.join(build, "CPackConfig.cmake")
    if not t.check(os.path.exists(config), "the Windows build has a package configuration", config):
        return
    with tempfile.TemporaryDirectory(prefix="quorvel-package-") as scratch:
        result = subprocess.run(["cpack", "--config", config, "-B", scratch], cwd=build, capture_output=True,
                                text=True, timeout=300)
        t.equal(result.returncode, 0, "cpack makes the package")
        zips = [name for name in os.listdir(scratch) if name.endswith(".zip")]
        if not t.equal(len(zips), 1, "one zip"):
            return
        t.check(zips[0].startswith("Quorvel-") and zips[0].endswith("-win32.zip"), "the zip's name", zips[0])
        t.equal(sorted(os.listdir(dist)), DIST_FILES, "dist/ holds exactly the product's files")
        with zipfile.ZipFile(os.path.join(scratch, zips[0])) as archive:
            t.equal(sorted(archive.namelist()), DIST_FILES, "the zip holds the dist/ files at its root")
            for name in DIST_FILES:
                with open(os.path.join(dist, name), "rb") as f:
                    t.check(archive.read(name) == f.read(), "%s in the zip is the one of dist/" % name)


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine probe")
    with winelib.Wine(args.dist, args.helpers) as wine:
        devtool = os.path.join(wine.helpers, "devtool.exe")

        def devices():
            code, out = wine.run(devtool, "list")
            t.equal(code, 0, "devtool list")
            return sorted(line for line in out.split("\n") if line)

        def probe(*words):
            return wine.run("QuorvelProbe.exe", *words)

        for cls, ids in [("USB", PAD_IDS), ("USB", [PART_USB]), ("USB", [OTHER_USB]), ("HID", PART_HID_IDS),
                         ("Keyboard", [KEYS_TEXT])]:
            code, _ = wine.run(devtool, "create", cls, *ids)
            t.equal(code, 0, "devtool create %s %s" % (cls, ",".join(ids)))
        before = devices()

        code, out = probe("list")
        t.equal(code, 0, "QuorvelProbe list ends with 0")
        listed = parse_list(out)
        t.equal(list(listed), ["USB", "1394", "HID", "Display", "Keyboard", "Mouse", "Printer", "Media", "Net",
                               "Unknown"], "the listing has the ten classes in the table's order")
        for cls, text in [("USB", ",".join(PAD_IDS)), ("USB", PART_USB), ("HID", ",".join(PART_HID_IDS)),
                          ("Keyboard", KEYS_TEXT)]:
            t.check(text in listed.get(cls, []), "the listing shows %s under [%s]" % (text, cls), out)
        # Every device that devtool sees, and nothing else, with the same text.
        t.equal(sorted("%s\t%s" % (cls, text) for cls, texts in listed.items() for text in texts), before,
                "the listing agrees with devtool for every class")

        # A configuration made of pasted lines of the listing.
        pad = listed["USB"][listed["USB"].index(",".join(PAD_IDS))]
        part_hid = ",".join(PART_HID_IDS)
        config = "\n".join([
            "[Remove Device]", "Device 1=Keypad", "Device 2=Keypad HID", "Device 3=Keys", "Device 4=Bad",
            "[Keypad]", "Class=USB", "Installing HardwareID 1=" + pad,
            "Installed HardwareID 1=" + PART_USB, "HardwareID 1=" + PART_USB,
            "[Keypad HID]", "Class=HID", "Installed HardwareID 1=" + part_hid.lower(),
            "Installed HardwareID 2=HID\\VID_1234&PID_5678&MI_01", "HardwareID 1=" + part_hid, "Disable Device=1",
            "[Keys]", "Class=keyboard", "Disable Device=1",
            "[Bad]", "Class=Keypad", ""])
        wine.write_config(config, "probe.CFG")
        code, out = probe("check", "probe.CFG")
        t.equal(code, 0, "QuorvelProbe check probe.CFG ends with 0")
        lines = out.split("\n")
        t.check(lines[0].startswith("Configuration file: ") and lines[0].endswith("\\probe.CFG")
                and ":\\" in lines[0], "a file name without a folder is read from the current folder", lines[0])
        for line in [
                "Device 1=Keypad",
                "  Installing form: seen: %s = Installing HardwareID 1" % pad,
                "  Installed HardwareID 1=%s: present" % PART_USB,
                "  Would be removed: %s = HardwareID 1" % PART_USB,
                "Device 2=Keypad HID",
                "  Installing form: not seen",
                "  Installed HardwareID 1=%s: present" % part_hid.lower(),
                "  Installed HardwareID 2=HID\\VID_1234&PID_5678&MI_01: missing",
                "  Would be disabled: %s = HardwareID 1" % part_hid,
                "  Installing form: seen: %s (Keyboard: any device)" % KEYS_TEXT,
                "  Would be disabled: %s (Keyboard: every device of the class)" % KEYS_TEXT,
                "  Class=Keypad: unknown class; every check passes the section over",
                "IsDeviceInstalling: 1 (a configured device is in its installing form: the repair would start)",
                "IsDeviceInstalled: 0 (an Installed HardwareID value is missing: the repair would go on waiting)"]:
            t.check(line in lines, "check reports %r" % line, out)
        t.check(not any(OTHER_USB in line for line in lines), "an unlisted device is not mentioned", out)

        # The same file beside the probe under the default name, without the
        # one-ID value that no device reports: installed.
        wine.write_config(config.replace("Installed HardwareID 2=HID\\VID_1234&PID_5678&MI_01\n", ""))
        code, out = probe("check")
        t.equal(code, 0, "QuorvelProbe check ends with 0")
        t.check(out.split("\n")[0].endswith("\\Quorvel.CFG"), "without a file it reads Quorvel.CFG beside it", out)
        t.check("IsDeviceInstalled: 1 (no Installed HardwareID value is missing: the removal would run)" in out,
                "with every installed value present the removal would run", out)

        os.remove(wine.path("Quorvel.CFG"))
        code, out = probe("check")
        t.equal(code, 1, "without the file check ends with 1")
        t.check(out.startswith("Configuration file not found: ") and "Quorvel.CFG" in out, "and says so", out)
        code, out = probe("remove")
        t.equal(code, 2, "an unknown command word ends with 2")
        t.check(out.startswith("Usage: QuorvelProbe list"), "and prints the usage", out)

        t.equal(devices(), before, "every device is still there, as it was")

    check_package(t, args.dist, args.helpers)
    t.finish()


if __name__ == "__main__":
    main()
