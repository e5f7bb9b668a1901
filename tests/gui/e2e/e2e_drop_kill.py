#!/usr/bin/env python3
"""A drop the drop window took survives a kill of the program right after it.

The whole program runs beside a simulated device with its FTP server, as in
e2e_drop.py (same arguments, same settings), and the tests' drag source
(dnd_probe) drags new files onto its drop window through XDND. As soon as the
source has the program's answer (the drop taken), or 150 ms later, the
program is killed with SIGKILL; each of these rounds is run three times, the
program started again for each. After every kill each file of that drop must
be in the task file (~/.KTB/DorvikTask.conf) or whole on the device: what the
program answered it took, it keeps.

    e2e_drop_kill.py <program> <lan.py> <screenshot-dir> <dnd_probe>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import os
import random
import signal
import subprocess
import sys
import time

from e2e_drop import SOURCE_AT, drop_scene, make_file
from harness import (MAIN_TITLE, STARTED, Failure, Probe, arguments, check, program_starter, run_as_root,
                     saved_destinations, screenshot, status_is_green, visible_window, wait_for, window_centre, xdo)

# When the kill comes after the source has the answer: at once, and 150 ms later.
KILL_AFTER = (0.0, 0.15)
REPEATS = 3
FILES_PER_DROP = 4


def on_device(served, name, size):
    """True when a file of that name and size stands anywhere below served."""
    for folder, _, names in os.walk(served):
        if name in names and os.path.getsize(os.path.join(folder, name)) == size:
            return True
    return False


def in_task_file(task_file):
    """The file names of the jobs the task file holds."""
    if not os.path.exists(task_file):
        return set()
    return {os.path.basename(d) for d in saved_destinations(task_file)}


def answer_when_taken(source, mark):
    """Polls the source closely (not at wait_for's pace) until the drag begun
    at mark has ended: its result."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        result = source.result(mark)
        if result:
            return result
        time.sleep(0.002)
    xdo(source.display, "key", "Escape")   # leaves a drag that hangs
    raise Failure("timed out waiting for the end of the drop")


def run(cleanup):
    probe = arguments().more[0]   # the drag source
    st, home, src, served, display, procs = drop_scene(cleanup, "bramble-e2e-drop-kill-")
    task_file = os.path.join(home, ".KTB", "DorvikTask.conf")
    start = program_starter(display, home, st["program_ns"], procs)
    rng = random.Random(20261215)
    lost = []
    try:
        for n, delay in enumerate([d for d in KILL_AFTER for _ in range(REPEATS)]):
            what = "round %d (killed %d ms after the answer)" % (n + 1, delay * 1000)
            program = start(stdout=subprocess.DEVNULL)
            main_wid = wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the main screen, " + what)
            wait_for(lambda: status_is_green(display, main_wid), 30, "the device online, " + what)
            bucket = wait_for(lambda: visible_window(display, "Dorvik"), 15, "the drop window, " + what)
            warning = visible_window(display, "Warning")
            if warning:   # the word on where passwords are kept, answered so that it covers no drop
                xdo(display, "windowactivate", "--sync", warning, "key", "Return")
                wait_for(lambda: not visible_window(display, "Warning"), 60, "the warning answered")
            files = {}
            for i in range(FILES_PER_DROP):
                path = os.path.join(src, "kill %d-%d.%s" % (n, i, ("txt", "JPG", "mp4", "bin")[i % 4]))
                make_file(path, rng.randrange(1000, 400000), rng)
                files[os.path.basename(path)] = os.path.getsize(path)
            source = Probe(probe, "source", [os.path.join(src, f) for f in files], display, SOURCE_AT)
            cleanup.callback(source.stop)
            mark = source.drag_to(window_centre(display, bucket))
            verdict = answer_when_taken(source, mark)
            if delay:
                time.sleep(delay)   # the moment of the kill, not a wait for something
            program.send_signal(signal.SIGKILL)
            program.wait()
            check(verdict == "copy", "the drop window takes the files, %s (%s)" % (what, verdict))
            saved = in_task_file(task_file)
            missing = [f for f, size in files.items() if f not in saved and not on_device(served, f, size)]
            print("%s: %d of %d in the task file, %d missing" % (what, len(set(files) & saved), len(files),
                                                                 len(missing)), flush=True)
            lost += missing
            source.stop()
        check(not lost, "every file of a drop the program took is kept through the kill (lost: %s)" % lost)
    except Failure:
        screenshot(display, "drop-kill-failure")
        raise
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
