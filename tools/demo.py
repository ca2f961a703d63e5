"""Shows a whole repair by the real Quorvel.exe under Wine on a virtual
display, as a user would see it, and prints a timeline of it."""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "wine"))
import repair  # noqa: E402
import winelib  # noqa: E402


def wine_own(text):
    # Wine's own virtual HID devices, present in every prefix.
    return text.startswith("WINEBUS\\") or "VID_845E" in text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--helpers", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()

    # The keypad's second interface (MI_01) is not wanted: Quorvel removes it
    # once it is installed, as in the manual and the sample Quorvel.CFG.
    config = repair.config(remove=repair.INSTALLED)
    print("wine: starting a fresh prefix on a virtual display")
    notes = []
    with winelib.Wine(args.dist, args.helpers, say=lambda text: print("wine: " + text, flush=True)) as wine:
        print("wine: ready after %.1f s\n" % wine.boot_seconds)
        print("Quorvel.CFG beside Quorvel.exe (the keypad's second interface, MI_01, is not wanted:")
        print("HardwareID 1 removes it once every Installed HardwareID is present):")
        print("".join("    " + line + "\n" for line in config.strip().splitlines()))
        seen = repair.play(wine, args.artifacts, say=lambda text: notes.append((time.time(), text)),
                           config_text=config)

    start = seen["start"]
    timeline = [(t - start, "action", text) for t, text in notes if not text.startswith("devices")]
    for t, what in seen["events"]:
        kind, _, text = what.partition(" ")
        if kind == "dialog" and text.endswith("|"):
            continue  # the moment between creation and the first text
        if kind == "dialog" and text != "closed":
            caption, _, shown = text.partition("|")
            text = '"%s": %s' % (caption, shown)
        timeline.append((t, kind, text))
    timeline.sort(key=lambda entry: entry[0])

    def show(title, devices):
        print(title)
        for text in devices:
            if not wine_own(text):
                print("    " + text)
        print("    (Wine's own virtual HID devices are not shown)")

    show("HID devices before the repair:", seen["before"])
    print("\nWhat a user sees (seconds after Quorvel.exe started; titles are the status line):")
    for t, kind, text in timeline:
        if t >= 0:
            print("  %6.2f  %-7s %s" % (t, kind, text))
    print()
    show("HID devices after the repair:", seen["after"])
    shots = [path for path in seen["screenshots"] if path]
    for path in shots:
        print("Screenshot of the dialog: %s" % os.path.relpath(path))
    print("'Quorvel.exe Close' ended with %s; the running instance ended with exit code %s."
          % (seen["close_code"], seen["exit_code"]))
    ok = seen["waiting"] and seen["done"] and seen["closed"] and seen["exit_code"] == 18 and len(shots) == 2
    print("The repair %s." % ("went through" if ok else "did NOT go through"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
