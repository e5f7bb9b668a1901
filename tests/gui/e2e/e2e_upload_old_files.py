#!/usr/bin/env python3
"""A device that holds older files of the same names gets each job's own bytes.

A user drops a folder again after editing it, or a camera reuses its names: the
device already holds files of the queued files' names, with other bytes, some
smaller than the new ones, some of the same size, some larger. The program
starts with that queue (a task file of waiting jobs, a big file first), is
killed with SIGKILL during the big file's transfer while the others still wait,
and is started again. The device answers the program's search, so its uploads
may go there. Checked once the task file holds no job: every file on the device
holds exactly its local file's bytes (none kept its old bytes as complete, none
continued onto an old head), and the big file, whose own transfer was cut off,
was continued where it stood rather than sent again from its first byte.

    e2e_upload_old_files.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import json
import os
import random
import signal
import subprocess
import sys

from harness import (check, lan_and_folder, launch, program_env, run_as_root, same_bytes, saved_destinations,
                     screenshot, start_xvfb, stop, upload_device, wait_for, write_task_file)

DEVICE, MAC = "192.0.2.10", "02:b7:00:00:00:52"
BIG = 24 * 1024 * 1024   # at the device's 4 MB/s, six seconds under way
WAITING = 36             # the files that wait behind it, each with an older copy on the device
FOLDER = "public/2026-12-14"


def make_files(source, remote_folder, rng):
    """The local files (the big one first) and the device's older copies of the
    waiting ones: smaller, the same size and larger, in turn, with other bytes.
    Returns [(local path, destination)]."""
    os.makedirs(os.path.join(source, FOLDER))
    os.makedirs(remote_folder)
    jobs = []
    for i in range(WAITING + 1):
        name = "clip %02d.bin" % i
        size = BIG if i == 0 else rng.randrange(8 * 1024, 200 * 1024)
        local = os.path.join(source, FOLDER, name)
        with open(local, "wb") as fh:
            fh.write(rng.randbytes(size))
        if i > 0:
            old_size = (size // 2, size, size * 2)[i % 3]
            with open(os.path.join(remote_folder, name), "wb") as fh:
                fh.write(rng.randbytes(old_size))
        jobs.append((local, FOLDER + "/" + name))
    return jobs


def transfers(ftp_log, name):
    """The STOR commands of name the device received, each with the REST before it ("" when none)."""
    out, rest = [], ""
    with open(ftp_log, encoding="utf-8") as fh:
        for line in fh:
            entry = json.loads(line)
            cmd = entry.get("cmd")
            if cmd == "REST":
                rest = entry.get("arg", "")
            elif cmd == "STOR":
                if entry.get("arg") == name:
                    out.append(rest)
                rest = ""
            elif cmd == "RETR":
                rest = ""   # a read-back's
    return out


def run(cleanup):
    st, work = lan_and_folder(cleanup, "bramble-e2e-old-files-")
    home, source, served = (os.path.join(work, d) for d in ("home", "source", "served"))
    os.makedirs(home)
    ftp_log = os.path.join(work, "ftp.jsonl")
    device_folder = os.path.join(served, DEVICE)
    jobs = make_files(source, os.path.join(device_folder, FOLDER), random.Random(20261214))
    upload_device(st["name"], work, served, DEVICE, MAC, 4 * 1000 * 1000, ftp_log=ftp_log)
    task_file = write_task_file(home, jobs, DEVICE, MAC, 21)
    xvfb, display = start_xvfb()
    cleanup.callback(stop, xvfb)
    env = program_env(display, home, fast_ticks=False)
    remote = {dest: os.path.join(device_folder, dest) for _, dest in jobs}
    local = {dest: path for path, dest in jobs}
    big = jobs[0][1]

    def start():
        return launch(st["program_ns"], env, lambda p: cleanup.callback(stop, p), stdout=subprocess.DEVNULL)

    def big_on_device():
        try:
            return os.path.getsize(remote[big])
        except OSError:
            return 0

    # Killed during the big file's transfer, the others still waiting.
    first = start()
    wait_for(lambda: big_on_device() > 2 * 1024 * 1024, 120, "the big file under way on the device")
    first.send_signal(signal.SIGKILL)
    first.wait()
    cut_at = big_on_device()
    check(0 < cut_at < BIG, "the kill came during the big file's transfer (%d of %d bytes)" % (cut_at, BIG))
    check(len(transfers(ftp_log, os.path.basename(big))) == 1 and
          all(transfers(ftp_log, os.path.basename(d)) == [] for _, d in jobs[1:]),
          "no file but the big one was sent before the kill")

    second = start()
    wait_for(lambda: not saved_destinations(task_file), 300, "the task file to hold no job")
    screenshot(display, "upload-old-files-second-run")
    wrong = sorted(d for d in remote if not same_bytes(local[d], remote[d]))
    check(not wrong, "every file on the device holds its local bytes (%d do not: %s)" % (len(wrong), wrong[:5]))
    big_sends = transfers(ftp_log, os.path.basename(big))
    check(len(big_sends) == 2 and big_sends[1] not in ("", "0"),
          "the big file's own transfer was continued where it stood (%s)" % big_sends)
    second.send_signal(signal.SIGTERM)
    check(second.wait(timeout=60) == 0, "the second run ends through its shut-down")
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
