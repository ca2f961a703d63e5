"""QuorvelProbe.exe under Wine over real SETUPAPI devices: its listing gives
the texts a configuration needs, its check gives the verdicts of the
system's checks, its warnings point at the mistakes in a file with the
line and the fix, --json gives one valid document, and it leaves every
device as it was.  Also the zip
package: it holds exactly the files of dist/."""
import calendar
import hashlib
import json
import os
import re
import subprocess
import tempfile
import time
import zipfile

import winelib

with open(os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                       "CMakeLists.txt")) as _f:
    PROJECT_VERSION = re.search(r"project\(Quorvel VERSION (\d+\.\d+\.\d+)", _f.read()).group(1)

PAD_IDS = ["USB\\VID_1234&PID_5678&REV_0100", "USB\\VID_1234&PID_5678"]
PART_USB = "USB\\VID_1234&PID_5678&MI_01"
PART_HID_IDS = ["HID\\VID_1234&PID_5678&REV_0100&MI_01", "HID\\VID_1234&PID_5678&MI_01"]
OTHER_USB = "USB\\VID_BBBB&PID_0001"
KEYS_TEXT = "HID\\VID_1234&PID_5678&MI_00"

DIST_FILES = ["MANUAL.html", "MANUAL.md", "Quorvel.CFG", "Quorvel.exe", "QuorvelProbe.exe", "Vantrel.dll"]


def project_version():
    """The project's version as CMakeLists.txt gives it."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        return re.search(r"project\(Quorvel VERSION ([0-9.]+)", f.read()).group(1)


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


def parse_json(t, out, what):
    """The one JSON document of the output, or None (and a failed check)."""
    try:
        return json.loads(out)
    except ValueError as error:
        t.check(False, "%s prints one valid JSON document" % what, "%s\n%s" % (error, out))
        return None


# A file with the mistakes a technician makes: a mistyped key in [System], an
# interval with a unit, a gap in the device list, a value holding only one ID
# of the keypad's text, a key without its blank, a header without its ']'
# and a class name in the plural.
MISTAKES = [
    "[System]",                                                   # 1
    "Show Windows=1",                                             # 2
    "Installing Device Interval=2s",                              # 3
    "[Remove Device]",                                            # 4
    "Device 1=Keypad",                                            # 5
    "Device 3=Keys",                                              # 6
    "[Keypad]",                                                   # 7
    "Class=USB",                                                  # 8
    "Installing HardwareID 1=USB\\VID_1234&PID_5678",             # 9
    "HardwareID1=USB\\VID_1234&PID_5678&MI_01",                   # 10
    "[Keys",                                                      # 11
    "Class=Keyboards",                                            # 12
    ""]


def check_mistakes(t, wine, probe, pad):
    """check and check --json on the file with mistakes, with the keypad in
    its installing form present: each warning with its line and fix, the
    whole text to paste, and exit code 1."""
    wine.write_config("\n".join(MISTAKES), "mistakes.CFG")
    code, out = probe("check", "mistakes.CFG")
    t.equal(code, 1, "check of the file with mistakes ends with 1")
    lines = out.split("\n")
    expected = [
        ("  line 2: \"Show Windows\" is not a key Quorvel reads in [System]: the line has no effect",
         "    fix: did you mean \"Show Window\"? write Show Window=1"),
        ("  line 3: \"Installing Device Interval=2s\" is not a plain number of milliseconds: it reads as 2",
         "    fix: write the milliseconds as digits only (2000 is two seconds; 0 uses the default, 2000 ms; 1 is one "
         "millisecond)"),
        ("  line 3: \"Installing Device Interval=2s\" is 2 ms, below 100 ms",
         "    fix: give the interval in milliseconds (2000 is two seconds)"),
        ("  line 6: \"Device 3\" is never read: the list ends at Device 2, which is missing",
         "    fix: number the list without a gap: Device 1, Device 2, ... in a row"),
        ("  line 6: \"Device 3=Keys\" names a section the file does not have: every check passes it over",
         "    fix: the header on line 11 has no ']': write [Keys]"),
        ("  line 9: \"Installing HardwareID 1=USB\\VID_1234&PID_5678\" matches no device: it is one of the IDs of "
         "the present device \"%s\", but values are compared with a device's whole text" % pad,
         "    fix: paste the whole text: Installing HardwareID 1=%s" % pad),
        ("  line 10: \"HardwareID1\" is not a key Quorvel reads in a device section: the line has no effect",
         "    fix: did you mean \"HardwareID 1\"? write HardwareID 1=USB\\VID_1234&PID_5678&MI_01"),
        ("  line 11: \"[Keys\" looks like a section header but has no ']': Windows does not read it as one, so the "
         "keys after it belong to [Keypad]",
         "    fix: close the header: [Keys]"),
        ("  line 12: the key \"Class\" is given again in [Keypad] (first on line 8): the first one wins, this value "
         "(Keyboards) is ignored",
         "    fix: keep one of the two lines")]
    for message, fix in expected:
        at = lines.index(message) if message in lines else -1
        t.check(at >= 0 and at + 1 < len(lines) and lines[at + 1] == fix, "check warns %r with %r" % (message, fix),
                out)
    t.check("Warnings: %d" % len(expected) in lines, "and gives no other warning", out)
    t.check("  Installing form: not seen" in lines, "the near miss is not seen by the installing check", out)
    t.check("Exit code 1: warnings only" in lines, "the report ends with its exit code", out)

    code, out = probe("check", "--json", "mistakes.CFG")
    t.equal(code, 1, "check --json of the file with mistakes ends with 1")
    document = parse_json(t, out, "check --json")
    if document:
        t.equal(document["exitCode"], 1, "the document gives the exit code")
        t.equal((document.get("version"), document.get("fileVersion")),
                (project_version(), project_version() + ".0"),
                "the document gives the version and the four-part file version")
        t.equal([(w["line"], w["message"]) for w in document["warnings"] if not w["note"]],
                [(int(m.split(":")[0].split()[1]), m.split(": ", 1)[1]) for m, _ in expected],
                "the document holds the same warnings with their lines")
        sections = document["sections"]
        t.equal([(s["device"], s["section"], s["class"]) for s in sections], [(1, "Keypad", "USB")],
                "the document holds the one device section read")
        keypad = sections[0] if sections else {}
        t.equal(keypad.get("lists", {}).get("Installing HardwareID"), ["USB\\VID_1234&PID_5678"],
                "the section's Installing list")
        t.equal(keypad.get("installing"), {"seen": False, "devices": []}, "its installing verdict")
        t.equal([w["fix"] for w in keypad.get("warnings", []) if w["line"] == 9],
                ["paste the whole text: Installing HardwareID 1=%s" % pad], "the whole text to paste, per section")
        # What a fleet collects: the PC, the time of the check, the version
        # and which file it holds.
        with open(wine.path("mistakes.CFG"), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        stamp = document.get("time", "")
        try:
            age = abs(time.time() - calendar.timegm(time.strptime(stamp, "%Y-%m-%dT%H:%M:%SZ")))
        except ValueError:
            age = None
        t.check(age is not None and age < 600, "the document's time is now, in UTC (ISO 8601)", stamp)
        t.check(bool(document.get("computer")), "the document names the computer", document.get("computer"))
        t.equal((document.get("version"), document.get("sha256")), (PROJECT_VERSION, digest),
                "the document gives the probe's version and the SHA-256 of the file read")

    # A UTF-8 byte order mark: Wine's reader skips it, Windows' does not.  The
    # verdicts are Wine's, one line says what Windows would decide, and the
    # exit code is Windows' case: no device list, so 2.
    with open(wine.path("marked.CFG"), "wb") as f:
        f.write(b"\xef\xbb\xbf[Remove Device]\r\nDevice 1=Keypad\r\n[Keypad]\r\nClass=USB\r\n"
                b"Installing HardwareID 1=" + pad.encode() + b"\r\n")
    code, out = probe("check", "marked.CFG")
    lines = out.split("\n")
    t.check("Device 1=Keypad" in lines, "Wine's reader skips the mark and reads the device list", out)
    t.check("IsDeviceInstalling: 1 (a configured device is in its installing form: the repair would start)"
            in lines, "the verdict lines are those of the reader in use", out)
    t.check("On Windows: the reader here skips the file's UTF-8 mark, Windows' reader does not; Windows would "
            "decide IsDeviceInstalling: 0, IsDeviceInstalled: 0; the device list is empty: [Remove Device] has no "
            "Device 1. The exit code is Windows' case." in lines, "one line says what Windows would decide", out)
    t.check(any(line.startswith("  line 1: the file begins with a UTF-8 byte order mark: Windows' reader keeps it "
                                "as part of line 1, so the section header [Remove Device] on line 1 is not "
                                "recognised") for line in lines), "check warns about the mark", out)
    t.equal(code, 2, "check of the marked file ends with 2, as on Windows")
    t.equal(lines[-2] if len(lines) > 1 else "", "Exit code 2: the configuration cannot work: the device list is "
            "empty: [Remove Device] has no Device 1", "and its exit line says why")
    code, out = probe("check", "--json", "marked.CFG")
    document = parse_json(t, out, "check --json of the marked file")
    if document:
        t.equal((document["isDeviceInstalling"], document["windows"]["isDeviceInstalling"], document["exitCode"]),
                (1, 0, 2), "the document gives both readings and Windows' exit code")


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
        # Below each text, the device's name, instance ID and state: the
        # staged root devices have instance IDs of the ROOT enumerator.
        lines = out.split("\n")
        for text in [",".join(PAD_IDS), KEYS_TEXT]:
            at = lines.index(text) if text in lines else -1
            below = lines[at + 1] if 0 <= at < len(lines) - 1 else ""
            t.check(below.startswith("; ") and "; instance ROOT\\" in below and below.endswith("; working"),
                    "list gives the instance ID and state of %s" % text, below)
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
        t.equal(code, 1, "QuorvelProbe check probe.CFG ends with 1: warnings only")
        t.check("  line 18: \"Class=keyboard\" takes every keyboard-class device: Quorvel counts any of them as the "
                "installing form and disables every one, the PC's own keyboard included; present now: \"%s\"; its "
                "Installing HardwareID N and HardwareID N keys are not read" % KEYS_TEXT in out.split("\n"),
                "the Keyboard section is a warning that names the staged keyboard-class device", out)
        lines = out.split("\n")
        t.check(lines[0].startswith("Configuration file: ") and lines[0].endswith("\\probe.CFG")
                and ":\\" in lines[0], "a file name without a folder is read from the current folder", lines[0])
        for line in [
                "Device 1=Keypad",
                "  Installing form: seen: %s = Installing HardwareID 1" % pad,
                "  Installed HardwareID 1=%s: present" % PART_USB,
                "  Would be removed once every Installed HardwareID is present: %s = HardwareID 1" % PART_USB,
                "Device 2=Keypad HID",
                "  Installing form: not seen",
                "  Installed HardwareID 1=%s: present" % part_hid.lower(),
                "  Installed HardwareID 2=HID\\VID_1234&PID_5678&MI_01: missing",
                "  Would be disabled once every Installed HardwareID is present: %s = HardwareID 1" % part_hid,
                "  Installing form: seen: %s (Keyboard: any device)" % KEYS_TEXT,
                "  Would be disabled once every Installed HardwareID is present: %s (Keyboard: every device of the class)" % KEYS_TEXT,
                "  Class=Keypad: unknown class; every check passes the section over",
                "IsDeviceInstalling: 1 (a configured device is in its installing form: the repair would start)",
                "IsDeviceInstalled: 0 (an Installed HardwareID value is missing: the repair would go on waiting)"]:
            t.check(line in lines, "check reports %r" % line, out)
        t.check(not any(OTHER_USB in line for line in lines), "an unlisted device is not mentioned", out)
        for line in [
                "  line 14: \"Installed HardwareID 2=HID\\VID_1234&PID_5678&MI_01\" matches no device: it is one of "
                "the IDs of the present device \"%s\", but values are compared with a device's whole text" % part_hid,
                "    fix: paste the whole text: Installed HardwareID 2=%s" % part_hid,
                "  line 21: \"Class=Keypad\" is not one of the ten class names: every check passes the section over",
                "Exit code 1: warnings only"]:
            t.check(line in lines, "check warns %r" % line, out)

        # The same file beside the probe under the default name, without the
        # one-ID value that no device reports: installed.
        wine.write_config(config.replace("Installed HardwareID 2=HID\\VID_1234&PID_5678&MI_01\n", ""))
        code, out = probe("check")
        t.equal(code, 1, "QuorvelProbe check ends with 1 (the unknown class is still there)")
        t.check(out.split("\n")[0].endswith("\\Quorvel.CFG"), "without a file it reads Quorvel.CFG beside it", out)
        t.check("IsDeviceInstalled: 1 (no Installed HardwareID value is missing: the removal would run)" in out,
                "with every installed value present the removal would run", out)

        check_mistakes(t, wine, probe, pad)

        os.remove(wine.path("Quorvel.CFG"))
        code, out = probe("check")
        t.equal(code, 2, "without the file check ends with 2")
        t.check(out.startswith("Configuration file not found: ") and "Quorvel.CFG" in out, "and says so", out)
        t.check(out.rstrip("\n").split("\n")[-1].startswith("Exit code 2: "), "and ends with its exit line", out)
        code, out = probe("check", "--json")
        t.equal(code, 2, "and so does check --json")
        document = parse_json(t, out, "check --json without a file")
        t.equal((document or {}).get("found"), False, "the document says the file was not found")
        for word in ("--help", "-h", "/?"):
            code, out = probe(word)
            t.equal(code, 0, "QuorvelProbe %s ends with 0" % word)
            t.check(out.startswith("Usage: QuorvelProbe list"), "and prints the usage", out)
        code, out = probe("--version")
        t.equal((code, out.strip()), (0, "QuorvelProbe %s.0" % project_version()),
                "--version prints the product version")
        code, out = probe("list", "--verbose")
        t.equal(code, 3, "an unknown option ends with 3")
        t.check(out.startswith("Unknown option: --verbose\n"), "and is named", out)
        code, out = probe("remove")
        t.equal(code, 3, "an unknown command word ends with 3")
        t.check(out.startswith("Unknown command: remove\nUsage: QuorvelProbe list"),
                "and names the word before the usage", out)
        code, out = probe()
        t.equal(code, 3, "QuorvelProbe without arguments ends with 3")
        t.check("Exit codes of check: 0 clean; 1 warnings only; 2 the configuration cannot work" in out,
                "its usage gives the exit codes", out)

        code, out = probe("list", "--json")
        t.equal(code, 0, "QuorvelProbe list --json ends with 0")
        document = parse_json(t, out, "list --json")
        if document:
            texts = {entry["class"]: entry["devices"] for entry in document["classes"]}
            t.equal(texts, listed, "list --json holds the same classes and texts as the listing")
            details = {entry["class"]: [d["text"] for d in entry["details"]] for entry in document["classes"]}
            t.equal(details, listed, "and a detail for each device")
            usb = [d for entry in document["classes"] if entry["class"] == "USB" for d in entry["details"]]
            t.check(usb and all(d["instanceId"].startswith("ROOT\\") and d["state"] == "working" for d in usb),
                    "each with its instance ID and state", usb)
            t.check(document.get("computer") and document.get("time", "").endswith("Z"),
                    "list --json names the computer and the time", out)

        code, out = probe("list", "usb")
        t.equal((code, parse_list(out)), (0, {"USB": listed["USB"]}), "list usb shows the USB class alone")
        code, out = probe("list", "--match", PAD_IDS[0].lower())
        t.check(code == 0 and pad in parse_list(out).get("USB", []), "list --match finds the keypad by its text",
                out)

        t.equal(devices(), before, "every device is still there, as it was")

        # Device texts that would read as a class header and as a device's
        # comment are written escaped: the USB class keeps its one header
        # and no comment names the fake instance.
        for ids in (["[HID]"], ["; (no name); instance ROOT\\FAKE\\0000; working"]):
            code, _ = wine.run(devtool, "create", "USB", *ids)
            t.equal(code, 0, "devtool create USB %s" % ids[0])
        code, out = probe("list", "USB")
        lines = out.split("\n")
        t.check(code == 0 and "\\x5BHID]" in lines and "[HID]" not in lines, "a text [HID] is no class header", out)
        t.check("\\x3B (no name)\\x3B instance ROOT\\FAKE\\0000\\x3B working" in lines
                and not any(line.startswith("; (no name); instance ROOT\\FAKE") for line in lines),
                "a text like a device's comment is none", out)

    check_package(t, args.dist, args.helpers)
    t.finish()


if __name__ == "__main__":
    main()
