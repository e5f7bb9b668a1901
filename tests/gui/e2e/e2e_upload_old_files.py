#!/usr/bin/env python3
"""A device that holds other files of the same names keeps them; each job's own
bytes go under a free name.

Two cameras number their pictures alike, or a user drops a folder again after
editing it: the device already holds files of the queued files' names, with
other bytes, some smaller than the new ones, some of the same size, some
larger, and a few that are the very same files; a 2 MiB disk image edited in
place (100 KB at 100,000, its size kept) is among the others, and a 2 MiB
container that did not change among the very same. Two more cameras' pictures
of one name, whose name the device holds for a third camera's, come first in
the queue while the device's disk is full (452 to their STOR): each chooses a
free name and fails. The program starts with that queue (a task file of
waiting jobs, the two pictures, then a big file with another file of its name
on the device), is killed with SIGKILL during the big file's transfer while the
others still wait, and is started again. The device answers the program's
search, so its uploads may go there. Checked once the task file holds no job:
every other file on the device is as it was, every job's bytes are under the
first free name of its folder that no other job chose ("clip 01 (2).bin", the
second picture "IMG_0001 (3).JPG"), no job took another name, the very same
files were not sent again, and the big file, whose own transfer was cut off,
was continued under its free name where it stood rather than sent again from
its first byte.

    e2e_upload_old_files.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import json
import os
import random
import signal
import subprocess
import sys

from harness import (check, end_by_signal, lan_and_folder, launch, program_env, run_as_root, same_bytes,
                     saved_destinations, screenshot, start_xvfb, stop, upload_device, wait_for, write_task_file)

DEVICE, MAC = "192.0.2.10", "02:b7:00:00:00:52"
BIG = 24 * 1024 * 1024   # at the device's 4 MB/s, six seconds under way
WAITING = 36             # the files that wait behind it, each with another file of its name on the device
SAME = 4                 # of those, the last ones are the very same files on the device
FOLDER = "public/2026-12-14"
PICTURE = "IMG_0001.JPG"
FULL_DISK = [{"on": ["stor"], "ftp_reply": "452 Insufficient storage space", "count": 2}]


def free_name(name):
    """The name a job takes when another file has its own: "clip 01 (2).bin"."""
    stem, ext = os.path.splitext(name)
    return stem + " (2)" + ext


def make_files(source, remote_folder, rng):
    """The local files (the two pictures, the big one, the others) and the
    device's files of their names: other bytes, smaller, the same size and
    larger in turn, but the last SAME, which are the very same files; the disk
    image edited in place; the container the very same. Returns [(local path,
    destination)], {name: the device's bytes before the run} and the names of
    the very same files."""
    os.makedirs(os.path.join(source, FOLDER))
    os.makedirs(remote_folder)
    jobs, before = [], {}
    # The pictures of cameras B and C, where the device holds camera A's.
    before[PICTURE] = rng.randbytes(30000)
    with open(os.path.join(remote_folder, PICTURE), "wb") as fh:
        fh.write(before[PICTURE])
    for camera in ("B", "C"):
        local = os.path.join(source, camera, PICTURE)
        os.makedirs(os.path.dirname(local))
        with open(local, "wb") as fh:
            fh.write(rng.randbytes(rng.randrange(20000, 40000)))
        jobs.append((local, FOLDER + "/" + PICTURE))
    for i in range(WAITING + 1):
        name = "clip %02d.bin" % i
        size = BIG if i == 0 else rng.randrange(8 * 1024, 200 * 1024)
        local = os.path.join(source, FOLDER, name)
        data = rng.randbytes(size)
        with open(local, "wb") as fh:
            fh.write(data)
        before[name] = data if i > WAITING - SAME else rng.randbytes((size // 2, size, size * 2)[i % 3])
        with open(os.path.join(remote_folder, name), "wb") as fh:
            fh.write(before[name])
        jobs.append((local, FOLDER + "/" + name))
    same = {os.path.basename(d) for _, d in jobs[-SAME:]}
    # Read back in slices, the disk image would be taken for the device's copy.
    for name, edit in (("disk image.img", True), ("container.bin", False)):
        local = os.path.join(source, FOLDER, name)
        data = rng.randbytes(2 * 1024 * 1024)
        with open(local, "wb") as fh:
            fh.write(data)
        if edit:
            data = data[:100000] + bytes(b ^ 0xff for b in data[100000:200000]) + data[200000:]
        else:
            same.add(name)
        before[name] = data
        with open(os.path.join(remote_folder, name), "wb") as fh:
            fh.write(data)
        jobs.append((local, FOLDER + "/" + name))
    return jobs, before, same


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
    remote_folder = os.path.join(device_folder, FOLDER)
    jobs, before, same = make_files(source, remote_folder, random.Random(20261214))
    upload_device(st["name"], work, served, DEVICE, MAC, 4 * 1000 * 1000, ftp_log=ftp_log, faults=FULL_DISK)
    task_file = write_task_file(home, jobs, DEVICE, MAC, 21)
    xvfb, display = start_xvfb()
    cleanup.callback(stop, xvfb)
    env = program_env(display, home, fast_ticks=False)
    # Where each job's bytes go: the very same files stay where they are,
    # every other job takes the free name; of the pictures, camera B's the
    # first free name, camera C's the next, which no other job chose.
    went = {local: os.path.join(remote_folder, os.path.basename(dest) if os.path.basename(dest) in same
                                else free_name(os.path.basename(dest))) for local, dest in jobs[2:]}
    went[jobs[0][0]] = os.path.join(remote_folder, "IMG_0001 (2).JPG")
    went[jobs[1][0]] = os.path.join(remote_folder, "IMG_0001 (3).JPG")
    big = jobs[2][0]
    big_name = os.path.basename(went[big])

    def start():
        return launch(st["program_ns"], env, lambda p: cleanup.callback(stop, p), stdout=subprocess.DEVNULL)

    def big_on_device():
        try:
            return os.path.getsize(went[big])
        except OSError:
            return 0

    # Killed during the big file's transfer, the others still waiting.
    first = start()
    wait_for(lambda: big_on_device() > 2 * 1024 * 1024, 120, "the big file under way on the device")
    first.send_signal(signal.SIGKILL)
    first.wait()
    cut_at = big_on_device()
    check(0 < cut_at < BIG, "the kill came during the big file's transfer (%d of %d bytes)" % (cut_at, BIG))
    pictures = [os.path.basename(went[local]) for local, _ in jobs[:2]]
    check(all(transfers(ftp_log, name) == [""] for name in pictures),
          "the pictures' STORs, refused, went to two names, one each (%s)"
          % [transfers(ftp_log, name) for name in pictures])
    check(len(transfers(ftp_log, big_name)) == 1 and
          all(transfers(ftp_log, os.path.basename(w)) == [] for d, w in went.items() if d != big and
              os.path.basename(w) not in pictures),
          "no file but the big one was sent before the kill")

    second = start()
    wait_for(lambda: not saved_destinations(task_file), 300, "the task file to hold no job")
    screenshot(display, "upload-old-files-second-run")
    wrong = sorted(w for l, w in went.items() if not same_bytes(l, w))
    check(not wrong, "every job's bytes are under its free name (%d are not: %s)" % (len(wrong), wrong[:5]))
    changed = []
    for name, data in before.items():
        with open(os.path.join(remote_folder, name), "rb") as fh:
            if fh.read() != data:
                changed.append(name)
    check(not changed, "every other file of the names is as it was (%d are not: %s)" % (len(changed), changed[:5]))
    other = sorted(set(os.listdir(remote_folder)) - set(before) - {os.path.basename(w) for w in went.values()})
    check(not other, "no job took another name (%s)" % other)
    check(all(transfers(ftp_log, name) == [] for name in same), "the very same files were not sent again")
    big_sends = transfers(ftp_log, big_name)
    check(len(big_sends) == 2 and big_sends[1] not in ("", "0"),
          "the big file's own transfer was continued where it stood, under its free name (%s)" % big_sends)
    check(end_by_signal(second, "the second run") == 0, "the second run ends through its shut-down")
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
