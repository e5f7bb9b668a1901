#!/usr/bin/env python3
"""The whole program, started as a person starts it, beside a simulated device.

The program runs in the program namespace of a small test LAN, on its own
virtual display, with a temporary HOME. It is driven with xdotool and checked
by its settings file, the device's request log and screenshots.

    e2e_startup.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import json
import os
import sys
import time

from harness import (MAIN_TITLE, MODEL, STARTED, TITLE, check, end_by_signal, ink_span, panel_value_width,
                     read_settings, region_pixels, remember, rendered_width, requests, row_has_text, run_script,
                     screenshot, settings_path, status_is_green, visible_window, wait_end, wait_for, xdo)


def mapped_files(pid):
    """Names of the files (shared libraries among them) a running process has mapped."""
    try:
        with open("/proc/%d/maps" % pid, encoding="utf-8") as fh:
            return {os.path.basename(line.split()[5]) for line in fh if len(line.split()) >= 6}
    except OSError:
        return set()


def run(r):
    display, home, start = r.display, r.home, r.start
    sim = r.sim("--print-devices", "--model", MODEL)
    ready = json.load(open(sim["ready"], encoding="utf-8"))
    devices = ready.get("devices")
    device_mac = devices[0].get("mac") if isinstance(devices, list) and devices else None
    check(isinstance(device_mac, str) and len(device_mac) == 17,
          "the simulated device reports its MAC (ready file: %r)" % ready)
    record = sim["record"]

    # First start: nothing remembered, so a discovery goes out and the
    # device list appears on the sixth (shortened) tick.
    t0 = time.time()
    first = start()
    # The controller takes the first device it hears by itself and the
    # main screen shows it; its "DER Edider" button leads to the list.
    wait_for(lambda: visible_window(display, TITLE) or visible_window(display, MAIN_TITLE), STARTED,
             "the device list or the main screen")
    # No window shown so far draws anything the theme keeps as SVG: the
    # SVG renderer (some 8 MB) stays out until a window that needs it opens.
    svg = sorted(f for f in mapped_files(first.pid) if f.startswith(("librsvg", "libpixbufloader-svg")))
    check(not svg, "the first window brings in no SVG renderer (mapped: %s)" % ", ".join(svg))
    main_wid = visible_window(display, MAIN_TITLE)
    if main_wid:
        screenshot(display, "01-main-screen-first-start")
        xdo(display, "mousemove", "--window", main_wid, "150", "247", "click", "1")
    wid = wait_for(lambda: visible_window(display, TITLE), STARTED, "the device list")
    check("discover" in requests(record, t0 - 1), "the first start broadcasts a discovery")
    wait_for(lambda: row_has_text(display, wid), 15, "the device's row")
    screenshot(display, "01-device-list")

    # Refresh: the search starts again and nothing is remembered any more.
    t1 = time.time()
    xdo(display, "mousemove", "--window", wid, "150", "53", "click", "1")
    wait_for(lambda: "/Selected/MAC1" not in read_settings(home), 10, "Refresh to forget the device")
    wait_for(lambda: "discover" in requests(record, t1), 10, "the new discovery")
    wait_for(lambda: row_has_text(display, wid), 15, "the device's row after Refresh")

    # Select the row and press Connect.
    row = region_pixels(display, wid, 25, 100, 300, 16)
    xdo(display, "mousemove", "--window", wid, "60", "108", "click", "1")
    wait_for(lambda: region_pixels(display, wid, 25, 100, 300, 16) != row, 10, "the row drawn selected")
    xdo(display, "mousemove", "--window", wid, "60", "53", "click", "1")
    settings = wait_for(lambda: (lambda s: s if "/Selected/MAC1" in s else None)(read_settings(home)), 10,
                        "Connect to write the remembered device")
    check(len(settings["/Selected/MAC1"]) == 17, "\"/Selected/MAC1\" holds a MAC text")
    check(settings["/Selected/MAC1"] == device_mac.lower(),
          "the remembered MAC is the device's (%s, not %s)" % (device_mac.lower(), settings["/Selected/MAC1"]))
    check("/Selected/ModelID" in settings and settings["/Selected/ModelID"], "\"/Selected/ModelID\" written")
    wait_for(lambda: not visible_window(display, TITLE), 10, "the list to hide after Connect")
    wait_for(lambda: visible_window(display, MAIN_TITLE), 10, "the main screen after Connect")
    screenshot(display, "02-after-connect")

    # The main screen shows the connected device: its name in the panel
    # (as wide as the name set in the same face), "Online" in green, and
    # the caption under the picture.
    main_wid = wait_for(lambda: visible_window(display, MAIN_TITLE), 15, "the main screen after Connect")
    device = ready["devices"][0] if isinstance(ready.get("devices"), list) else {}
    host_name = device.get("host_name") or "nas-1"
    expected = rendered_width(host_name)
    check(expected > 0, "the device name can be set for comparison")
    wait_for(lambda: abs(panel_value_width(display, main_wid, 102) - expected) <= 4, 15,
             "the device name %r in the panel (%d pixels wide)" % (host_name, expected))
    screenshot(display, "02-main-screen")
    check(status_is_green(display, main_wid), "the status is painted green (Online)")
    check(ink_span(region_pixels(display, main_wid, 20, 200, 230, 24)) is not None,
          "a caption stands under the device picture")
    check(end_by_signal(first, "the first start") == 0, "the program ends normally through its shut-down")
    check(read_settings(home).get("/Selected/MAC1") == settings["/Selected/MAC1"],
          "the remembered device survives the shut-down")
    mode = os.stat(settings_path(home)).st_mode & 0o777
    check(mode == 0o600, "the settings file is the user's alone (%o)" % mode)

    # Second start with that file: the remembered device is asked for its
    # settings, and no discovery is broadcast.
    t2 = time.time()
    second = start()
    wait_for(lambda: requests(record, t2), STARTED, "a request from the second start")
    # Its answer shown: a discovery of the start would have gone out before.
    wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the main screen of the remembered device")
    seen = requests(record, t2)
    check("discover" not in seen, "the second start does not broadcast a discovery (saw %s)" % seen)
    check(any(n and n != "discover" for n in seen), "the second start contacts the remembered device")
    wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the main screen of the remembered device")
    screenshot(display, "03-remembered-device")

    # A third start while the second runs: the caution message, then it leaves.
    third = start()
    caution = wait_for(lambda: visible_window(display, "Caution!"), STARTED, "the caution message")
    screenshot(display, "04-second-instance")
    xdo(display, "windowactivate", "--sync", caution)
    xdo(display, "key", "Return")
    wait_end(third, "the second instance, the caution answered", time.monotonic())
    check(second.poll() is None, "the running instance is untouched")
    check(not [n for n in requests(record, time.time() - 0.5) if n == "discover"], "no stray discovery")
    check(end_by_signal(second, "the second start") == 0, "the second start ends normally too")

    # A damaged remembered MAC names no device: the start searches instead.
    remember(home, "0a:1b:2c")
    t3 = time.time()
    fourth = start()
    wait_for(lambda: "discover" in requests(record, t3), STARTED, "a discovery despite the damaged MAC")
    check("get_config" not in requests(record, t3), "no device is asked for its settings by a damaged MAC")
    wait_for(lambda: visible_window(display, TITLE), STARTED, "the device list after a damaged MAC")
    check("/Selected/MAC1" not in read_settings(home), "the damaged remembered device is dropped")
    check(end_by_signal(fourth, "the fourth start") == 0, "that start ends normally as well")


if __name__ == "__main__":
    # A window manager, so that the caution message can take the keyboard.
    sys.exit(run_script(run, "failure"))
