#!/usr/bin/env python3
"""A claim on the remembered device while its upload is under way holds the
uploads until the user has chosen.

The whole program runs beside a simulated device, as in e2e_device_moved.py
(same arguments, same helpers):

- the remembered device, whose key the upload login keeps, answers at DEVICE, with its FTP server receiving
  slowly, and two uploads wait in the queue for it;
- another host at STRANGER answers the start-up request for the device's MAC
  too, late: once the first upload is under way; it records every FTP command
  and device or web login it receives;
- the claim withdraws the device: the upload under way ends paused (never as
  an error), the other one does not start, and nobody is sent a login;
- the user chooses DEVICE in the claim window: both uploads go on by
  themselves, the first where it stopped, and arrive byte-identical; the host
  at STRANGER received no login at all.

    e2e_device_claimed.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import os
import signal
import subprocess
import sys

from harness import (UPLOAD_MODEL as MODEL, upload_host_profile as profile, MAIN_TITLE, STARTED, Lines, check,
                     device_key, display_with_window_manager, end_by_signal, lan_and_folder, launch, program_env,
                     recorded, remembered_with_uploads, run_as_root, same_bytes, screenshot, start_sim, stop,
                     visible_window, wait_for, xdo)

DEVICE, STRANGER = "192.0.2.10", "192.0.2.30"
MAC = "02:b7:00:00:00:41"
JOBS = [("big.bin", 1500000), ("small.bin", 30000)]
RATE = 150000   # bytes a second: the first upload takes ten seconds


def commands(ftp_log):
    return [e.get("cmd", "") for e in recorded(ftp_log)]


def run(cleanup):
    st, work = lan_and_folder(cleanup, "bramble-e2e-claimed-", "--device-ns", "2")
    name = st["name"]
    home, source, served, stranger_root = (os.path.join(work, d) for d in ("home", "source", "ftp", "stranger"))
    # The remembered device with a saved importer login, and its queued uploads.
    jobs, _ = remembered_with_uploads(home, source, ["public/claimed/" + file_name for file_name, _ in JOBS],
                                      20261214, MAC, MODEL, DEVICE, [size for _, size in JOBS], key=device_key(MAC))

    device_log = os.path.join(work, "device-ftp.jsonl")
    start_sim(name, "--profile", profile(work, "device", ip=DEVICE, mac=MAC, ftp_rate=RATE), "--ftp-root", served,
              "--ftp-log", device_log)
    stranger_log = os.path.join(work, "stranger-ftp.jsonl")
    stranger = start_sim(name, "--profile",
                         profile(work, "stranger", ip=STRANGER, mac=MAC,
                                 faults=[{"on": ["get_config"], "hold": True}]),
                         "--ftp-root", stranger_root, "--ftp-log", stranger_log, ns=1)

    display, _ = display_with_window_manager(cleanup, "device-claimed-failure")
    program = launch(st["program_ns"], program_env(display, home), lambda p: cleanup.callback(stop, p),
                     stderr=subprocess.PIPE, encoding="utf-8", errors="replace")
    log = Lines(program.stderr)

    def logged():
        return "\n".join(log.lines)

    def stranger_sent():
        asked = [e for e in recorded(stranger["record"]) if e.get("name") == "login" or e.get("web") == "login"]
        return asked + recorded(stranger_log)

    remote = {dest: os.path.join(served, DEVICE, dest) for _, dest in jobs}
    big, small = jobs
    wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the remembered device's main screen")
    wait_for(lambda: "STOR big.bin" in [" ".join(filter(None, (e.get("cmd"), e.get("arg"))))
                                        for e in recorded(device_log)], 30, "the first upload to be under way")

    # The stranger's late answer is a second sender for the device.
    os.kill(int(stranger["pid"]), signal.SIGUSR1)
    claim = wait_for(lambda: visible_window(display, "Warning"), 40, "the claim window")
    wait_for(lambda: "paused: where its device is, is no longer known" in logged(), 30,
             "the upload under way to be paused")
    logins_before = commands(device_log).count("USER")
    check(logins_before == 1, "the device was sent one login before the claim (%d)" % logins_before)
    partial = os.path.getsize(remote[big[1]]) if os.path.exists(remote[big[1]]) else 0
    check(partial < os.path.getsize(big[0]), "the first upload stopped midway (%d bytes)" % partial)
    check(not os.path.exists(remote[small[1]]), "the second upload did not start")
    check("did not complete" not in logged(), "no upload ended as an error")
    check(not stranger_sent(), "the stranger was sent nothing to log in with")
    screenshot(display, "device-claimed-window")

    # The user picks the device's own address, the first row of the list
    # (which has the focus; nothing is chosen before), and presses OK, which
    # stands after Cancel.
    xdo(display, "windowactivate", "--sync", claim)
    xdo(display, "key", "Home")
    xdo(display, "key", "Tab", "Tab", "Return")
    wait_for(lambda: not visible_window(display, "Warning"), 20, "the claim window to close")

    wait_for(lambda: all(same_bytes(local, remote[dest]) for local, dest in jobs), 90,
             "both uploads to complete at %s" % DEVICE)
    sent = commands(device_log)
    check(sent.count("USER") == 2, "one login after the choice (%s)" % sent)
    check("REST" in sent, "the paused upload went on where it stopped")
    check(not stranger_sent(), "the stranger received no login (%s)" % stranger_sent()[:3])
    check(end_by_signal(program, "the end", log=log) == 0, "the program ends through its shut-down")
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
