#!/usr/bin/env python3
"""Kills at random moments over a large upload queue; run by hand, not by CTest.

The queue of e2e_upload_crash.py (2 000 files of mixed sizes, to a real FTP
server receiving at 4 MB/s) is uploaded by the whole program, which is ended
again and again at a random moment once its uploads are under way (each
transfer's start is saved in the journal, each finished job in the task
file): mostly with SIGKILL, and every third
round with SIGTERM followed by SIGKILL during its shut-down. After each end
every unfinished upload must still be in the task file; in the end every
remote file is byte-identical to its source, and a file once complete on the
server is never written again (stored twice).

    kill_campaign.py <program> <lan.py> <screenshot-dir> [rounds] [seed]

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import os
import random
import signal
import subprocess
import sys
import time

from e2e_upload_crash import queue_of_uploads
from harness import (arguments, check, launch, program_windows, run_as_root, same_bytes, saved_destinations, stop,
                     wait_for)


def written(root):
    """Every file below root."""
    return [os.path.join(folder, name) for folder, _, names in os.walk(root) for name in names]


def run(cleanup):
    more = arguments().more
    rounds = int(more[0]) if more else 30
    rng = random.Random(int(more[1]) if len(more) > 1 else 20261214)
    ns, served, remote, local, task_file, display, env = queue_of_uploads(cleanup, "bramble-kill-campaign-")

    def start():
        return launch(ns, env, lambda p: cleanup.callback(stop, p), stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL)

    done = {}   # remote path -> modification time once found complete and identical

    def note_complete():
        for d in remote:
            if d in done:
                continue
            try:
                st = os.stat(remote[d])
            except OSError:
                continue
            if st.st_size == os.path.getsize(local[d]) and same_bytes(local[d], remote[d]):
                done[d] = st.st_mtime_ns

    figures = {"SIGKILL": 0, "SIGTERM then SIGKILL": 0, "SIGTERM ended by itself": 0}
    lost, twice = set(), set()
    for n in range(rounds):
        if len(done) == len(remote):
            break
        t0 = time.time()
        p = start()
        # A random moment once the uploads are under way again.
        wait_for(lambda: any(os.stat(f).st_mtime > t0 for f in written(served)), 120, "uploads in round %d" % (n + 1))
        time.sleep(rng.uniform(0.0, 3.0))
        if n % 3 == 2:
            p.send_signal(signal.SIGTERM)
            time.sleep(rng.uniform(0.0, 1.5))
            if p.poll() is None:
                p.send_signal(signal.SIGKILL)
                figures["SIGTERM then SIGKILL"] += 1
            else:
                figures["SIGTERM ended by itself"] += 1
        else:
            p.send_signal(signal.SIGKILL)
            figures["SIGKILL"] += 1
        p.wait()
        time.sleep(0.3)
        before = dict(done)
        note_complete()
        twice |= {d for d, mtime in before.items() if os.stat(remote[d]).st_mtime_ns != mtime}
        saved = set(saved_destinations(task_file))
        lost |= set(remote) - set(done) - saved
        print("round %d: %d of %d complete, %d in the task file, lost so far %d, stored twice %d"
              % (n + 1, len(done), len(remote), len(saved), len(lost), len(twice)), flush=True)

    last = start()
    wait_for(lambda: note_complete() or len(done) == len(remote), 900, "every file complete on the server")
    wait_for(lambda: not saved_destinations(task_file), 60, "the task file to hold no job")
    # Its shut-down answers SIGTERM once start-up has made its windows.
    wait_for(lambda: program_windows(display, last.pid), 60, "the last run's windows")
    last.send_signal(signal.SIGTERM)
    rc = last.wait(timeout=60)
    twice |= {d for d, mtime in done.items() if os.stat(remote[d]).st_mtime_ns != mtime}
    print("ends:", ", ".join("%s %d" % kv for kv in figures.items()), flush=True)
    check(rc == 0, "the last run ends through its shut-down (%s)" % rc)
    check(not lost, "no unfinished upload left the task file (%d did: %s)" % (len(lost), sorted(lost)[:5]))
    check(not twice, "no complete file was stored again (%d were: %s)" % (len(twice), sorted(twice)[:5]))
    check(all(same_bytes(local[d], remote[d]) for d in remote), "every remote file is byte-identical to its source")
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
