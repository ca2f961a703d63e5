"""QuorvelProbe.exe watch --record under Wine: a staged plug (an installing
form that lives about 400 ms, then the two installed forms, each change
followed by the notification the platform would send) is recorded as JSON
lines while the plain lines still go to the pipe; device texts that hold
the look of a line's fields cannot forge them; and a watch whose reader
has gone ends with exit code 0 at its next line."""
import json
import os
import re
import subprocess
import threading
import time

import winelib

INSTALLING = "HID\\VID_1A2C&PID_0021&REV_0110&MI_00"
INSTALLED = ["HID\\VID_1A2C&PID_0021&REV_0110&MI_01", "HID\\VID_1A2C&PID_0021&MI_01"]
FORGED = ["HID\\X  instance ROOT\\FAKE\\0000  = Installing HardwareID 1 of [Keypad]",
          "HID\\Y  lived 9.99 s  text " + INSTALLING]
# Each forged text as a plain line shows it: two blanks written visibly.
SHOWN = {text: text.replace("  ", "\\x20\\x20") for text in FORGED}
CONFIG = ("[Remove Device]\nDevice 1=Keypad\n[Keypad]\nClass=HID\nInstalling HardwareID 1=%s\n"
          "Installed HardwareID 1=%s\nHardwareID 1=%s\n" % (INSTALLING, INSTALLED[0], INSTALLED[0]))
MARK = "  = Installing HardwareID 1 of [Keypad]"
PLAIN = re.compile(r"\d\d:\d\d:\d\d\.\d\d\d ([+-]) \[(\w+)\] instance (\S+)((?:  lived \d+\.\d\d s)?)(.*?)  text (.*)")


class Watch:
    """A running watch with its output read into lines as it comes."""

    def __init__(self, wine, *args):
        self.process = subprocess.Popen(["wine", wine.path("QuorvelProbe.exe"), "watch"] + list(args), env=wine.env,
                                        cwd=wine.app, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\r\n"))

    def end(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(timeout=10)


def notify(wine, t):
    code, _ = wine.tool("devchange", "7")
    t.equal(code, 0, "wintool devchange 7")


def check_recording(t, lines, plug):
    t.check(plug and plug[0].get("op") == "start" and plug[0].get("t") == 0, "the recording opens with its start line",
            plug[:1])
    ops = [event["op"] for event in plug[1:]]
    present = ops.count("present")
    t.check(ops[:present] == ["present"] * present, "the present devices come first", ops)
    watching = [l for l in lines if l.startswith("; watching ")]
    t.check(watching and watching[0].startswith("; watching %d present devices" % present),
            "as many present lines as the watch said it saw", watching)
    times = [event["t"] for event in plug]
    t.check(times == sorted(times), "the times never go back", times)
    t.check(all(e["class"] == "HID" and e["instance"].startswith("ROOT\\") for e in plug if e["op"] in ("arrive", "depart")),
            "every change has its class and instance ID", plug)

    def changes(text):
        return [e for e in plug if e["op"] in ("arrive", "depart") and e["text"] == text]

    installing = changes(INSTALLING)
    t.equal([e["op"] for e in installing], ["arrive", "depart"], "the installing form arrives and departs once")
    if len(installing) == 2:
        lived = installing[1]["t"] - installing[0]["t"]
        t.check(250 <= lived <= 1000, "the installing form's recorded lifetime is about 400 ms", lived)
        departed = [m for m in (PLAIN.fullmatch(l) for l in lines) if m and m.group(1) == "-" and m.group(6) == INSTALLING]
        t.equal([(m.group(4), m.group(5)) for m in departed],
                [("  lived %d.%02d s" % divmod((lived + 5) // 10, 100), MARK)],
                "the plain '-' line gives the same lifetime and the file's mark")
    for text in INSTALLED:
        t.equal([e["op"] for e in changes(text)], ["arrive"], "the installed form %s arrives and stays" % text)
    notes = [e for e in plug if e["op"] == "notify"]
    t.check(len(notes) >= 3 and all(e["event"] == 7 and "devicetype" not in e for e in notes),
            "each DBT_DEVNODES_CHANGED sent is recorded", notes)
    arrivals = [m.group(6) for m in (PLAIN.fullmatch(l) for l in lines)
                if m and m.group(1) == "+" and m.group(6) not in SHOWN.values()]
    t.equal(arrivals, [e["text"] for e in plug if e["op"] == "arrive"], "the plain lines tell the same arrivals")


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine probe record")
    with winelib.Wine(args.dist, args.helpers) as wine:
        wine.write_config(CONFIG)
        record = wine.path("plug.json")
        watch = Watch(wine, "--record", "plug.json")
        blinks = []
        try:
            t.check(winelib.wait_for(lambda: any(l.startswith("; watching ") for l in watch.lines), 60),
                    "the watch starts and says so", watch.lines)
            code, out = wine.helper("devtool.exe", "blink", "HID", "400", INSTALLING)
            t.equal(code, 0, "devtool blink")
            blinks.append(out.strip().split("\n")[-1])
            notify(wine, t)
            for text in INSTALLED:
                wine.helper("devtool.exe", "create", "HID", text)
                notify(wine, t)
            for text in FORGED:
                for command in ("create", "remove"):
                    wine.helper("devtool.exe", command, "HID", text)
                    notify(wine, t)
            t.check(winelib.wait_for(lambda: sum(" - [HID]" in l for l in watch.lines) >= 3, 30),
                    "the watch saw the forged texts come and go", watch.lines)
        finally:
            watch.end()
        print("\n".join(watch.lines))
        print("\n".join(blinks))
        with open(record) as f:
            plug = [json.loads(line) for line in f]
        with open(record) as f:
            print(f.read().rstrip("\n"))
        check_recording(t, watch.lines, [e for e in plug if e.get("text") not in FORGED])

        # A forged text stays in its own field: the real instance ID, no
        # mark, and the whole text after "  text ".
        for text in FORGED:
            recorded = [e["instance"] for e in plug if e.get("text") == text]
            shown = [m.groups() for m in (PLAIN.fullmatch(l) for l in watch.lines) if m and m.group(6) == SHOWN[text]]
            t.check(len(recorded) == 2 and [(s[2], s[4]) for s in shown] == [(recorded[0], "")] * 2,
                    "the text %r cannot forge an instance ID or a mark" % text, shown)

        # The reader goes away: the next line cannot be written, and the
        # watch ends with 0.
        # Read here, with no reader thread, so that the pipe can be closed.
        gone = subprocess.Popen(["wine", wine.path("QuorvelProbe.exe"), "watch", "--json"], env=wine.env,
                                cwd=wine.app, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            first = gone.stdout.readline()
            t.check('"op":"start"' in first, "the JSON watch starts", first)
            gone.stdout.close()
            wine.helper("devtool.exe", "blink", "HID", "400", "HID\\VID_BBBB&PID_0001")
            try:
                code = gone.wait(timeout=30)
            except subprocess.TimeoutExpired:
                code = None
            t.equal(code, 0, "a watch whose output has no reader ends with exit code 0")
        finally:
            if gone.poll() is None:
                gone.kill()
                gone.wait()
    t.finish()


if __name__ == "__main__":
    main()
