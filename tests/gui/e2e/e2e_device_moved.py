#!/usr/bin/env python3
"""Queued uploads follow the remembered device to its new DHCP address.

The whole program runs beside a simulated device, as in e2e_drop.py (same
arguments, same helpers):

- first run: the device answers at OLD, where the program remembers it
  ("/Dorvik/IP") with an upload login an earlier version saved (no key); two
  uploads wait in the queue but cannot finish there (the device serves no
  FTP), and the program is closed, the device's key kept with the login;
- the device takes a new lease (NEW, same MAC and key, now with its FTP
  server), and another host takes the old one: it answers for itself only
  and records every FTP command and device or web login it receives;
- second run: the queued uploads arrive byte-identical at NEW,
  "/Dorvik/IP" names NEW, and the host at OLD received no login at all.

    e2e_device_moved.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import os
import sys

from harness import (UPLOAD_MODEL as MODEL, upload_host_profile as profile, MAIN_TITLE, STARTED, Failure, check,
                     display_with_window_manager, end_by_signal, lan, lan_and_folder, program_starter, read_settings,
                     ready_devices, recorded, remembered_with_uploads, run_as_root, same_bytes, saved_destinations,
                     start_sim, stop, visible_window, wait_for)

OLD, NEW = "192.0.2.10", "192.0.2.20"
MAC = "02:b7:00:00:00:31"
JOBS = ["public/moved/first.bin", "public/moved/second file.bin"]


def logins(record, ftp_log):
    """What a host was sent to log in: device and web logins from its request
    log, the FTP commands from its FTP log."""
    asked = [e for e in recorded(record) if e.get("name") == "login" or e.get("web") == "login"]
    return asked + recorded(ftp_log)


def run(cleanup):
    st, work = lan_and_folder(cleanup, "bramble-e2e-moved-", "--device-ns", "2")
    name = st["name"]
    home, source, served, stranger_root = (os.path.join(work, d) for d in ("home", "source", "ftp", "stranger"))
    # The remembered device with a saved importer login, known at OLD.
    jobs, task_file = remembered_with_uploads(home, source, JOBS, 20261213, MAC, MODEL, OLD, (40000, 47000))

    display, _ = display_with_window_manager(cleanup, "device-moved-failure")
    procs = []
    cleanup.callback(lambda: [stop(p) for p in reversed(procs)])
    start = program_starter(display, home, st["program_ns"], procs)

    def end(program, what):
        check(end_by_signal(program, "the " + what) == 0, "the %s ends through its shut-down" % what)

    # First run: the device at OLD, without an FTP server.
    device = start_sim(name, "--profile", profile(work, "old", ip=OLD, mac=MAC))
    first = start()
    wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the remembered device's main screen")
    wait_for(lambda: "get_config" in [e.get("name") for e in recorded(device["record"])], 20,
             "the device to be asked at OLD")
    # The login an earlier version saved takes the key of the device placed where it names it.
    wait_for(lambda: read_settings(home).get("/Dorvik/Key"), 20, "the login to keep a key")
    end(first, "first run")
    check(read_settings(home).get("/Dorvik/IP") == OLD, "the first run keeps the device at %s" % OLD)
    kept = read_settings(home)
    check((kept.get("/Dorvik/Key"), kept.get("/Dorvik/KeyMAC")) == (ready_devices(device)[0]["key"], MAC),
          "the login keeps the key of the device at %s, with its MAC" % OLD)
    check(sorted(saved_destinations(task_file)) == sorted(JOBS), "both uploads are still queued")

    # The new lease: the device at NEW (same MAC, same key), another host at OLD.
    lan("stop-sim", "--lan", name, "--pid", device["pid"])
    stranger_log = os.path.join(work, "stranger-ftp.jsonl")
    stranger = start_sim(name, "--profile", profile(work, "stranger", ip=OLD), "--ftp-root", stranger_root,
                         "--ftp-log", stranger_log, ns=1)
    start_sim(name, "--profile", profile(work, "new", ip=NEW, mac=MAC), "--ftp-root", served)
    # The computer has forgotten which hardware held OLD, as it does while the program is closed.
    lan("exec", "--lan", name, "--", "ip", "neigh", "flush", "all")

    # Second run: the uploads arrive at NEW, and the host at OLD is sent nothing to log in with.
    second = start()
    remote = {dest: os.path.join(served, NEW, dest) for _, dest in jobs}

    def arrived():
        sent = logins(stranger["record"], stranger_log)
        if sent:
            raise Failure("the host at the old address received a login: %s" % sent[:3])
        return all(same_bytes(local, remote[dest]) for local, dest in jobs)
    wait_for(arrived, 60, "both uploads complete at %s" % NEW)
    wait_for(lambda: read_settings(home).get("/Dorvik/IP") == NEW, 20, "\"/Dorvik/IP\" to name %s" % NEW)
    wait_for(lambda: not saved_destinations(task_file), 30, "the task file to hold no job")
    end(second, "second run")
    check(read_settings(home).get("/Dorvik/IP") == NEW, "\"/Dorvik/IP\" names %s after the shut-down" % NEW)
    sent = logins(stranger["record"], stranger_log)
    check(not sent, "the host at the old address received no login (%s)" % sent[:3])
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
