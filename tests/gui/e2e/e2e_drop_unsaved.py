#!/usr/bin/env python3
"""A drop that cannot be saved is refused, and nothing of it comes back.

The whole program runs beside a simulated device with its FTP server, as in
e2e_drop.py (same arguments, same settings), with its settings folder
~/.KTB on a small tmpfs of its own. Once the program is up, that tmpfs is
filled to the last page, and the tests' drag source (dnd_probe) drops 12
files on the drop window through XDND:

- the dragging program is told that the drop was not taken, and a window
  ("Drop not taken") says so; the task file names none of the files;
- SIGTERM ends the program through its shut-down; the space is freed, and the
  program started again;
- a new drop is taken and its files arrive on the device; none of the 12 is
  queued (the task file) or on the device, then or after the new files came.

    e2e_drop_unsaved.py <program> <lan.py> <screenshot-dir> <dnd_probe>

Needs root (network namespaces, the mount); exits 77 (skipped) without it.
"""
import errno
import os
import random
import subprocess
import sys
import time

from e2e_drop import MODEL, SOURCE_AT, dated, make_file, served_files, wait_for_arrival, write_settings
from e2e_drop_kill import in_task_file
from harness import (MAIN_TITLE, STARTED, Failure, Probe, arguments, check, end_by_signal, geometry, lan_and_folder,
                     program_starter, ready_devices, run_as_root, screenshot, start_desktop, start_sim, status_is_green,
                     stop, visible_window, wait_for, window_centre, xdo)

DROPPED = 12
REFUSED_TITLE = "Drop not taken"


def answer(display, *titles):
    """Answers (OK) every window of these titles now on the screen. Of two
    shown one within the other's modal run, only the later one takes input
    until it is closed: each is tried in turn until all are gone."""
    for _ in range(10):
        shown = [wid for wid in (visible_window(display, t) for t in titles) if wid]
        if not shown:
            return
        for wid in shown:
            # Its OK button, at the bottom right of either kind of message box.
            g = geometry(display, wid)
            xdo(display, "windowactivate", "--sync", wid)
            xdo(display, "mousemove", "--window", wid, str(g["WIDTH"] - 50), str(g["HEIGHT"] - 25), "click", "1")
            try:
                wait_for(lambda: wid not in [visible_window(display, t) for t in titles], 3, "the window answered")
            except Failure:
                continue   # it takes no keys yet
    raise Failure("the windows %s could not be answered" % (titles,))


def fill(folder):
    """Fills the file system of folder to its last page: the filler's path."""
    filler = os.path.join(folder, "filler")
    with open(filler, "wb", buffering=0) as fh:
        page = b"x" * 4096
        try:
            while True:
                fh.write(page)
        except OSError as e:
            check(e.errno == errno.ENOSPC, "the settings folder fills up (%s)" % e)
    return filler


def started(start, display, what):
    """The program, started and ready for a drop: its main screen shows the
    device online (so its share list is known), its drop window is up, and
    any warning is answered (the word on where passwords are kept, or, once
    the folder is full, that settings cannot be saved)."""
    program = start(stdout=subprocess.DEVNULL)
    main_wid = wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the main screen, " + what)
    wait_for(lambda: status_is_green(display, main_wid), 30, "the device online, " + what)
    bucket = wait_for(lambda: visible_window(display, "Dorvik"), 15, "the drop window, " + what)
    answer(display, "Warning")
    return program, bucket


def run(cleanup):
    probe = arguments().more[0]   # the drag source
    st, work = lan_and_folder(cleanup, "bramble-e2e-drop-unsaved-")
    home, src, ftp = (os.path.join(work, d) for d in ("home", "source", "ftp"))
    os.makedirs(src)
    sim = start_sim(st["name"], "--print-devices", "--model", MODEL, "--ftp-root", ftp)
    device = ready_devices(sim)[0]
    served = os.path.join(ftp, device["ip"])
    folder = os.path.join(home, ".KTB")
    os.makedirs(folder, mode=0o700)
    res = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,mode=0700", "bramble-ktb", folder],
                         capture_output=True, text=True, timeout=30)
    check(res.returncode == 0, "a small tmpfs for the settings folder (%s)" % res.stderr.strip())
    cleanup.callback(subprocess.run, ["umount", "-l", folder], timeout=30)
    write_settings(home, device["mac"].lower(), device["ip"], device["key"])
    task_file = os.path.join(folder, "DorvikTask.conf")

    rng = random.Random(20261215)
    lost = {}
    for i in range(DROPPED):
        path = os.path.join(src, "unsaved %d.%s" % (i, ("txt", "JPG", "mp4", "bin")[i % 4]))
        make_file(path, rng.randrange(1000, 200000), rng)
        lost[os.path.basename(path)] = path
    kept = [os.path.join(src, n) for n in ("kept a.txt", "kept b.txt")]
    for path in kept:
        make_file(path, rng.randrange(1000, 200000), rng)

    procs = []
    xvfb, display = start_desktop(procs)
    cleanup.callback(stop, xvfb)
    cleanup.callback(lambda: [stop(p) for p in reversed(procs)])
    start = program_starter(display, home, st["program_ns"], procs)
    try:
        program, bucket = started(start, display, "first run")
        filler = fill(folder)
        source = Probe(probe, "source", sorted(lost.values()), display, SOURCE_AT)
        cleanup.callback(source.stop)
        verdict = source.drop_on(window_centre(display, bucket))
        check(verdict in ("none", "cancel"), "a drop that cannot be saved is not taken (%s)" % verdict)
        wait_for(lambda: visible_window(display, REFUSED_TITLE), 30, "a window saying the drop was not taken")
        screenshot(display, "drop-unsaved-refused")
        # With it, maybe, the word on where passwords are kept (no secret store
        # here); the refusal itself is one window (DropWindowTest checks that).
        answer(display, REFUSED_TITLE, "Warning")
        check(not set(lost) & in_task_file(task_file), "the task file names none of the refused files")
        source.stop()
        rc = end_by_signal(program, "with the folder full")
        check(rc == 0, "SIGTERM ends the program through its shut-down (%s)" % rc)

        os.remove(filler)
        program, bucket = started(start, display, "second run, the space freed")
        check(not set(lost) & in_task_file(task_file), "the restart queues none of the refused files")
        source = Probe(probe, "source", kept, display, SOURCE_AT)
        cleanup.callback(source.stop)
        t0 = time.time()
        verdict = source.drop_on(window_centre(display, bucket))
        check(verdict == "copy", "with space freed a drop is taken (%s)" % verdict)
        arrived = wait_for_arrival(served, {p: dated("public", os.path.basename(p), since=t0) for p in kept}, set(),
                                   "the files of the drop taken, whole on the device")
        # Uploads go in queue order: a refused file restored with the queue would have come first.
        on_device = {os.path.basename(p) for p in served_files(served)}
        check(not set(lost) & on_device, "none of the refused files is on the device (%s)"
              % sorted(set(lost) & on_device))
        check(len(arrived) == len(kept), "the files of the drop taken arrive")
        screenshot(display, "drop-unsaved-kept")
        rc = end_by_signal(program, "after the drop taken")
        check(rc == 0, "SIGTERM ends the program through its shut-down (%s)" % rc)
    except Failure:
        screenshot(display, "drop-unsaved-failure")
        raise
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
