"""The real Quorvel.exe under Wine: the single-instance rule, the command
words and the exit codes."""
import winelib
from winelib import MAIN_CLASS


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine shell")
    with winelib.Wine(args.dist, args.helpers) as wine:
        # Without a configuration file: hidden window, nothing to repair.
        first = wine.start("Quorvel.exe")
        t.check(wine.wait_window(MAIN_CLASS, 60), "a start stays running with its window class")
        t.equal(wine.tool("visible", MAIN_CLASS), (0, "0"), "the main window is hidden")
        t.equal(wine.tool("title", MAIN_CLASS), (0, "Quorvel Application"), "the main window's title")

        code, _ = wine.run("Quorvel.exe", timeout=30)
        t.equal(code, 0, "a second start ends at once with 0")
        t.check(first.poll() is None, "the first instance goes on after a second start")

        code, _ = wine.run("Quorvel.exe", "Close", "now", timeout=30)
        t.equal(code, 0, "a start with 'Close now' ends with 0")
        t.check(first.poll() is None, "'Close now' closes nothing")

        for word in ["Close", "destroy", "CLOSE"]:
            if first is None:
                first = wine.start("Quorvel.exe")
                wine.wait_window(MAIN_CLASS, 60)
            code, _ = wine.run("Quorvel.exe", word, timeout=30)
            t.equal(code, 0, "a start with %r ends with 0" % word)
            try:
                first.wait(timeout=30)
            except Exception:
                pass
            t.equal(first.returncode, 18, "the running instance ends with 18 after %r" % word)
            first = None

        code, _ = wine.run("Quorvel.exe", "Close", timeout=30)
        t.equal(code, 0, "'Close' with no instance running ends with 0")
        t.equal(wine.tool("wait", MAIN_CLASS, "500")[0], 1, "and starts no instance")

        # Quorvel.CFG beside the executable: the window is shown, with its
        # title until the status line replaces it.
        wine.write_config("[System]\nShow Window=1\nInstalling Device Interval=600000\n")
        shown = wine.start("Quorvel.exe")
        t.check(wine.wait_window(MAIN_CLASS, 60), "a start with \"Show Window\" 1 runs")
        t.equal(wine.tool("visible", MAIN_CLASS), (0, "1"), "its main window is visible")
        t.equal(wine.tool("title", MAIN_CLASS), (0, "Quorvel Application"), "with the title 'Quorvel Application'")
        wine.tool("devchange", "7")
        t.check(winelib.wait_for(lambda: wine.tool("title", MAIN_CLASS) ==
                                 (0, "OnDeviceChange: DBT_DEVNODES_CHANGED"), 20),
                "until the status line replaces it")
        wine.run("Quorvel.exe", "Destroy", timeout=30)
        shown.wait(timeout=30)
        t.equal(shown.returncode, 18, "'Destroy' ends it with 18")
    t.finish()


if __name__ == "__main__":
    main()
