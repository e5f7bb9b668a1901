#!/usr/bin/env python3
"""The program started on a computer whose only network adapter is loopback.

The program runs in a network namespace of its own with nothing but "lo" (up),
on a virtual display with a window manager and a temporary HOME, with no
device remembered: the device list comes up by itself. Where its rows would
stand, it must say that no usable network adapter was found, and say it again
after Refresh; the program then ends normally through its shut-down.

    e2e_no_network.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import secrets
import shutil
import subprocess
import sys
import tempfile

from harness import (STARTED, TITLE, check, display_with_window_manager, end_by_signal, program_starter, region_pixels,
                     run_as_root, screenshot, stop, visible_window, wait_for, xdo)

# Below the list's column titles, where an empty list is blank.
ROWS = (25, 100, 340, 110)
# The middle of the Refresh button's label (English layout), in the list's window.
REFRESH = (150, 53)


def said_in_rows(display, wid):
    """Dark pixels (text) stand where the list's rows would be."""
    return sum(1 for _, _, rgb in region_pixels(display, wid, *ROWS) if sum(rgb) < 300) > 40


def run(cleanup):
    ns = "bramble-nonet-" + secrets.token_hex(3)
    subprocess.run(["ip", "netns", "add", ns], check=True, timeout=30)
    cleanup.callback(subprocess.run, ["ip", "netns", "del", ns], timeout=30)
    subprocess.run(["ip", "-n", ns, "link", "set", "lo", "up"], check=True, timeout=30)
    home = tempfile.mkdtemp(prefix="bramble-e2e-nonet-")
    cleanup.callback(shutil.rmtree, home, ignore_errors=True)
    display, _ = display_with_window_manager(cleanup, "no-network-failure")
    procs = []
    cleanup.callback(lambda: [stop(p) for p in procs])

    program = program_starter(display, home, ns, procs)()
    wid = wait_for(lambda: visible_window(display, TITLE), STARTED, "the device list")
    wait_for(lambda: said_in_rows(display, wid), 15, "the device list to say that there is no network")
    screenshot(display, "no-network-01-list")

    xdo(display, "mousemove", "--window", wid, str(REFRESH[0]), str(REFRESH[1]), "click", "1")
    check(program.poll() is None, "Refresh leaves the program running")
    wait_for(lambda: said_in_rows(display, wid), 15, "the device list to say it again after Refresh")
    screenshot(display, "no-network-02-refresh")

    check(end_by_signal(program, "the end") == 0, "the program ends normally through its shut-down")
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
