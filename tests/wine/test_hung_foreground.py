"""A hung program in the foreground does not hold up the real Quorvel.exe
under Wine.

While the dialog waits, another program's window takes the foreground and
then stops answering messages (wintool hang).  The installed form appears
during the hang: the dialog still shows the completion text at the next
installed poll, closes after its delay, and 'Quorvel.exe Close', given
while the other program still hangs, ends the instance at once."""
import os
import time

import repair
import winelib
from winelib import DIALOG_CAPTION, MAIN_CLASS

HANG_MS = 30000
REMOVE_INTERVAL_MS = 1000
CLOSE_DELAY_MS = 3000
# Without a window manager winex11 may wait up to 2 s when a window is
# destroyed; the rest is Wine's start of the closing process.
PROMPT_SECONDS = 5.0

CONFIG = repair.config(REMOVE_INTERVAL_MS, CLOSE_DELAY_MS)


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine hung foreground")
    with winelib.Wine(args.dist, args.helpers) as wine:
        watcher, program = repair.start_waiting(wine, t, CONFIG)

        hung = wine.start(os.path.join(wine.helpers, "wintool.exe"), "hang", str(HANG_MS))
        line = hung.stdout.readline().strip()
        hang_began = time.time()
        t.equal(line, "hanging foreground=1", "another program takes the foreground and hangs")

        # The installed form appears during the hang: the next installed
        # poll removes the installing form and puts up the completion text.
        began = time.time()
        wine.helper("devtool.exe", "create", "HID", *repair.INSTALLED)
        done_text = "dialog %s|%s" % (DIALOG_CAPTION, repair.INSTALLED_TEXT)
        done = watcher.wait(lambda what: what == done_text, 8, since=began)
        closed = watcher.wait(lambda what: what == "dialog closed", 6 + CLOSE_DELAY_MS / 1000.0, since=began)
        t.check(done is not None, "the completion text is shown during the hang",
                "(nothing within 8 s)")
        if done:
            print("     completion text %.2f s after the installed form appeared" % (done[0] - began))
        t.check(closed is not None and done is not None and 2.4 <= closed[0] - done[0] <= 6.0,
                "the dialog closes about %d ms after the completion" % CLOSE_DELAY_MS,
                "(done %r, closed %r)" % (done and done[0] - began, closed and closed[0] - began))

        still_hung = hung.poll() is None
        close_sent = time.time()
        close_code, exit_code = wine.close_running(program, timeout=120)
        ended = time.time()
        took = ended - close_sent
        t.check(still_hung, "the other program still hangs when 'Close' is given")
        t.check(ended - hang_began < HANG_MS / 1000.0, "the instance ends before the other program answers again",
                "(%.1f s into a hang of %.0f s)" % (ended - hang_began, HANG_MS / 1000.0))
        print("     'Close' given %.1f s into the hang; the instance ended %.2f s later" %
              (close_sent - hang_began, took))
        t.equal(close_code, 0, "'Quorvel.exe Close' ends with 0")
        t.equal(exit_code, 18, "the running instance ends with 18")
        t.check(took <= PROMPT_SECONDS, "the instance ends within %.0f s of 'Close'" % PROMPT_SECONDS,
                "(after %.2f s)" % took)
        t.equal(wine.device_texts("HID").count(",".join(repair.INSTALLING)), 0, "the installing form was removed")
        hung.kill()
        watcher.finish(5)
    t.finish()


if __name__ == "__main__":
    main()
