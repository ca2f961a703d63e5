"""Shared pieces of the Wine end-to-end tests.

A Wine session is a fresh WINEPREFIX with its own wineserver, on a virtual X
display of its own, and a fresh folder holding a copy of dist/ (so that each
test has its own Quorvel.CFG beside the executable).
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MAIN_CLASS = "KorvanQuorvel4ForwardWndClass"
DIALOG_CAPTION = "Add USB Keypad Device"


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True, help="the Windows build's dist/ folder")
    parser.add_argument("--helpers", required=True, help="folder of the test helper programs")
    parser.add_argument("--artifacts", default=None, help="where screenshots are saved")
    return parser.parse_args()


def _free_display():
    for number in range(100 + os.getpid() % 300, 1000):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
            return number
    raise RuntimeError("no free X display number")


class Wine:
    """A Wine prefix, a virtual display and an application folder."""

    def __init__(self, dist, helpers, say=None):
        # say(text), when given, is told what the start is waiting for.
        say = say or (lambda text: None)
        self.dist = os.path.abspath(dist)
        self.helpers = os.path.abspath(helpers)
        self.root = tempfile.mkdtemp(prefix="quorvel-wine-")
        self.app = os.path.join(self.root, "app")
        shutil.copytree(self.dist, self.app)
        # dist/ ships a sample configuration; each test writes its own.
        sample = os.path.join(self.app, "Quorvel.CFG")
        if os.path.exists(sample):
            os.remove(sample)
        self.env = dict(os.environ)
        self.env["WINEPREFIX"] = os.path.join(self.root, "prefix")
        self.env["WINEDEBUG"] = "-all"
        self.env["WINEDLLOVERRIDES"] = "mscoree,mshtml="  # no Mono or Gecko installers
        self.xvfb = None
        if not os.environ.get("QUORVEL_USE_DISPLAY") or not os.environ.get("DISPLAY"):
            number = _free_display()
            say("starting the virtual display :%d (Xvfb)" % number)
            self.xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.env["DISPLAY"] = ":%d" % number
            for _ in range(100):
                if os.path.exists("/tmp/.X11-unix/X%d" % number):
                    break
                time.sleep(0.05)
        self.processes = []
        started = time.time()
        say("creating the Wine prefix (wineboot; a fresh prefix takes up to a minute)")
        subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)
        # No window manager runs on the virtual display: Wine draws the
        # title bars itself, as Windows would.
        subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        say("waiting for the Wine server to finish the set-up")
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=300)
        # The first window-station user starts Wine's desktop process; two
        # programs doing that at once can hang one of them, so do it here.
        say("starting Wine's desktop process")
        self.tool("visible", "no such class", timeout=120)
        self.boot_seconds = time.time() - started

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.send_signal(signal.SIGTERM)
            self.xvfb.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.app, name)

    def write_config(self, text, name="Quorvel.CFG"):
        with open(self.path(name), "w", newline="\r\n") as f:
            f.write(text)

    def start(self, exe, *args, debug=None, stderr=subprocess.PIPE):
        """Starts a program of the application folder and returns at once;
        debug, a WINEDEBUG value, turns Wine's debug channels on for it, and
        stderr takes its standard error (and the channels) elsewhere, for
        example to a file."""
        env = self.env if debug is None else dict(self.env, WINEDEBUG=debug)
        process = subprocess.Popen(["wine", self._exe(exe)] + list(args), env=env, cwd=self.app,
                                   stdout=subprocess.PIPE, stderr=stderr, text=True, errors="replace")
        self.processes.append(process)
        return process

    def close_running(self, program, timeout=60):
        """Closes the running Quorvel.exe with 'Quorvel.exe Close' and waits
        for it to end, killing it after the timeout; returns the exit codes
        of the closing start and of the running instance."""
        close_code = self.run("Quorvel.exe", "Close", timeout=timeout)[0]
        end(program, timeout)
        return close_code, program.returncode

    def run(self, exe, *args, timeout=60, check=False):
        """Runs a program to its end; returns (exit code, standard output)."""
        result = subprocess.run(["wine", self._exe(exe)] + list(args), env=self.env, cwd=self.app,
                                capture_output=True, text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise AssertionError("%s %s ended with %d: %s%s" % (exe, " ".join(args), result.returncode,
                                                                result.stdout, result.stderr))
        return result.returncode, result.stdout.replace("\r\n", "\n")

    def tool(self, *args, timeout=15, attempts=4):
        """Runs wintool; returns (exit code, output without the final line end).

        A Wine program that starts while another one is still starting its
        first device set (Wine then brings up its device services) can hang
        in its own start-up; such a start is ended and tried again.
        """
        for attempt in range(attempts):
            try:
                code, out = self.run(os.path.join(self.helpers, "wintool.exe"), *args, timeout=timeout)
                return code, out.rstrip("\n")
            except subprocess.TimeoutExpired:
                if attempt == attempts - 1:
                    raise

    def device_texts(self, *classes):
        """The hardware-ID texts of the present devices of the classes, sorted."""
        out = self.helper("devtool.exe", "list", *classes)[1]
        return sorted(line.split("\t", 1)[1] for line in out.splitlines() if "\t" in line)

    def wait_window(self, class_name, seconds=30):
        """Waits until a top-level window of the class exists."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.tool("visible", class_name, timeout=10, attempts=1 if time.time() + 10 > deadline else 2)[0] == 0:
                return True
            time.sleep(0.1)
        return False

    def helper(self, name, *args, check=True, timeout=60):
        """Runs a test helper program; returns (exit code, standard output)."""
        return self.run(os.path.join(self.helpers, name), *args, check=check, timeout=timeout)

    def _exe(self, exe):
        return exe if os.path.isabs(exe) else self.path(exe)


class Checks:
    """Collects the results of a test script's checks and prints them."""

    def __init__(self, name):
        self.name = name
        self.failed = 0
        self.passed = 0

    def check(self, condition, what, detail=""):
        if condition:
            self.passed += 1
            print("ok   %s" % what)
        else:
            self.failed += 1
            print("FAIL %s %s" % (what, detail))
        sys.stdout.flush()
        return condition

    def equal(self, actual, expected, what):
        return self.check(actual == expected, what, "(got %r, expected %r)" % (actual, expected))

    def finish(self):
        print("%s: %d passed, %d failed" % (self.name, self.passed, self.failed))
        sys.exit(1 if self.failed else 0)


def probe_json(wine, t, *args, timeout=120):
    """Runs QuorvelProbe.exe with the arguments (a --json form); returns its
    exit code and its one JSON document, or {} and a failed check when it
    printed none."""
    code, out = wine.run("QuorvelProbe.exe", *args, timeout=timeout)
    try:
        return code, json.loads(out)
    except ValueError:
        t.check(False, "%s: one JSON document" % " ".join(args), out[:300])
        return code, {}


def windows_path(path):
    """A Linux path as Wine's programs name it, on drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def end(process, seconds, terminate=False):
    """Waits for a process to end (asked to with SIGTERM first when
    terminate), killing it after the seconds; True when it ended by itself."""
    if terminate:
        process.terminate()
    try:
        process.wait(timeout=seconds)
        return True
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return False


def wait_for(condition, seconds, step=0.1):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def event_strings(text):
    """The strings Wine's ReportEventA was given, in order, from a program's
    standard error with the debug channel eventlog on (WINEDEBUG=+eventlog):
    each string is one line of that channel."""
    found = []
    for line in text.splitlines():
        match = re.search(r':eventlog:ReportEventW L"(.*)"$', line)
        if match:
            found.append(match.group(1).replace("\\\\", "\\"))
    return found
