"""QuorvelProbe.exe watch under Wine: a root device that exists for about
300 ms, as the installing form does, is caught on its way in and out,
though Wine sends no notification for root devices; the lines go into a
pipe as they are written, with the time, the class, the text, the
instance ID and the file's mark."""
import os
import re
import subprocess
import threading
import time

import winelib

INSTALLING = "USB\\VID_1234&PID_5678&REV_0100"
OTHER = "USB\\VID_BBBB&PID_0001"


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine probe watch")
    with winelib.Wine(args.dist, args.helpers) as wine:
        devtool = os.path.join(wine.helpers, "devtool.exe")
        wine.write_config("[Remove Device]\nDevice 1=Keypad\n[Keypad]\nClass=USB\n"
                          "Installing HardwareID 1=%s\nHardwareID 1=%s\n" % (INSTALLING, INSTALLING))
        watch = subprocess.Popen(["wine", wine.path("QuorvelProbe.exe"), "watch"], env=wine.env, cwd=wine.app,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(line.rstrip("\r\n") for line in watch.stdout),
                                  daemon=True)
        reader.start()
        try:
            t.check(winelib.wait_for(lambda: any(line.startswith("; watching ") for line in lines), 60),
                    "the watch starts and says so", lines)
            blinks = []
            for text in (INSTALLING, OTHER):
                code, out = wine.helper("devtool.exe", "blink", "USB", "300", text)
                t.equal(code, 0, "devtool blink %s" % text)
                blinks.append(out.strip().split("\n")[-1])
                time.sleep(0.5)
            t.check(winelib.wait_for(lambda: sum(OTHER in line for line in lines) >= 2, 10),
                    "the lines arrive through the pipe while the watch runs", lines)
        finally:
            watch.terminate()
            try:
                watch.wait(timeout=30)
            except subprocess.TimeoutExpired:
                watch.kill()
                watch.wait()
        reader.join(timeout=10)
        print("\n".join(lines))
        print("\n".join(blinks))
        line = (r"\d\d:\d\d:\d\d\.\d\d\d ([+-]) \[USB\] instance (ROOT\\\S+)((?:  lived \d+\.\d\d s)?)(.*)"
                r"  text (.*)")
        seen = [m.groups() for m in (re.fullmatch(line, l) for l in lines) if m]
        for text, mark in ((INSTALLING, "  = Installing HardwareID 1 of [Keypad]  = HardwareID 1 of [Keypad]"),
                           (OTHER, "")):
            mine = [(sign, rest) for sign, _, _, rest, seen_text in seen if seen_text == text]
            t.equal(mine, [("+", mark), ("-", mark)], "the 300 ms device %s is seen to appear and vanish" % text)
            lived = [float(l.split()[1]) for sign, _, l, _, seen_text in seen if seen_text == text and sign == "-"]
            t.check(len(lived) == 1 and 0.2 <= lived[0] <= 1.0, "its '-' line says it lived about 0.3 s", lived)
        t.check(all(b.startswith("present ") and int(b.split()[1]) < 1000 for b in blinks),
                "each device was present for well under a second", blinks)
    t.finish()


if __name__ == "__main__":
    main()
