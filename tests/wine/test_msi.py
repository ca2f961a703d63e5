"""Quorvel.msi under Wine, end to end, in one prefix: a silent install puts
the files into Program Files\\Quorvel and registers the logon task without
starting the program; the installed Quorvel.exe repairs; a repair, an
upgrade to a higher version and an uninstall keep the site's Quorvel.CFG;
an upgrade, a CONFIG push or an uninstall closes the running copy (exit 18),
and all but the uninstall start the installed copy again, which outlives
msiexec; an install that fails late (the task scheduler disabled) leaves the
site's Quorvel.CFG as it was and no task, definition or entry; CONFIG=<path>
installs that file, by its wide name, and only as a full path; a CONFIG
naming the installed Quorvel.CFG keeps it as it is; a relative CONFIG is
refused before the running copy is closed, which goes on running; a push
that fails after the close (the task scheduler disabled) puts the earlier
Quorvel.CFG back and starts the installed copy again; a folder
given as INSTALLDIR is kept by a repair; an uninstall leaves only a changed
Quorvel.CFG behind.

Wine removes the older version of an upgrade outside the installation's
transaction, so that a failed upgrade cannot bring it back here as Windows
does: the test shows the rollback of the package's own actions only.

Wine's Task Scheduler stores a task's settings but neither its trigger, its
principal nor its action, never starts a task at a logon, and its schtasks
neither lists (/query) nor starts (/run) a task: the test reads the
registered task's settings from Wine's store and the whole definition that
the package registered from Quorvel.task.xml beside the program.
"""
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import uuid
import xml.etree.ElementTree as ET

import repair
import winelib
from winelib import MAIN_CLASS

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WXS = os.path.join(ROOT, "installer", "Quorvel.wxs")
QUERIES = os.path.join(ROOT, "installer", "actions.sql")
SCHEDULE_KEY = "HKLM\\System\\CurrentControlSet\\Services\\Schedule"

PROGRAM_FILES = ["MANUAL.html", "MANUAL.md", "Quorvel.exe", "QuorvelProbe.exe", "Quorvel.sample.CFG", "Vantrel.dll"]
INSTALLED = sorted(PROGRAM_FILES + ["Quorvel.CFG", "Quorvel.task.xml"])
INSTALL_PATH = "C:\\Program Files\\Quorvel"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
EVENT_SOURCE_KEY = "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application\\Quorvel"
TASK = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"
UPGRADE_MARK = "\n<!-- upgrade test: this manual comes from the higher version -->\n"


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(Quorvel VERSION (\d+\.\d+\.\d+)", f.read()).group(1)


class Installer:
    """msiexec in the prefix, with a verbose log per step that is kept in
    the artifacts folder when the step does not end as expected."""

    def __init__(self, wine, t, artifacts):
        self.wine = wine
        self.t = t
        self.artifacts = artifacts
        self.logs = tempfile.mkdtemp(prefix="quorvel-msi-logs-")
        self.folder = os.path.join(wine.env["WINEPREFIX"], "drive_c", "Program Files", "Quorvel")
        self.tasks = os.path.join(wine.env["WINEPREFIX"], "drive_c", "windows", "system32", "tasks")

    def msiexec(self, step, *args, expected=0, env=None):
        log = os.path.join(self.logs, "msi-%s.log" % step)
        # No pipes: a copy of Quorvel.exe that the package starts would hold
        # them open after msiexec has ended.
        result = subprocess.run(["wine", "msiexec"] + list(args) + ["/qn", "/l*v", winelib.windows_path(log)],
                                env=env or self.wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                timeout=300)
        # The exit code reaches Linux in 8 bits: 1603 is seen as 67.
        ok = self.t.equal(result.returncode, expected & 0xFF,
                          "%s: msiexec %s ends with %d" % (step, args[0], expected))
        if not ok and os.path.exists(log):
            os.makedirs(self.artifacts, exist_ok=True)
            shutil.copy(log, self.artifacts)
            print("log kept: %s" % os.path.join(self.artifacts, os.path.basename(log)))
        return result.returncode

    def log(self, step):
        """The package's own lines in the step's log."""
        with open(os.path.join(self.logs, "msi-%s.log" % step), "rb") as f:
            data = f.read()
        text = data.decode("utf-16") if data[:2] == b"\xff\xfe" else data.decode("utf-8", "replace")
        return [line for line in text.splitlines() if line.startswith("Quorvel: ")]

    def files(self, folder=None):
        folder = folder or self.folder
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else None

    def scheduler(self, start):
        """Sets the Task Scheduler's start type (2 automatic, 4 disabled)
        and restarts Wine's services, so that it runs, or cannot start."""
        subprocess.run(["wine", "reg", "add", SCHEDULE_KEY, "/v", "Start", "/t", "REG_DWORD", "/d", str(start), "/f"],
                       env=self.wine.env, capture_output=True, timeout=120)
        subprocess.run(["wineserver", "-k"], env=self.wine.env, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=self.wine.env, capture_output=True, timeout=120)
        self.wine.tool("visible", "no such class", timeout=120)

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def stored_task(self):
        """Wine's stored copy of the registered task, or None."""
        path = os.path.join(self.tasks, "Quorvel")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return ET.fromstring(f.read())

    def definition(self):
        return ET.fromstring(self.read("Quorvel.task.xml"))

    def event_source(self):
        """The values of the event source Quorvel, or {}."""
        out = subprocess.run(["wine", "reg", "query", EVENT_SOURCE_KEY], env=self.wine.env, capture_output=True,
                             text=True, timeout=120).stdout
        values = {}
        for line in out.splitlines():
            parts = line.strip().split(None, 2)
            if line.startswith("    ") and len(parts) == 3:
                values[parts[0]] = parts[2]
        return values

    def products(self):
        """The Programs and Features entries named Quorvel: {code: values}."""
        out = subprocess.run(["wine", "reg", "query", UNINSTALL_KEY, "/s"], env=self.wine.env,
                             capture_output=True, text=True, timeout=120).stdout
        entries, key = {}, None
        for line in out.splitlines():
            if line.startswith("HKEY_"):
                key = line.rsplit("\\", 1)[1]
                entries[key] = {}
            elif key and line.startswith("    "):
                parts = line.strip().split(None, 2)
                entries[key][parts[0]] = parts[2] if len(parts) == 3 else ""
        return {code: values for code, values in entries.items() if values.get("DisplayName") == "Quorvel"}


def text(element, path):
    found = element.find(path)
    return None if found is None else (found.text or "")


def check_task(t, inst, step):
    """The registered task: Wine's stored settings and the whole definition."""
    stored = inst.stored_task()
    if not t.check(stored is not None, "%s: the task Quorvel is registered" % step):
        return
    settings = {name: text(stored, TASK + "Settings/" + TASK + name) for name in
                ("ExecutionTimeLimit", "DisallowStartIfOnBatteries", "StopIfGoingOnBatteries", "Enabled")}
    t.equal(settings, {"ExecutionTimeLimit": "PT0S", "DisallowStartIfOnBatteries": "false",
                       "StopIfGoingOnBatteries": "false", "Enabled": "true"},
            "%s: the registered task has no time limit, runs on battery and is enabled" % step)
    task = inst.definition()
    trigger = task.find(TASK + "Triggers/" + TASK + "LogonTrigger")
    t.check(trigger is not None and trigger.find(TASK + "UserId") is None and
            text(trigger, TASK + "Enabled") == "true" and len(task.find(TASK + "Triggers")) == 1,
            "%s: its one trigger is the logon of any user" % step)
    principal = task.find(TASK + "Principals/" + TASK + "Principal")
    t.equal((text(principal, TASK + "GroupId"), text(principal, TASK + "RunLevel")),
            ("S-1-5-32-545", "HighestAvailable"), "%s: it runs as the user who logs on, with highest privileges" % step)
    execs = task.findall(TASK + "Actions/" + TASK + "Exec")
    t.equal([(text(e, TASK + "Command"), text(e, TASK + "Arguments")) for e in execs],
            [(INSTALL_PATH + "\\Quorvel.exe", None)], "%s: it starts the installed Quorvel.exe without arguments" % step)
    t.equal({name: text(task, TASK + "Settings/" + TASK + name) for name in settings}, settings,
            "%s: Wine stored the definition's settings" % step)


def build_upgrade(dist, helpers, work, version):
    """A higher version from the same source: the same files but a manual
    with a mark, so that the test sees the installed files replaced."""
    os.makedirs(os.path.join(work, "dist"))
    for name in ("Quorvel.exe", "Vantrel.dll", "QuorvelProbe.exe", "Quorvel.CFG", "MANUAL.md", "MANUAL.html"):
        shutil.copy(os.path.join(dist, name), os.path.join(work, "dist", name))
    with open(os.path.join(work, "dist", "MANUAL.md"), "a") as f:
        f.write(UPGRADE_MARK)
    shutil.copy(os.path.join(helpers, os.pardir, "installer", "QuorvelSetup.dll"), work)
    code = str(uuid.uuid4()).upper()
    subprocess.run(["wixl", "-D", "Version=" + version, "-D", "ProductCode=" + code, "-D", "Dist=dist/",
                    "-D", "SetupDll=QuorvelSetup.dll", "-o", "Quorvel.msi", WXS], cwd=work, check=True)
    # The build's finishing queries, as cmake/installer.cmake runs them.
    with open(QUERIES) as f:
        queries = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    subprocess.run(["msibuild", "Quorvel.msi"] + [arg for query in queries for arg in ("-q", query)], cwd=work,
                   check=True)
    return os.path.join(work, "Quorvel.msi"), "{%s}" % code


def start_installed(wine, inst):
    program = subprocess.Popen(["wine", os.path.join(inst.folder, "Quorvel.exe")], env=wine.env, cwd=inst.folder,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wine.processes.append(program)
    if not wine.wait_window(MAIN_CLASS, 60):
        raise AssertionError("the installed Quorvel.exe does not run")
    return program


def exit_code(program):
    try:
        return program.wait(timeout=30)
    except subprocess.TimeoutExpired:
        return None


def nothing_started(wine):
    return wine.tool("wait", MAIN_CLASS, "1500")[0] == 1


def close_started(wine, inst):
    """Closes a copy the installer started (not a child of the test): its
    Close start ends with 0 and its window goes."""
    code, _ = wine.run(os.path.join(inst.folder, "Quorvel.exe"), "Close", timeout=60)
    return code == 0 and wine.tool("gone", MAIN_CLASS, "30000", timeout=60)[0] == 0


def upgrade_timeline(wine, inst, program, upgrade):
    """Runs the upgrade while the old copy runs; returns the seconds from
    msiexec's start to the old copy's end, to msiexec's end and to the new
    copy's window, and the old copy's exit code."""
    result = {}
    started = time.time()

    def install():
        inst.msiexec("upgrade", "/i", upgrade)
        result["msiexec"] = time.time() - started

    runner = threading.Thread(target=install)
    runner.start()
    while program.poll() is None and time.time() - started < 120:
        time.sleep(0.02)
    result["old"] = time.time() - started if program.poll() is not None else None
    found = wine.tool("wait", MAIN_CLASS, "120000", timeout=130)[0] == 0
    result["new"] = time.time() - started if found else None
    runner.join()
    result["exit"] = program.poll()
    return result


def push_timeline(wine, inst, program, step, args, expected):
    """Runs a push while the copy runs; returns the seconds from msiexec's
    start to the copy's end (None: it never ended), to msiexec's end and to
    a copy's window after that end, and the copy's exit code."""
    result = {}
    started = time.time()

    def install():
        inst.msiexec(step, *args, expected=expected)
        result["msiexec"] = time.time() - started

    runner = threading.Thread(target=install)
    runner.start()
    # Watched until it ends, or for 3 s after msiexec has ended.
    while program.poll() is None and (runner.is_alive() or time.time() - started < result["msiexec"] + 3):
        time.sleep(0.02)
    result["old"] = time.time() - started if program.poll() is not None else None
    result["new"] = None
    if result["old"] is not None and wine.tool("wait", MAIN_CLASS, "120000", timeout=130)[0] == 0:
        result["new"] = time.time() - started
    runner.join()
    result["exit"] = program.poll()
    print("%s timeline, seconds from msiexec's start: copy ended %s, msiexec ended %s, a copy's window again %s" %
          ((step,) + tuple("%.2f" % result[k] if result.get(k) is not None else "never"
                           for k in ("old", "msiexec", "new"))))
    return result


def main():
    args = winelib.arguments()
    artifacts = args.artifacts or os.path.join(os.path.dirname(os.path.abspath(args.dist)), "build", "artifacts")
    # Quorvel.msi and QuorvelSetup.dll are in the Windows build's folder,
    # which also holds the helpers' folder.
    msi = os.path.join(os.path.abspath(args.helpers), os.pardir, "Quorvel.msi")
    version = project_version()
    major, minor, patch = (int(n) for n in version.split("."))
    higher = "%d.%d.%d" % (major, minor, patch + 1)
    with open(os.path.join(args.dist, "Quorvel.CFG"), "rb") as f:
        sample = f.read()
    work = tempfile.mkdtemp(prefix="quorvel-msi-")
    t = winelib.Checks("wine msi")
    with winelib.Wine(args.dist, args.helpers) as wine:
        inst = Installer(wine, t, artifacts)

        # A first install, with nothing there: the sample becomes Quorvel.CFG.
        inst.msiexec("install", "/i", msi)
        t.equal(inst.files(), INSTALLED, "install: the files in Program Files\\Quorvel")
        for name in PROGRAM_FILES:
            with open(os.path.join(args.dist, "Quorvel.CFG" if name == "Quorvel.sample.CFG" else name), "rb") as f:
                t.check(inst.read(name) == f.read(), "install: %s is the built file" % name)
        t.check(inst.read("Quorvel.CFG") == sample, "install: without CONFIG the sample is Quorvel.CFG")
        check_task(t, inst, "install")
        products = inst.products()
        first = list(products.values())[0] if len(products) == 1 else {}
        t.equal((len(products), first.get("DisplayVersion"), first.get("Publisher"), first.get("InstallLocation")),
                (1, version, "Korvan", INSTALL_PATH + "\\"),
                "install: one entry in Programs and Features, with the project's version and folder")
        t.equal(inst.event_source(), {"EventMessageFile": INSTALL_PATH + "\\Quorvel.exe", "TypesSupported": "0x7"},
                "install: the event source Quorvel names the message table in Quorvel.exe")
        t.equal(wine.tool("wait", MAIN_CLASS, "500")[0], 1, "install: the program is not started")
        code, out = wine.run(os.path.join(inst.folder, "QuorvelProbe.exe"), "check", timeout=60)
        t.check(code == 0 and "Configuration file: %s\\Quorvel.CFG" % INSTALL_PATH in out,
                "install: QuorvelProbe check reads the installed Quorvel.CFG", out[:300])

        # Uninstalled while Quorvel.CFG is the unchanged sample: nothing stays.
        inst.msiexec("uninstall-sample", "/x", msi)
        t.equal(inst.files(), None, "uninstall: with the unchanged sample the folder is gone")
        t.check(inst.stored_task() is None, "uninstall: the task is gone")
        t.equal(inst.products(), {}, "uninstall: the entry in Programs and Features is gone")
        t.equal(inst.event_source(), {}, "uninstall: the event source is gone")

        # Installed again; the installed program plays a repair with a
        # configuration of the site's (repair.play writes it as Quorvel.CFG).
        inst.msiexec("reinstall", "/i", msi)
        wine.app = inst.folder
        seen = repair.play(wine)
        t.check(seen["done"] is not None and seen["closed"] is not None,
                "the installed Quorvel.exe shows the repair's texts and closes its dialog")
        t.equal(seen["after"], sorted(seen["before"] + [",".join(repair.INSTALLED)]),
                "the installed Quorvel.exe removes the selected device")
        t.equal(seen["exit_code"], 18, "the installed Quorvel.exe ends with 18 after Close")
        site = inst.read("Quorvel.CFG")
        t.check(site != sample, "the site's Quorvel.CFG differs from the sample")

        # A repair restores a missing file and the task, and keeps Quorvel.CFG.
        os.remove(os.path.join(inst.folder, "QuorvelProbe.exe"))
        subprocess.run(["wine", "schtasks", "/delete", "/tn", "Quorvel", "/f"], env=wine.env, capture_output=True)
        t.check(inst.stored_task() is None, "repair: the task has been deleted by hand")
        # Wine's msiexec /f ends with 1 and writes no log; the same repair
        # through the installer's properties works.
        inst.msiexec("repair", "/i", msi, "REINSTALL=ALL", "REINSTALLMODE=amus")
        t.equal(inst.files(), INSTALLED, "repair: the missing file is back")
        check_task(t, inst, "repair")
        t.check(inst.read("Quorvel.CFG") == site, "repair: the site's Quorvel.CFG is kept")
        t.check(nothing_started(wine), "repair: with no copy running, none is started")

        # A major upgrade while the running copy's dialog waits for an
        # installed form that is not there.
        old_code = list(inst.products())
        upgrade, new_code = build_upgrade(args.dist, args.helpers, work, higher)
        waiting = repair.CONFIG.replace(",".join(repair.INSTALLED), "HID\\VID_1A2C&PID_0021&MI_09")
        watcher, program = repair.start_waiting(wine, t, waiting)
        site = inst.read("Quorvel.CFG")
        timeline = upgrade_timeline(wine, inst, program, upgrade)
        watcher.finish()
        print("upgrade timeline, seconds from msiexec's start: old copy ended %s, msiexec ended %s, "
              "new copy's window %s" % tuple("%.2f" % timeline[k] if timeline.get(k) is not None else "never"
                                            for k in ("old", "msiexec", "new")))
        t.equal(timeline["exit"], 18, "upgrade: the running copy is closed with its dialog open and ends with 18")
        t.check(timeline["new"] is not None and timeline["old"] is not None and timeline["new"] > timeline["old"],
                "upgrade: a copy runs again after the old one has ended", timeline)
        time.sleep(2)
        t.equal(wine.tool("visible", MAIN_CLASS), (0, "1"),
                "upgrade: the new copy outlives msiexec, with its status line")
        t.check(close_started(wine, inst), "upgrade: the new copy is the installed one and closes")
        t.equal(inst.files(), INSTALLED, "upgrade: the files in Program Files\\Quorvel")
        t.check(inst.read("MANUAL.md").endswith(UPGRADE_MARK.encode()), "upgrade: the files are the higher version's")
        t.check(inst.read("Quorvel.CFG") == site, "upgrade: the site's Quorvel.CFG is kept")
        check_task(t, inst, "upgrade")
        products = inst.products()
        t.equal({code: values.get("DisplayVersion") for code, values in products.items()}, {new_code: higher},
                "upgrade: only the higher version is in Programs and Features (was %s)" % old_code)

        # The lower version over the higher one is refused.
        inst.msiexec("downgrade", "/i", msi, expected=1603)
        t.equal({code: values.get("DisplayVersion") for code, values in inst.products().items()}, {new_code: higher},
                "downgrade: the higher version stays installed")
        t.check(inst.read("MANUAL.md").endswith(UPGRADE_MARK.encode()), "downgrade: its files stay")

        # Uninstalled by product code while the program runs.
        program = start_installed(wine, inst)
        inst.msiexec("uninstall", "/x", new_code)
        t.equal(exit_code(program), 18, "uninstall: the running copy is closed and ends with 18")
        t.check(nothing_started(wine), "uninstall: no copy is started again")
        t.equal(inst.files(), ["Quorvel.CFG"], "uninstall: only the site's Quorvel.CFG stays")
        t.check(inst.read("Quorvel.CFG") == site, "uninstall: the site's Quorvel.CFG is unchanged")
        t.check(inst.stored_task() is None, "uninstall: the task is gone")
        t.equal(inst.products(), {}, "uninstall: the entry in Programs and Features is gone")

        folder = os.path.join(wine.env["WINEPREFIX"], "drive_c", "Site & Co")
        os.makedirs(folder)
        pushed = repair.CONFIG.replace("Show Window=1", "Show Window=0").encode() + b"; pushed by the site\r\n"
        with open(os.path.join(folder, "keypad.cfg"), "wb") as f:
            f.write(pushed)

        # An install that fails at its last action, the task's registration,
        # with the Task Scheduler disabled: CONFIG had replaced the site's
        # Quorvel.CFG, and the rollback puts it back.
        inst.scheduler(4)
        inst.msiexec("no-scheduler", "/i", msi, "CONFIG=C:\\Site & Co\\keypad.cfg", expected=1603)
        inst.scheduler(2)
        t.check(any("the task Quorvel cannot be registered" in line for line in inst.log("no-scheduler")),
                "no scheduler: the install fails at the task's registration")
        t.check(any(line.endswith("has failed and is undone: no copy is started: none was closed by this installation")
                    for line in inst.log("no-scheduler")),
                "no scheduler: a first install that is undone starts no copy, and says so", inst.log("no-scheduler"))
        t.equal(inst.files(), ["Quorvel.CFG"], "no scheduler: the program's files, the definition and the records are gone")
        t.check(inst.read("Quorvel.CFG") == site, "no scheduler: the site's Quorvel.CFG is back byte for byte")
        t.check(inst.stored_task() is None and inst.products() == {}, "no scheduler: no task, no entry")

        # A CONFIG that cannot be read, or that is not a full path: the
        # install fails and is undone.
        inst.msiexec("missing-config", "/i", msi, "CONFIG=C:\\nowhere\\keypad.cfg", expected=1603)
        t.check(any(line.startswith("Quorvel: CONFIG C:\\nowhere\\keypad.cfg cannot be read: nothing has been changed") and
                    re.search(r"\(error 3: .+\)$", line) for line in inst.log("missing-config")),
                "missing CONFIG: the log's line gives the Windows error code and its text", inst.log("missing-config"))
        inst.msiexec("relative-config", "/i", msi, "CONFIG=keypad.cfg", expected=1603)
        t.check(any("CONFIG keypad.cfg is not a full path" in line for line in inst.log("relative-config")),
                "relative CONFIG: the log says it is not a full path", inst.log("relative-config"))
        for step in ("missing", "relative"):
            t.equal(inst.files(), ["Quorvel.CFG"], "%s CONFIG: nothing is installed" % step)
        t.check(inst.read("Quorvel.CFG") == site, "missing and relative CONFIG: the site's Quorvel.CFG is kept")
        t.check(inst.stored_task() is None and inst.products() == {}, "missing and relative CONFIG: no task, no entry")

        # Without CONFIG over a Quorvel.CFG that is there: it is kept.
        inst.msiexec("install-over", "/i", msi)
        t.check(inst.read("Quorvel.CFG") == site, "install without CONFIG: the Quorvel.CFG that is there is kept")

        # CONFIG with a name outside the ANSI code page, beside the name it
        # would be best-fitted to: the named file is the one installed.
        cfgs = os.path.join(wine.env["WINEPREFIX"], "drive_c", "cfgs")
        os.makedirs(cfgs)
        omega = site + b"; the file named with omega\r\n"
        for name, data in (("\u03a9.cfg", omega), ("O.cfg", site + b"; a look-alike\r\n")):
            with open(os.path.join(cfgs, name), "wb") as f:
                f.write(data)
        utf8 = dict(wine.env, LC_ALL="C.UTF-8")
        inst.msiexec("config-omega", "/i", msi, "CONFIG=C:\\cfgs\\\u03a9.cfg", env=utf8)
        t.check(inst.read("Quorvel.CFG") == omega, "CONFIG with an omega: that file is Quorvel.CFG")

        # CONFIG on an installed PC while a copy runs, from a path with a
        # space and an '&' that a command shell would split: the file
        # becomes Quorvel.CFG, and the copy started again hides its window.
        program = start_installed(wine, inst)
        t.equal(wine.tool("visible", MAIN_CLASS), (0, "1"), "CONFIG: the running copy shows its status line")
        inst.msiexec("config", "/i", msi, "CONFIG=C:\\Site & Co\\keypad.cfg")
        t.equal(exit_code(program), 18, "CONFIG: the running copy is closed and ends with 18")
        t.check(wine.wait_window(MAIN_CLASS, 60), "CONFIG: a copy runs again")
        t.equal(wine.tool("visible", MAIN_CLASS), (0, "0"), "CONFIG: it reads the pushed Show Window=0")
        t.check(inst.read("Quorvel.CFG") == pushed, "CONFIG: the given file is Quorvel.CFG")
        t.equal(inst.files(), INSTALLED, "CONFIG: the files in Program Files\\Quorvel")
        check_task(t, inst, "CONFIG")
        t.check(any(re.search(r"has finished: the installed copy .*Quorvel\.exe is started again$", line)
                    for line in inst.log("config")), "CONFIG: the log says the copy is started again", inst.log("config"))

        # CONFIG naming the installed Quorvel.CFG itself: the file in place.
        inst.msiexec("config-itself", "/i", msi, "CONFIG=%s\\Quorvel.CFG" % INSTALL_PATH)
        t.check(any(line.endswith("is the installed Quorvel.CFG: it stays as it is") for line in inst.log("config-itself")),
                "CONFIG naming the installed file: the log says it stays", inst.log("config-itself"))
        t.check(inst.read("Quorvel.CFG") == pushed, "CONFIG naming the installed file: it is unchanged")
        t.check(close_started(wine, inst), "CONFIG naming the installed file: the copy runs again and closes")

        # A push that cannot succeed, a relative CONFIG, is refused before
        # the running copy is closed: that copy never ends.
        program = start_installed(wine, inst)
        timeline = push_timeline(wine, inst, program, "relative-push", ["/i", msi, "CONFIG=site2.cfg"], 1603)
        log = inst.log("relative-push")
        t.check(timeline["old"] is None and program.poll() is None, "relative push: the running copy never ends",
                timeline)
        t.check(any(re.search(r"CONFIG site2\.cfg is not a full path .*nothing has been changed \(error 161: .+\)$", line)
                    for line in log), "relative push: the log gives the reason with Windows' text", log)
        t.check(not any("Close" in line or "has ended" in line for line in log),
                "relative push: nothing asks the copy to close", log)
        t.check(any(line.endswith("no copy is started: none was closed by this installation") for line in log),
                "relative push: the log says why no copy is started", log)
        t.check(inst.read("Quorvel.CFG") == pushed, "relative push: the earlier Quorvel.CFG stays")
        t.check(close_started(wine, inst) and exit_code(program) == 18, "relative push: the copy closes as ever")

        # A push that fails after the close (the task scheduler cannot
        # start): the rollback puts the earlier file back and the copy runs
        # again.
        inst.scheduler(4)
        second = repair.CONFIG.encode() + b"; the second push\r\n"
        with open(os.path.join(folder, "keypad2.cfg"), "wb") as f:
            f.write(second)
        program = start_installed(wine, inst)
        timeline = push_timeline(wine, inst, program, "late-failure-push",
                                 ["/i", msi, "CONFIG=C:\\Site & Co\\keypad2.cfg"], 1603)
        log = inst.log("late-failure-push")
        t.equal(timeline["exit"], 18, "late failure: the running copy is closed and ends with 18")
        t.check(timeline["new"] is not None and timeline["old"] is not None and timeline["new"] > timeline["old"],
                "late failure: a copy runs again after the closed one has ended", timeline)
        t.check(any(re.search(r"has failed and is undone: the installed copy .*Quorvel\.exe is started again$", line)
                    for line in log), "late failure: the log says the copy is started again", log)
        t.check(inst.read("Quorvel.CFG") == pushed, "late failure: the earlier Quorvel.CFG is back")
        t.check(close_started(wine, inst), "late failure: the copy that runs again is the installed one and closes")
        inst.scheduler(2)

        inst.msiexec("uninstall-config", "/x", msi)
        t.equal(inst.files(), ["Quorvel.CFG"], "uninstall: the CONFIG file stays as Quorvel.CFG")
        t.check(inst.read("Quorvel.CFG") == pushed, "uninstall: it is unchanged")
        t.check(nothing_started(wine), "uninstall: the running copy is closed, none is started")

        # INSTALLDIR: the folder is kept by a repair that does not name it.
        tills = os.path.join(wine.env["WINEPREFIX"], "drive_c", "Till Apps", "Quorvel")
        inst.msiexec("installdir", "/i", msi, "INSTALLDIR=C:\\Till Apps\\Quorvel\\")
        inst.msiexec("installdir-repair", "/i", msi, "REINSTALL=ALL", "REINSTALLMODE=amus")
        t.equal(inst.files(tills), INSTALLED, "INSTALLDIR: the files in the given folder after a repair")
        t.equal(inst.files(), ["Quorvel.CFG"], "INSTALLDIR: nothing in Program Files\\Quorvel")
        t.equal([v.get("InstallLocation") for v in inst.products().values()], ["C:\\Till Apps\\Quorvel\\"],
                "INSTALLDIR: the entry's InstallLocation")
        inst.msiexec("installdir-uninstall", "/x", msi)
        t.equal(inst.files(tills), None, "INSTALLDIR: the uninstall removes the folder")
    shutil.rmtree(work, ignore_errors=True)
    shutil.rmtree(inst.logs, ignore_errors=True)
    t.finish()


if __name__ == "__main__":
    main()
