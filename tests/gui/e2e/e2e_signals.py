#!/usr/bin/env python3
"""Signals end the program, whatever the toolkit asserts.

`timeout` sends SIGTERM to the program and then to its process group, so two
arrive together. The program is started here again and again with an upload
under way (its threads busy), and sent SIGTERM twice at once, as `timeout`
sends it: each time it ends within 2 s, with status 0. (Two threads taking the
two signals at once made the toolkit assert, and its assertion window held the
program open until someone answered it.) Two signals meet in the program's
threads only now and then; every other run the pair is followed by a burst of
SIGTERMs from three threads until the program has ended, which made that
happen within a few runs.

Then a toolkit assertion provoked at start-up (BRAMBLE_TEST_ASSERT_AT_START,
honoured by the test builds' program only) is logged, no window comes up for
it, and the program works on.

    e2e_signals.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import os
import random
import signal
import subprocess
import sys
import threading
import time

from harness import (MAIN_TITLE, STARTED, Failure, check, end_by_signal, lan_and_folder, launch, program_env,
                     program_windows, run_as_root, screenshot, start_logged, start_xvfb, stop, upload_device,
                     visible_window, wait_for, write_task_file, xdo)

RUNS = 20
# How long the program may take to end after the two signals.
DEADLINE = 2
DEVICE, MAC = "192.0.2.10", "02:b7:00:00:00:52"
SIZE = 64 * 1024 * 1024   # at 2 MB/s an upload under way through every run


def run(cleanup):
    st, work = lan_and_folder(cleanup, "bramble-e2e-signals-")
    home, source, served = (os.path.join(work, d) for d in ("home", "source", "served"))
    for d in (home, source, served):
        os.makedirs(d)
    rng = random.Random(20261217)
    jobs = []
    for i in range(2):
        path = os.path.join(source, "big %d.bin" % i)
        with open(path, "wb") as fh:
            fh.write(rng.randbytes(SIZE))
        jobs.append((path, "public/2026-12-17/big %d.bin" % i))
    served = upload_device(st["name"], work, served, DEVICE, MAC, 2 * 1000 * 1000)
    write_task_file(home, jobs, DEVICE, MAC, 21)
    xvfb, display = start_xvfb()
    cleanup.callback(stop, xvfb)
    ns = st["program_ns"]
    remote = [os.path.join(served, dest) for _, dest in jobs]

    def received():
        return sum(os.path.getsize(r) for r in remote if os.path.exists(r))

    env = program_env(display, home, fast_ticks=False)
    # What this checks is the end itself: the leak check at exit, which the
    # other scripts make, would only add system libraries' noise (GLib keeps a
    # few bytes now and then when the end cuts its work short) to each of the runs.
    env["ASAN_OPTIONS"] += ":detect_leaks=0"
    for n in range(1, RUNS + 1):
        before = received()
        # A process group of its own, as a program started by `timeout` has.
        p = launch(ns, env, lambda q: cleanup.callback(stop, q), stdout=subprocess.DEVNULL, start_new_session=True)
        wait_for(lambda: received() > before, 60, "run %d: an upload under way" % n)
        t0 = time.monotonic()
        os.kill(p.pid, signal.SIGTERM)
        os.killpg(p.pid, signal.SIGTERM)
        if n % 2 == 0:
            burst(p)
        try:
            rc = p.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            screenshot(display, "signals-%02d-still-running" % n)
            raise Failure("run %d: the program still runs %d s after two SIGTERMs at once (windows %s)"
                          % (n, DEADLINE, sorted(program_windows(display, p.pid))))
        print("run %d: ended %.2f s after two SIGTERMs" % (n, time.monotonic() - t0), flush=True)
        check(rc == 0, "run %d: two SIGTERMs end the program through its shut-down (status %s)" % (n, rc))

    assertion_is_logged(cleanup, display, home, ns)
    return 0


def burst(p, senders=3, each=300):
    """SIGTERMs to p from `senders` threads at once, `each` from each, until p has ended."""
    def send():
        for _ in range(each):
            try:
                os.kill(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                return
    threads = [threading.Thread(target=send) for _ in range(senders)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def assertion_is_logged(cleanup, display, home, ns):
    """A toolkit assertion at start-up: one log line, no window, and the
    program goes on to its main screen."""
    env = program_env(display, home, fast_ticks=False, BRAMBLE_TEST_ASSERT_AT_START="1")
    # Here the assertion is the test's own: it must not end the program.
    env.pop("BRAMBLE_TEST_FATAL_ASSERTS", None)
    p, log = start_logged(lambda **popen: launch(ns, env, lambda q: cleanup.callback(stop, q), **popen))
    lines = log.wait_for("provoked for a test (BRAMBLE_TEST_ASSERT_AT_START)", "the provoked assertion in the log",
                         seconds=30)
    check("Toolkit assertion" in lines[0], "the log says a toolkit assertion failed: %s" % lines[0])
    wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the main screen after the assertion")
    windows = {xdo(display, "getwindowname", wid) for wid in program_windows(display, p.pid)}
    screenshot(display, "signals-assertion-logged")
    check(not any("assert" in name.lower() for name in windows),
          "no window comes up for the assertion (windows: %s)" % sorted(windows))
    check(p.poll() is None, "the program goes on after the assertion")
    rc = end_by_signal(p, "after the assertion")
    check(rc == 0, "SIGTERM ends the program after the assertion (status %s)" % rc)


if __name__ == "__main__":
    sys.exit(run_as_root(run))
