#!/usr/bin/env python3
"""The whole program started on damaged files in a private HOME.

First a settings file with a group given twice and binary junk, beside a task
file that is a FIFO: the program starts without an assertion of the toolkit,
says in a message that settings were lost, keeps the file as it was beside it
(0600) and writes a clean one holding both groups' data, and ends on SIGTERM.
Then a settings file with a 100 MB line and a task file with a 100 MB value:
the program starts with bounded memory, tells the user what was lost, and
ends on SIGTERM. The time from SIGTERM to the end and the peak memory are
printed.

    e2e_damaged.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import os
import stat
import subprocess
import sys
import time

from harness import (MAIN_TITLE, MODEL, check, display_with_window_manager, end_by_signal, lan_and_folder,
                     launch, program_env, program_windows, read_settings, run_as_root, screenshot, stop, visible_window,
                     wait_for)

DEVICE = "02:00:00:00:00:99"   # remembered, never answers: the main screen shows after its wait


def peak_memory_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as fh:
            for line in fh:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def run(cleanup):
    st, home = lan_and_folder(cleanup, "bramble-e2e-damaged-")
    ns = st["program_ns"]
    display, _ = display_with_window_manager(cleanup, "damaged-failure")
    folder = os.path.join(home, ".KTB")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    settings = os.path.join(folder, "KTB.conf")
    tasks = os.path.join(folder, "DorvikTask.conf")
    log_path = os.path.join(home, "program.log")

    def start():
        log = open(log_path, "w")
        p = launch(ns, program_env(display, home, BRAMBLE_TEST_REMEMBERED_WAIT_MS="1000"),
                   lambda p: cleanup.callback(stop, p), stderr=log)
        log.close()
        return p

    def started(p, what):
        """The main screen and the warning over it; the program's other windows are its own."""
        wait_for(lambda: visible_window(display, MAIN_TITLE), 60, "the main screen (%s)" % what)
        wait_for(lambda: visible_window(display, "Warning"), 30, "the message that something was lost (%s)" % what)
        check(p.poll() is None, "the program runs (%s)" % what)

    def end(p, what):
        peak = peak_memory_mb(p.pid)
        rc = end_by_signal(p, what)
        print("%s: peak memory %.0f MB" % (what, peak), flush=True)
        check(rc == 0, "%s: SIGTERM ends the program with status 0 (%s)" % (what, rc))
        return peak

    # A group given twice, binary junk, and a FIFO in place of the task file.
    damaged = (b"[Selected]\nMAC1=" + DEVICE.encode() + b"\n[Dorvik]\nUsername=admin\nx=40\ny=680\n"
               b"\x00\xff\xfe\x01junk\n=x\n[Selected]\nModelID=" + MODEL.encode() + b"\n")
    with open(settings, "wb") as fh:
        fh.write(damaged)
    os.chmod(settings, 0o600)
    os.mkfifo(tasks, 0o600)
    p = start()
    started(p, "a group given twice and junk")
    check(not any("ssert" in (subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True,
                                             env=dict(os.environ, DISPLAY=display)).stdout)
                  for w in program_windows(display, p.pid)), "no assertion dialog")
    screenshot(display, "damaged-01-settings")
    end(p, "a group given twice and junk")
    logged = open(log_path, errors="replace").read()
    check("given again" in logged and "left out" in logged, "the log says what was joined and left out")
    check("not a regular file" in logged, "the log says the task file is not a regular file")
    copy = settings + ".damaged"
    check(open(copy, "rb").read() == damaged, "the damaged settings file is kept as it was")
    check(stat.S_IMODE(os.stat(copy).st_mode) == 0o600, "its copy is the user's alone")
    kept = read_settings(home)
    check(kept.get("/Selected/MAC1") == DEVICE and kept.get("/Selected/ModelID") == MODEL
          and kept.get("/Dorvik/Username") == "admin", "both groups' entries are kept (%s)" % kept)
    check(open(settings, "rb").read().count(b"[Selected]") == 1, "the settings file has one [Selected]")

    # A 100 MB line in the settings file, a 100 MB value in the task file.
    big = b"x" * (100 * 1024 * 1024)
    os.unlink(tasks)
    with open(settings, "wb") as fh:
        fh.write(b"[Selected]\nMAC1=" + DEVICE.encode() + b"\nModelID=" + MODEL.encode() + b"\nJunk=" + big + b"\n")
    with open(tasks, "wb") as fh:
        fh.write(b"[Task-0]\nFileName=/tmp/a\nDestination=public/a\n[Task-1]\nFileName=/tmp/" + big +
                 b"\nDestination=public/b\n[Info]\nTask_Num=2\n")
    t0 = time.monotonic()
    p = start()
    started(p, "100 MB lines")
    print("100 MB lines: main screen and message %.2f s after the start" % (time.monotonic() - t0), flush=True)
    screenshot(display, "damaged-02-long-lines")
    peak = end(p, "100 MB lines")
    check(peak < 1024, "memory stays bounded (%.0f MB)" % peak)
    logged = open(log_path, errors="replace").read()
    check("longer than" in logged and "that upload is left out" in logged, "the log says what was left out")
    check(read_settings(home).get("/Selected/ModelID") == MODEL, "the readable settings are kept")
    check(os.path.getsize(settings) < 4096, "the settings file is written anew without the long line")
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
