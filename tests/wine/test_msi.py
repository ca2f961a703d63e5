"""Quorvel.msi under Wine, end to end, in one prefix: a silent install puts
the files into Program Files\\Quorvel and registers the logon task without
starting the program; the installed Quorvel.exe repairs; a repair, an
upgrade to a higher version and an uninstall keep the site's Quorvel.CFG;
an upgrade or an uninstall closes the running copy (exit 18); CONFIG=<path>
installs that file; an uninstall leaves only a changed Quorvel.CFG behind.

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
import uuid
import xml.etree.ElementTree as ET

import repair
import winelib
from winelib import MAIN_CLASS

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WXS = os.path.join(ROOT, "installer", "Quorvel.wxs")

PROGRAM_FILES = ["MANUAL.md", "Quorvel.exe", "QuorvelProbe.exe", "Quorvel.sample.CFG", "Vantrel.dll"]
INSTALLED = sorted(PROGRAM_FILES + ["Quorvel.CFG", "Quorvel.task.xml"])
INSTALL_PATH = "C:\\Program Files\\Quorvel"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
TASK = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"
UPGRADE_MARK = "\n<!-- upgrade test: this manual comes from the higher version -->\n"


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(Quorvel VERSION (\d+\.\d+\.\d+)", f.read()).group(1)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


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

    def msiexec(self, step, *args, expected=0):
        log = os.path.join(self.logs, "msi-%s.log" % step)
        result = subprocess.run(["wine", "msiexec"] + list(args) + ["/qn", "/l*v", windows_path(log)],
                                env=self.wine.env, capture_output=True, timeout=300)
        # The exit code reaches Linux in 8 bits: 1603 is seen as 67.
        ok = self.t.equal(result.returncode, expected & 0xFF,
                          "%s: msiexec %s ends with %d" % (step, args[0], expected))
        if not ok and os.path.exists(log):
            os.makedirs(self.artifacts, exist_ok=True)
            shutil.copy(log, self.artifacts)
            print("log kept: %s" % os.path.join(self.artifacts, os.path.basename(log)))
        return result.returncode

    def files(self):
        return sorted(os.listdir(self.folder)) if os.path.isdir(self.folder) else None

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
    for name in ("Quorvel.exe", "Vantrel.dll", "QuorvelProbe.exe", "Quorvel.CFG", "MANUAL.md"):
        shutil.copy(os.path.join(dist, name), os.path.join(work, "dist", name))
    with open(os.path.join(work, "dist", "MANUAL.md"), "a") as f:
        f.write(UPGRADE_MARK)
    shutil.copy(os.path.join(helpers, os.pardir, "installer", "QuorvelSetup.dll"), work)
    code = str(uuid.uuid4()).upper()
    subprocess.run(["wixl", "-D", "Version=" + version, "-D", "ProductCode=" + code, "-D", "Dist=dist/",
                    "-D", "SetupDll=QuorvelSetup.dll", "-o", "Quorvel.msi", WXS], cwd=work, check=True)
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
        t.equal((len(products), first.get("DisplayVersion"), first.get("Publisher")), (1, version, "Korvan"),
                "install: one entry in Programs and Features, with the project's version")
        t.equal(wine.tool("wait", MAIN_CLASS, "500")[0], 1, "install: the program is not started")
        code, out = wine.run(os.path.join(inst.folder, "QuorvelProbe.exe"), "check", timeout=60)
        t.check(code == 0 and "Configuration file: %s\\Quorvel.CFG" % INSTALL_PATH in out,
                "install: QuorvelProbe check reads the installed Quorvel.CFG", out[:300])

        # Uninstalled while Quorvel.CFG is the unchanged sample: nothing stays.
        inst.msiexec("uninstall-sample", "/x", msi)
        t.equal(inst.files(), None, "uninstall: with the unchanged sample the folder is gone")
        t.check(inst.stored_task() is None, "uninstall: the task is gone")
        t.equal(inst.products(), {}, "uninstall: the entry in Programs and Features is gone")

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

        # A major upgrade while the program runs.
        old_code = list(inst.products())
        upgrade, new_code = build_upgrade(args.dist, args.helpers, work, higher)
        program = start_installed(wine, inst)
        inst.msiexec("upgrade", "/i", upgrade)
        t.equal(exit_code(program), 18, "upgrade: the running copy is closed and ends with 18")
        t.equal(inst.files(), INSTALLED, "upgrade: the files in Program Files\\Quorvel")
        t.check(inst.read("MANUAL.md").endswith(UPGRADE_MARK.encode()), "upgrade: the files are the higher version's")
        t.check(inst.read("Quorvel.CFG") == site, "upgrade: the site's Quorvel.CFG is kept")
        check_task(t, inst, "upgrade")
        products = inst.products()
        t.equal({code: values.get("DisplayVersion") for code, values in products.items()}, {new_code: higher},
                "upgrade: only the higher version is in Programs and Features (was %s)" % old_code)
        t.equal(wine.tool("wait", MAIN_CLASS, "500")[0], 1, "upgrade: the program is not started again")

        # The lower version over the higher one is refused.
        inst.msiexec("downgrade", "/i", msi, expected=1603)
        t.equal({code: values.get("DisplayVersion") for code, values in inst.products().items()}, {new_code: higher},
                "downgrade: the higher version stays installed")
        t.check(inst.read("MANUAL.md").endswith(UPGRADE_MARK.encode()), "downgrade: its files stay")

        # Uninstalled by product code while the program runs.
        program = start_installed(wine, inst)
        inst.msiexec("uninstall", "/x", new_code)
        t.equal(exit_code(program), 18, "uninstall: the running copy is closed and ends with 18")
        t.equal(inst.files(), ["Quorvel.CFG"], "uninstall: only the site's Quorvel.CFG stays")
        t.check(inst.read("Quorvel.CFG") == site, "uninstall: the site's Quorvel.CFG is unchanged")
        t.check(inst.stored_task() is None, "uninstall: the task is gone")
        t.equal(inst.products(), {}, "uninstall: the entry in Programs and Features is gone")

        # A CONFIG that cannot be read: the install fails and is undone.
        inst.msiexec("missing-config", "/i", msi, "CONFIG=C:\\nowhere\\keypad.cfg", expected=1603)
        t.equal(inst.files(), ["Quorvel.CFG"], "missing CONFIG: nothing is installed")
        t.check(inst.stored_task() is None and inst.products() == {}, "missing CONFIG: no task, no entry")

        # Without CONFIG over a Quorvel.CFG that is there: it is kept.
        inst.msiexec("install-over", "/i", msi)
        t.check(inst.read("Quorvel.CFG") == site, "install without CONFIG: the Quorvel.CFG that is there is kept")

        # CONFIG on an installed PC, from a path with a space and an '&'
        # that a command shell would split: the file becomes Quorvel.CFG.
        folder = os.path.join(wine.env["WINEPREFIX"], "drive_c", "Site & Co")
        os.makedirs(folder)
        pushed = repair.CONFIG.replace("Show Window=1", "Show Window=0").encode() + b"; pushed by the site\r\n"
        with open(os.path.join(folder, "keypad.cfg"), "wb") as f:
            f.write(pushed)
        inst.msiexec("config", "/i", msi, "CONFIG=C:\\Site & Co\\keypad.cfg")
        t.check(inst.read("Quorvel.CFG") == pushed, "CONFIG: the given file is Quorvel.CFG")
        t.equal(inst.files(), INSTALLED, "CONFIG: the files in Program Files\\Quorvel")
        check_task(t, inst, "CONFIG")

        inst.msiexec("uninstall-config", "/x", msi)
        t.equal(inst.files(), ["Quorvel.CFG"], "uninstall: the CONFIG file stays as Quorvel.CFG")
        t.check(inst.read("Quorvel.CFG") == pushed, "uninstall: it is unchanged")
    shutil.rmtree(work, ignore_errors=True)
    shutil.rmtree(inst.logs, ignore_errors=True)
    t.finish()


if __name__ == "__main__":
    main()
