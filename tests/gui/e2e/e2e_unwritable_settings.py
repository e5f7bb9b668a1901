#!/usr/bin/env python3
"""A settings folder that cannot be written, met by the whole program.

The program runs in the program namespace of a test LAN, on its own virtual
display with a temporary HOME whose ".KTB" holds a task file of queued
uploads in the older form (no ids), and in a mount namespace of its own in
which that folder is read-only. Checked:

- the user is told, in a window ("Warning"), once;
- nothing is sent while the start of a transfer cannot be recorded, and the
  task file stays as it was;
- once the folder is writable again (remounted inside the program's mount
  namespace), the uploads go on by themselves: every file arrives once and
  whole, the task file ends empty, and nothing more is said;
- SIGTERM ends the program through its shut-down with the window open.

    e2e_unwritable_settings.py <program> <lan.py> <screenshot-dir>

Needs root (network and mount namespaces); exits 77 (skipped) without it.
"""
import os
import random
import subprocess
import sys

from harness import (STARTED, check, end_by_signal, lan_and_folder, launch, program_env, run_as_root, same_bytes,
                     saved_destinations, screenshot, start_xvfb, stop, upload_device, wait_for, write_task_file, xdo)

COUNT = 5


def warnings(display):
    return xdo(display, "search", "--onlyvisible", "--name", "^Warning$").split()


def run(cleanup):
    st, work = lan_and_folder(cleanup, "bramble-e2e-unwritable-")
    ns = st["program_ns"]
    home, source, served = (os.path.join(work, d) for d in ("home", "source", "served"))
    for d in (home, source, served):
        os.makedirs(d)
    # The queue's device answers the program's search, so its uploads may go there.
    served = upload_device(st["name"], work, served, "192.0.2.10", "02:b7:00:00:00:52")
    rng = random.Random(20261213)
    jobs = []
    for i in range(COUNT):
        path = os.path.join(source, "file %d.bin" % i)
        with open(path, "wb") as fh:
            fh.write(rng.randbytes(20000 + i))
        jobs.append((path, "public/kept/file %d.bin" % i))
    remote = {dest: os.path.join(served, dest) for _, dest in jobs}

    task_file = write_task_file(home, jobs, "192.0.2.10", "02:b7:00:00:00:52", 21)
    folder = os.path.dirname(task_file)
    with open(task_file, "rb") as fh:
        before = fh.read()

    xvfb, display = start_xvfb()
    cleanup.callback(stop, xvfb)
    env = program_env(display, home, fast_ticks=False)
    # ip netns exec, unshare and sh each replace themselves: the process is the program's.
    log_path = os.path.join(home, "program.log")
    log = open(log_path, "w")
    cleanup.callback(log.close)
    program = launch(ns, env, lambda p: cleanup.callback(stop, p), stdout=subprocess.DEVNULL, stderr=log,
                     wrap=["unshare", "--mount", "--propagation", "private", "sh", "-c",
                           'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$1"', folder])

    wait_for(lambda: warnings(display), STARTED, "a window saying that nothing can be saved")
    # The upload worker holds before its first transfer, after its own failed save.
    wait_for(lambda: "Uploads wait:" in open(log_path, errors="replace").read(), 60, "the uploads to hold")
    screenshot(display, "unwritable-settings-told")
    check(len(warnings(display)) == 1, "the user is told once (%d windows)" % len(warnings(display)))
    sent = [d for d in remote if os.path.exists(remote[d])]
    check(not sent, "nothing is sent while its start cannot be recorded (%s)" % sent[:3])
    with open(task_file, "rb") as fh:
        check(fh.read() == before, "the task file stays as it was")

    res = subprocess.run(["nsenter", "-t", str(program.pid), "-m", "mount", "-o", "remount,bind,rw", folder],
                         capture_output=True, text=True, timeout=30)
    check(res.returncode == 0, "the folder is writable again (%s)" % res.stderr.strip())
    local = {dest: path for path, dest in jobs}
    wait_for(lambda: all(same_bytes(local[d], remote[d]) for d in remote), 60,
             "every file on the server, whole, without being asked")
    wait_for(lambda: not saved_destinations(task_file), 30, "the task file to hold no job")
    check(len(warnings(display)) == 1, "nothing more is said")

    check(end_by_signal(program, "the end") == 0, "SIGTERM ends the program through its shut-down")
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
