#!/usr/bin/env python3
"""Queued uploads wait at start-up until the remembered device has answered alone.

The whole program runs with a remembered device, a saved importer login that
keeps the device's key, and two
queued uploads for it at OLD, beside simulated hosts that answer every request
they get (as e2e_device_moved.py, same arguments):

- "plain restart": the device is still at OLD and the program's computer has a
  default route, so the start-up request (and the request as the wait that
  places the device ends) goes out through both of its sockets and the device
  answers each. The uploads arrive at OLD, and no warning is shown: a device
  answering twice from its own address is no claim.
- "old lease answers first": the device moved to NEW while the program was
  closed; the host that took OLD answers for the device's MAC at once, with an
  FTP server of its own. A claim is shown, and until the user has chosen the host
  at OLD is sent no login at all.
- "two claimants": the device at NEW and a stranger at OTHER both answer for
  it, nobody at OLD does, but an FTP server listens there. The device is
  followed to neither, and OLD is sent no login.

    e2e_startup_hold.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import contextlib
import os
import subprocess
import sys

from harness import (UPLOAD_MODEL as MODEL, upload_host_profile as profile, MAIN_TITLE, Failure, Lines, check,
                     device_key, display_with_window_manager, end_by_signal, ftp_host, lan_and_folder, launch, logins,
                     program_env, recorded, remembered_with_uploads, run_as_root, same_bytes, start_sim, stop,
                     visible_window, wait_for)

OLD, NEW, OTHER = "192.0.2.10", "192.0.2.20", "192.0.2.66"
MAC = "02:b7:00:00:00:41"
JOBS = ["public/held/first.bin", "public/held/second file.bin"]
WARNING = "Warning"
WAIT_ENDED = "start-up wait for the remembered device"


def run_case(cleanup, case):
    print("--- %s" % case, flush=True)
    up = {"plain restart": ("--default-route",), "old lease answers first": ("--device-ns", "2"),
          "two claimants": ("--device-ns", "3")}[case]
    st, work = lan_and_folder(cleanup, "bramble-e2e-hold-", *up)
    name = st["name"]
    home, source = os.path.join(work, "home"), os.path.join(work, "source")
    jobs, _ = remembered_with_uploads(home, source, JOBS, 20261214, MAC, MODEL, OLD, (30000, 35000),
                                      key=device_key(MAC))

    if case == "plain restart":
        device = ftp_host(name, work, "device", 0, ip=OLD, mac=MAC)
        unwanted = None
    elif case == "old lease answers first":
        unwanted = ftp_host(name, work, "old-lease", 1, ip=OLD, mac=MAC)
        device = ftp_host(name, work, "device", 0, ip=NEW, mac=MAC,
                          faults=[{"on": ["get_config"], "delay": 0.3}])
    else:
        unwanted = ftp_host(name, work, "old-lease", 1, ip=OLD, mac="02:b7:00:00:00:99")
        device = ftp_host(name, work, "device", 0, ip=NEW, mac=MAC)
        start_sim(name, "--profile", profile(work, "stranger", ip=OTHER, mac=MAC), ns=2)

    display, _ = display_with_window_manager(cleanup, "startup-hold-failure")
    procs = []
    cleanup.callback(lambda: [stop(p) for p in reversed(procs)])
    program = launch(st["program_ns"], program_env(display, home), procs.append, stderr=subprocess.PIPE,
                     encoding="utf-8", errors="replace")
    log = Lines(program.stderr)

    def tell_log():
        print("program log:\n" + "\n".join(log.lines[-40:]), flush=True)
    cleanup.push(lambda kind, exc, tb: isinstance(exc, Failure) and tell_log())

    def said(text):
        return bool(log.holding(text))

    def nothing_unwanted():
        if unwanted:
            sent = logins(unwanted)
            if sent:
                raise Failure("the host at %s received a login: %s" % (OLD, sent[:3]))
        return False

    if case == "plain restart":
        remote = {dest: os.path.join(work, "device", OLD, dest) for _, dest in jobs}

        def arrived():
            if visible_window(display, WARNING):
                raise Failure("a warning shows after a plain restart")
            return all(same_bytes(local, remote[dest]) for local, dest in jobs)
        wait_for(arrived, 60, "both uploads complete at %s" % OLD)
        wait_for(lambda: said(WAIT_ENDED) or visible_window(display, WARNING), 20, "the start-up wait to end")
        asked = [e for e in recorded(device["record"]) if e.get("name") == "get_config"]
        # At the start, and again as the wait that placed it ended.
        check(len(asked) >= 4 and len(asked) % 2 == 0,
              "the device was asked through both sockets, at the start and as the wait ended (%d requests)" %
              len(asked))
        check(not visible_window(display, WARNING), "no warning shows after a plain restart")
        check(visible_window(display, MAIN_TITLE), "the main screen shows")
    else:
        wait_for(lambda: nothing_unwanted() or visible_window(display, WARNING), 40, "the warning")
        check(said(WAIT_ENDED), "the warning comes once the start-up wait has ended")
        check(not logins(unwanted), "the host at %s received no login before the warning" % OLD)
        check(not logins(device), "the device at %s received no login before the user chose" % NEW)

    check(end_by_signal(program, "the end", log=log) == 0, "the program ends through its shut-down")
    if unwanted:
        sent = logins(unwanted)
        check(not sent, "the host at %s received no login until the end (%s)" % (OLD, sent[:3]))


CASES = ("plain restart", "two claimants", "old lease answers first")


def run(cleanup):
    # E2E_CASE runs one case alone (by hand).
    for case in [os.environ["E2E_CASE"]] if os.environ.get("E2E_CASE") else CASES:
        with contextlib.ExitStack() as stack:
            run_case(stack, case)
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
