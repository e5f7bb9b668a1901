#!/usr/bin/env python3
"""Files the device took where its server will not tell their sizes are not
called missing, and are not sent again at the next start.

The device's FTP server lists SIZE in its FEAT list, but the folder the
uploads go to may be written and not read: SIZE answers 550 there, and so does
the listing in one case. The program starts with a queue of two files (a task
file of waiting jobs); the device answers the program's search, so its uploads
may go there. Checked once the task file holds no job (before the mend both
stayed, ended "Missing on the device", and the next start sent them again):
each file arrived whole, once, and the queue that the program's shut-down
saves holds nothing to send again.

    e2e_upload_unsized.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import json
import os
import random
import subprocess
import sys

from harness import (check, end_by_signal, lan_and_folder, launch, program_env, run_as_root, same_bytes,
                     saved_destinations, screenshot, start_xvfb, stop, upload_device, wait_for, write_task_file)

DEVICE, MAC = "192.0.2.10", "02:b7:00:00:00:53"
FOLDER = "public/drop"
CASES = [
    ("listed", [{"on": ["size"], "ftp_reply": "550 Not allowed in an upload-only folder"}]),
    ("not listed", [{"on": ["size"], "ftp_reply": "550 Not allowed in an upload-only folder"},
                    {"on": ["nlst"], "ftp_reply": "550 Not allowed in an upload-only folder"}]),
]


def stors(ftp_log):
    """The STOR commands the device received, by name."""
    out = []
    with open(ftp_log, encoding="utf-8") as fh:
        for line in fh:
            entry = json.loads(line)
            if entry.get("cmd") == "STOR":
                out.append(entry.get("arg", ""))
    return out


def run_case(cleanup, tag, faults):
    st, work = lan_and_folder(cleanup, "bramble-e2e-unsized-%s-" % tag.replace(" ", "-"))
    home, source, served = (os.path.join(work, d) for d in ("home", "source", "served"))
    os.makedirs(home)
    os.makedirs(os.path.join(source, FOLDER))
    ftp_log = os.path.join(work, "ftp.jsonl")
    rng = random.Random(20261215)
    jobs = []
    for name, size in (("a.bin", 150 * 1024), ("b.bin", 300 * 1024)):
        local = os.path.join(source, FOLDER, name)
        with open(local, "wb") as fh:
            fh.write(rng.randbytes(size))
        jobs.append((local, FOLDER + "/" + name))
    device_folder = upload_device(st["name"], work, served, DEVICE, MAC, ftp_log=ftp_log, faults=faults)
    os.makedirs(os.path.join(device_folder, FOLDER), exist_ok=True)
    task_file = write_task_file(home, jobs, DEVICE, MAC, 21)
    xvfb, display = start_xvfb()
    cleanup.callback(stop, xvfb)
    env = program_env(display, home, fast_ticks=False)

    def start():
        return launch(st["program_ns"], env, lambda p: cleanup.callback(stop, p), stdout=subprocess.DEVNULL)

    first = start()
    wait_for(lambda: not saved_destinations(task_file), 120, "the task file to hold no job (%s)" % tag)
    screenshot(display, "upload-unsized-%s" % tag.replace(" ", "-"))
    for local, dest in jobs:
        check(same_bytes(local, os.path.join(device_folder, dest)), "%s arrived whole (%s)" % (dest, tag))
    check(sorted(stors(ftp_log)) == ["a.bin", "b.bin"], "one STOR per file (%s): %s" % (tag, stors(ftp_log)))
    check(end_by_signal(first, "the run (%s)" % tag) == 0, "the run ends through its shut-down (%s)" % tag)
    # The queue its shut-down saved holds nothing for the next start to send again.
    check(not saved_destinations(task_file), "the saved queue holds no job (%s)" % tag)
    check(sorted(stors(ftp_log)) == ["a.bin", "b.bin"], "one STOR per file in the end (%s)" % tag)


def run(cleanup):
    for tag, faults in CASES:
        run_case(cleanup, tag, faults)
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
