"""A whole repair by the real Quorvel.exe under Wine: detection, the dialog,
removal of exactly the selected device, the closing delay and the exit."""
import os

import repair
import winelib


def main():
    args = winelib.arguments()
    artifacts = args.artifacts or os.path.join(os.path.dirname(os.path.abspath(args.dist)), "build", "artifacts")
    t = winelib.Checks("wine repair")
    with winelib.Wine(args.dist, args.helpers) as wine:
        seen = repair.play(wine, artifacts, say=print)
    installing, installed, other = (",".join(ids) for ids in (repair.INSTALLING, repair.INSTALLED, repair.OTHER))
    titles = [what[len("title "):] for _, what in seen["events"] if what.startswith("title ")]
    # While the dialog is being created or destroyed its text may be seen
    # empty for a moment; the texts a user reads are the others.
    dialog = [what for _, what in seen["events"]
              if what == "dialog closed" or (what.startswith("dialog ") and not what.endswith("|"))]

    t.check(other in seen["before"] and installing not in seen["before"], "the keypad is not there at first")
    t.check(seen["waiting"] is not None, "the dialog appears with its caption and the waiting text")
    t.equal(seen.get("after_keys"), (0, repair.WAITING_TEXT),
            "Esc, Enter and a close request leave the dialog open with its text")
    t.check(seen["done"] is not None, "the dialog shows the completion text")
    t.check(seen["closed"] is not None, "the dialog closes")
    if seen["done"] and seen["closed"]:
        delay = seen["closed"][0] - seen["done"][0]
        t.check(2.4 <= delay <= 6.0, "the dialog closes about %d ms after the completion" % repair.CLOSE_DELAY_MS,
                "(after %.2f s)" % delay)
    t.equal(seen["after"], sorted(seen["before"] + [installed]),
            "the selected device is gone and all others remain")
    t.equal(dialog, ["dialog %s|%s" % (winelib.DIALOG_CAPTION, repair.WAITING_TEXT),
                     "dialog %s|%s" % (winelib.DIALOG_CAPTION, repair.INSTALLED_TEXT),
                     "dialog closed"], "the dialog's texts in order")
    t.check("OnDeviceChange: DBT_DEVNODES_CHANGED" in titles, "the status line shows the notification", titles)
    t.check("IDT_REMOVE_DEVICE: Start" in titles and "RemoveDevice: Start" in titles,
            "the status line shows the installed poll and the removal", titles)
    if "RemoveDevice: Start" in titles:
        t.check(titles.index("IDT_REMOVE_DEVICE: Start") < titles.index("RemoveDevice: Start"),
                "the removal comes after the installed poll started", titles)
    t.equal(seen["close_code"], 0, "'Quorvel.exe Close' ends with 0")
    t.equal(seen["exit_code"], 18, "the running instance ends with 18")
    shots = [path for path in seen["screenshots"] if path]
    t.check(len(shots) == 2, "screenshots of the dialog saved as PNG", seen["screenshots"])
    for path in shots:
        with open(path, "rb") as f:
            t.equal(f.read(8), b"\x89PNG\r\n\x1a\n", "%s is a PNG" % os.path.basename(path))
        print("screenshot: %s" % path)
    t.finish()


if __name__ == "__main__":
    main()
