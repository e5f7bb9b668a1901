#!/usr/bin/env python3
"""A drop made while a modal window of the program is open is held: the drag
is answered at once, and the drop is taken once that window is answered, never
refused in silence.

The whole program runs beside a simulated device with its FTP server, as in
e2e_drop.py (same arguments, same settings). No secret store is reachable, so
the first drop, which reads the upload login, brings up a "Warning" window
(modal) saying where passwords are kept. While it is open, the tests' drag
source (dnd_probe) drops another file on the drop window through XDND:

- the drop is held (the program logs so): the drag ends at once, as a copy
  although the drag proposed a move (nothing of the drop is taken yet, so the
  file manager must not remove the file), while the warning still waits for
  its answer and nothing of the drop is queued;
- once the warning is answered, the drop is taken and the file arrives on the
  device.

Then the main screen's Dorvik button opens its "Login" window, and another
file is dropped while it is open: held as well, the drag answered at once,
until the login is answered (OK, with the remembered account); then taken, and
the file arrives.

    e2e_drop_modal.py <program> <lan.py> <screenshot-dir> <dnd_probe>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import os
import random
import sys
import time

from e2e_drop import SOURCE_AT, dated, drop_scene, make_file, wait_for_arrival
from harness import (MAIN_TITLE, STARTED, Failure, Probe, arguments, check, end_by_signal, program_starter, run_as_root,
                     screenshot, start_logged, status_is_green, visible_window, wait_for, window_centre, xdo)

# The main screen's Dorvik button (client coordinates, English layout).
DORVIK = (182, 362)


def run(cleanup):
    probe = arguments().more[0]   # the drag source
    st, home, src, served, display, procs = drop_scene(cleanup, "bramble-e2e-drop-modal-")
    rng = random.Random(20261216)
    files = [os.path.join(src, n) for n in ("held a.txt", "held b.txt")]
    for path in files:
        make_file(path, rng.randrange(1000, 90000), rng)
    program, log = start_logged(program_starter(display, home, st["program_ns"], procs))
    try:
        main_wid = wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED,
                            "the remembered device's main screen")
        wait_for(lambda: status_is_green(display, main_wid), 30, "the device online on the main screen")
        bucket = wait_for(lambda: visible_window(display, "Dorvik"), 15, "the drop window")
        # The first drop reads the upload login: no secret store answers, and
        # the warning that says where passwords are kept comes up.
        first = Probe(probe, "source", [files[0]], display, SOURCE_AT)
        cleanup.callback(first.stop)
        verdict = first.drop_on(window_centre(display, bucket))
        check(verdict == "copy", "the first drop is taken (%s)" % verdict)
        warning = wait_for(lambda: visible_window(display, "Warning"), 30, "the warning on where passwords are kept")
        screenshot(display, "drop-modal-01-warning")
        first.stop()
        files = files[1:]

        # As a file manager that proposes a move.
        source = Probe(probe, "source-move", files, display, SOURCE_AT)
        cleanup.callback(source.stop)
        t0, line = time.time(), log.mark()
        mark = source.drag_to(window_centre(display, bucket))
        # Held while the warning waits: the drag is answered at once, as a
        # copy, and nothing of it is queued.
        log.wait_for("A drop waits until the window open over the program is answered.", "the drop to be held",
                     since=line, seconds=20)
        verdict = source.verdict(mark)
        check(verdict == "copy", "the held drag is answered at once, as a copy (%s)" % verdict)
        check(visible_window(display, "Warning"), "the warning is still open")
        check(not log.holding(os.path.basename(files[0]), line), "nothing of the drop is queued before the answer")
        check(os.path.exists(files[0]), "the dropped file stays where it was")
        screenshot(display, "drop-modal-02-held")

        xdo(display, "windowactivate", "--sync", warning, "key", "Return")
        wait_for(lambda: not visible_window(display, "Warning"), 60, "the warning answered")
        arrived = wait_for_arrival(served, {p: dated("public", os.path.basename(p), since=t0) for p in files}, set(),
                                   "the files of the held drop, whole on the device")
        check(len(arrived) == len(files), "every file of the held drop arrives")
        source.stop()

        # The Dorvik button's login window holds a drop as the warning did.
        xdo(display, "mousemove", "--window", main_wid, str(DORVIK[0]), str(DORVIK[1]), "click", "1")
        login = wait_for(lambda: visible_window(display, "Login"), 20, "the Dorvik button's login window")
        during = os.path.join(src, "held during login.txt")
        make_file(during, 5000, rng)
        source = Probe(probe, "source", [during], display, SOURCE_AT)
        cleanup.callback(source.stop)
        t0, line = time.time(), log.mark()
        mark = source.drag_to(window_centre(display, bucket))
        log.wait_for("A drop waits until the window open over the program is answered.",
                     "the drop to be held by the login window", since=line, seconds=20)
        verdict = source.verdict(mark)
        check(verdict == "copy", "the drag held by the login window is answered at once (%s)" % verdict)
        check(visible_window(display, "Login"), "the login window is still open")
        screenshot(display, "drop-modal-03-held-by-login")
        xdo(display, "windowactivate", "--sync", login, "key", "Return")
        wait_for(lambda: not visible_window(display, "Login"), 30, "the login answered")
        wait_for_arrival(served, {during: dated("public", os.path.basename(during), since=t0)}, set(arrived),
                         "the file dropped during the login, whole on the device")
        rc = end_by_signal(program, "after the held drop")
        check(rc == 0, "SIGTERM ends the program through its shut-down (%s)" % rc)
    except Failure:
        screenshot(display, "drop-modal-failure")
        raise
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
