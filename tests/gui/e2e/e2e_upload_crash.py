#!/usr/bin/env python3
"""The upload queue survives a crash of the whole program.

The program runs in the program namespace of a test LAN, on its own virtual
display with a temporary HOME. It starts with a task file of 2 000 queued
uploads (as a run that ended with them unfinished leaves it) and uploads them
to the FTP server (pyftpdlib) of a simulated device on the LAN, which answers
the program's search, so that its uploads may go there. In the middle it is killed with SIGKILL,
then started again. Checked by the files on the server and the task file:

- every job that was not finished when the program died is back in the task
  file the second start restores;
- no file that was complete on the server is written again (its modification
  time stays), so nothing finished is uploaded twice over a good copy;
- in the end every remote file is byte-identical to its source, and the task
  file holds no job.

    e2e_upload_crash.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import collections
import os
import random
import signal
import subprocess
import sys

from harness import (check, end_by_signal, lan_and_folder, launch, open_connections, program_env, run_as_root,
                     same_bytes, saved_destinations, screenshot, start_xvfb, stop, upload_device, wait_for,
                     write_task_file)

COUNT = 2000
BIG = 16 * 1024 * 1024
FOLDERS = ["public/2026-12-12/trip", "photo/2026-12-12", "music/Some Band/First Album"]
DEVICE, MAC = "192.0.2.10", "02:b7:00:00:00:51"


def make_sources(root):
    """COUNT files of mixed sizes (mostly small, a few of 16 MiB, some empty),
    each with its own content; returns [(local path, remote path)]."""
    rng = random.Random(20261212)
    jobs = []
    for i in range(COUNT):
        folder = FOLDERS[i % len(FOLDERS)]
        local_dir = os.path.join(root, folder)
        os.makedirs(local_dir, exist_ok=True)
        name = "file %04d.bin" % i
        path = os.path.join(local_dir, name)
        if i % 97 == 5:
            size = 0
        elif i % 333 == 100:
            size = BIG + rng.randrange(4096)
        else:
            size = rng.randrange(1, 48 * 1024)
        with open(path, "wb") as fh:
            fh.write(rng.randbytes(size))
        jobs.append((path, folder + "/" + name))
    return jobs


Queue = collections.namedtuple("Queue", "ns served remote local task_file display env")


def queue_of_uploads(cleanup, prefix):
    """The queue of make_sources saved in a task file for a simulated device at
    DEVICE (it answers the program's search, so its uploads may go there) whose
    FTP server receives at 4 MB/s (a big file is under way for about four
    seconds), and a display and environment for the program."""
    st, work = lan_and_folder(cleanup, prefix)
    home, source, served = (os.path.join(work, d) for d in ("home", "source", "served"))
    for d in (home, source, served):
        os.makedirs(d)
    jobs = make_sources(source)
    served = upload_device(st["name"], work, served, DEVICE, MAC, 4 * 1000 * 1000)
    task_file = write_task_file(home, jobs, DEVICE, MAC, 21)
    xvfb, display = start_xvfb()
    cleanup.callback(stop, xvfb)
    return Queue(st["program_ns"], served, {dest: os.path.join(served, dest) for _, dest in jobs},
                 {dest: path for path, dest in jobs}, task_file, display,
                 program_env(display, home, fast_ticks=False))


def run(cleanup):
    ns, _, remote, local, task_file, display, env = queue_of_uploads(cleanup, "bramble-e2e-upload-")

    def start():
        return launch(ns, env, lambda p: cleanup.callback(stop, p), stdout=subprocess.DEVNULL)

    confirmed = {}   # remote path -> (mtime, size) when last found identical

    def complete():
        done = []
        for d in remote:
            try:
                st = os.stat(remote[d])
            except OSError:
                continue
            key = (st.st_mtime_ns, st.st_size)
            if confirmed.get(d) == key or (st.st_size == os.path.getsize(local[d]) and same_bytes(local[d], remote[d])):
                confirmed[d] = key
                done.append(d)
        return done

    def partial(margin=0):
        """Remote files that hold less than their source, by more than `margin`."""
        out = []
        for d in remote:
            try:
                size = os.path.getsize(remote[d])
            except OSError:
                continue
            if 0 < size < os.path.getsize(local[d]) - margin:
                out.append(d)
        return out

    # First run: killed once a third of the files are there, while a big file
    # is under way with more of it still on the program's side than the
    # sockets' buffers hold.
    first = start()
    wait_for(lambda: len(complete()) >= COUNT // 3, 300, "a third of the files on the server")
    wait_for(lambda: partial(BIG // 2), 120, "a big file under way")
    first.send_signal(signal.SIGKILL)
    first.wait()
    # What the killed program's sockets still held reaches the server, which
    # then ends those connections too: the files stay as they are from then on.
    wait_for(lambda: not open_connections(ns), 60, "the killed program's connections to end on both sides")
    good = {d: os.stat(remote[d]).st_mtime_ns for d in complete()}
    unfinished = set(remote) - set(good)
    check(0 < len(unfinished) < COUNT, "the kill came in the middle (%d of %d complete)" % (len(good), COUNT))
    cut = partial()
    check(cut, "a transfer was cut off by the kill (%s)" % cut[:1])

    saved = set(saved_destinations(task_file))
    missing = unfinished - saved
    check(not missing, "every unfinished job is in the task file after the crash (missing %s)" % sorted(missing)[:5])
    print("complete files whose jobs the task file still names:", len(saved & set(good)), flush=True)

    # Second run: restores, finishes, and leaves the complete files alone.
    second = start()
    wait_for(lambda: len(complete()) == COUNT, 600, "every file complete on the server")
    screenshot(display, "upload-crash-second-run")
    rewritten = [d for d, mtime in good.items() if os.stat(remote[d]).st_mtime_ns != mtime]
    check(not rewritten, "no complete file was uploaded again (%d were: %s)" % (len(rewritten), rewritten[:5]))
    check(all(same_bytes(local[d], remote[d]) for d in remote), "every remote file is byte-identical to its source")
    wait_for(lambda: not saved_destinations(task_file), 30, "the task file to hold no job")
    check(end_by_signal(second, "the second run") == 0, "the second run ends through its shut-down")
    check(not saved_destinations(task_file), "the task file holds no job after the shut-down")
    mode = os.stat(task_file).st_mode & 0o777
    check(mode == 0o600, "the task file is the user's alone (%o)" % mode)
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
