#!/usr/bin/env python3
"""A second start while a copy runs, whatever stands where the usual lock should be.

The whole program beside a simulated device, as in e2e_startup.py (same
arguments, same helpers). The first copy runs its whole start-up (settings
opened, windows shown) before the second start; the second start must say
that a copy runs and show nothing of its own, for each form of unusable
lock file in the home folder (a link to a file, a dangling link, a folder, a
FIFO, a file of another user), when the usual lock file is removed while
the first copy runs, and when both lock files are removed, or the settings
folder that holds one is moved away, while the first copy runs: the first
copy takes them again by itself, before the second start.

    e2e_second_start.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import os
import subprocess
import sys
import time

from harness import (LOCK, MAIN_TITLE, MODEL, STARTED, TITLE, check, end_by_signal, program_windows, run_script,
                     wait_end, wait_for, xdo)


def window_names(display, pid):
    return {xdo(display, "getwindowname", wid) for wid in program_windows(display, pid)}


def run(r):
    display, home = r.display, r.home
    r.sim("--print-devices", "--model", MODEL)
    usual = os.path.join(home, LOCK)
    target = os.path.join(home, "target")

    def write_target():
        with open(target, "w") as fh:
            fh.write("999999\0")
        os.chmod(target, 0o644)

    def file_of_another_user():
        write_target()
        os.rename(target, usual)
        os.chown(usual, 65534, 65534)

    forms = [
        ("a link to a file", lambda: (write_target(), os.symlink(target, usual))),
        ("a dangling link", lambda: os.symlink(target, usual)),
        ("a folder", lambda: os.mkdir(usual, 0o700)),
        ("a FIFO", lambda: os.mkfifo(usual, 0o600)),
        ("a file of another user", file_of_another_user),
        ("the lock file removed while the first copy runs", None),
        ("both lock files removed while the first copy runs", None),
        ("the settings folder moved away while the first copy runs", None),
    ]
    private = os.path.join(home, ".KTB", "instance.lock")
    for what, make in forms:
        if make:
            make()
        first = r.start()
        wait_for(lambda: {TITLE, MAIN_TITLE} & window_names(display, first.pid), 30,
                 "%s: the first copy's window" % what)
        if make is None:
            check(os.path.isfile(usual), "%s: the first copy made the usual lock file" % what)
            os.unlink(usual)
            if what.startswith("both"):
                os.unlink(private)
            elif what.startswith("the settings folder"):
                os.rename(os.path.join(home, ".KTB"), os.path.join(home, ".KTB.moved"))
            if not what.startswith("the lock file"):
                wait_for(lambda: os.path.isfile(usual) and os.path.isfile(private), 30,
                         "%s: the first copy takes its locks again" % what)
        second = r.start()
        seen = wait_for(lambda: window_names(display, second.pid) or second.poll() is not None, STARTED,
                        "%s: the second start's word or window" % what)
        check(seen is not True and seen == {"Caution!"},
              "%s: the second start only says that a copy runs (shows %s)" % (what, seen))
        xdo(display, "windowactivate", "--sync", program_windows(display, second.pid).pop())
        xdo(display, "key", "Return")
        wait_end(second, "%s: the second start, the caution answered" % what, time.monotonic())
        check(first.poll() is None, "%s: the first copy runs on" % what)
        rc = end_by_signal(first, what)
        check(rc == 0, "%s: the first copy ends with status 0 (%s)" % (what, rc))
        if make and what != "a file of another user":
            check(os.path.lexists(usual), "%s: what stood in the lock's place is left there" % what)
        subprocess.run(["rm", "-rf", usual, target, os.path.join(home, ".KTB.moved")], check=True)


if __name__ == "__main__":
    sys.exit(run_script(run, "second-start-failure"))
