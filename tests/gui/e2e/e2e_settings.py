#!/usr/bin/env python3
"""The settings dialog end to end: the whole program, started on a remembered
simulated device, opens "System Setting" from its configuration menu, gets a new
host name and a fixed address, logs in as admin and applies. The device must
receive the settings with the admin password it can decrypt, move to the new
address and be shown there in the same run: its new name, its new address
and its status on the main screen, and the upload jobs' address ("/Dorvik/IP")
moved with it. The next start finds it there again.

    e2e_settings.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import subprocess
import sys
import time

from harness import (MAIN_TITLE, MODEL, STARTED, Failure, check, end_by_signal, panel_value_width, popup_by_click,
                     read_settings, ready_devices, recorded, region_pixels, remember, rendered_width, run_script,
                     screenshot, status_is_green, type_into, visible_window, wait_for, xdo)

NEW_NAME = "renamed"
NEW_IP = "192.0.2.77"


def settings_requests(record):
    return [entry for entry in recorded(record) if entry.get("name") == "settings"]


def panel_shows(display, wid, y, text):
    """The value drawn at row y is as wide as `text` set in the panel's face, within
    a fifth (thin letters lose their lightest edge pixels to the ink threshold)."""
    expected = rendered_width(text)
    return expected > 0 and abs(panel_value_width(display, wid, y) - expected) <= max(4, expected // 5)


def run(r):
    display, home, start = r.display, r.home, r.start
    sim = r.sim("--print-devices", "--model", MODEL)
    device = ready_devices(sim)[0]
    old_name = device.get("host_name") or "nas-1"
    record = sim["record"]
    remember(home, device["mac"])

    first = start()
    main_wid = wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the remembered device's main screen")
    wait_for(lambda: panel_shows(display, main_wid, 102, old_name), 15, "the device's name %r" % old_name)

    # Configuration menu, "System Setting": the settings dialog opens on the device.
    popup_by_click(display, first.pid, main_wid, 40, 62, "the configuration menu")
    xdo(display, "key", "Down", "Return")
    dlg = wait_for(lambda: visible_window(display, "System Settings"), 10, "the settings dialog")
    screenshot(display, "settings-01-opened")

    type_into(display, dlg, 170, 30, NEW_NAME)
    choice = (135, 180, 190, 26)  # the choice, drawn anew once the click took it (chosen, or focused)
    before = region_pixels(display, dlg, *choice)
    xdo(display, "mousemove", "--window", dlg, "148", "190", "click", "1")  # Manually assign IP address
    wait_for(lambda: region_pixels(display, dlg, *choice) != before, 10, "the click on the manual address")
    type_into(display, dlg, 375, 215, NEW_IP)
    type_into(display, dlg, 375, 237, "255.255.255.0")
    type_into(display, dlg, 375, 259, "192.0.2.254")
    type_into(display, dlg, 375, 330, "192.0.2.53")
    screenshot(display, "settings-02-edited")
    xdo(display, "mousemove", "--window", dlg, "400", "417", "click", "1")  # Apply

    # The admin login over the dialog; the device checks the password.
    login = wait_for(lambda: visible_window(display, "Login"), 10, "the admin login")
    type_into(display, login, 190, 54, "admin")
    screenshot(display, "settings-03-login")
    xdo(display, "key", "Return")
    wait_for(lambda: not visible_window(display, "System Settings"), 15, "the dialog to close after Apply")

    sent = wait_for(lambda: settings_requests(record), 10, "the settings request at the device")
    check(len(sent) == 1, "one settings request (%d)" % len(sent))
    fields = sent[0].get("fields", {})
    check(fields.get("host_name") == NEW_NAME and fields.get("ip") == NEW_IP
          and fields.get("dhcp") == 0 and fields.get("gateway") == "192.0.2.254",
          "the request carries the new name and fixed address (%r)" % fields)
    notes = next(iter(sent[0].get("notes", {}).values()), {})
    check(notes.get("decrypted", {}).get("PASS") == "admin",
          "the device decrypts the admin password (%r)" % notes)

    # The device answers and moves to its new address.
    def device_addresses():
        out = subprocess.run(["ip", "-n", r.device_ns[0], "-4", "-o", "addr", "show"],
                             capture_output=True, text=True, timeout=20).stdout
        return [line.split()[3].split("/")[0] for line in out.splitlines()]
    wait_for(lambda: NEW_IP in device_addresses(), 10, "the device to move to %s" % NEW_IP)
    check(device["ip"] not in device_addresses(), "the device left its old address")
    moved_at = time.time()

    # Same run: within a few seconds of the device answering at its new
    # address, the main screen shows it there, no longer "Configuring".
    def shows_moved_device():
        return (panel_shows(display, main_wid, 102, NEW_NAME) and panel_shows(display, main_wid, 122, NEW_IP)
                and status_is_green(display, main_wid))
    try:
        wait_for(shows_moved_device, 10, "the main screen to show the moved device in the same run")
    except Failure:
        print("panel widths: name %d (expected %d), address %d (expected %d); status green: %s" % (
            panel_value_width(display, main_wid, 102), rendered_width(NEW_NAME),
            panel_value_width(display, main_wid, 122), rendered_width(NEW_IP),
            status_is_green(display, main_wid)))
        raise
    print("main screen shows the moved device %.1f s after it moved" % (time.time() - moved_at))
    wait_for(lambda: read_settings(home).get("/Dorvik/IP") == NEW_IP, 5,
             "the upload jobs' address to follow the device (\"/Dorvik/IP\")")
    screenshot(display, "settings-04-applied")
    check(end_by_signal(first, "the first start") == 0, "the program ends normally")

    # The next start asks the remembered device and finds it at its new
    # address under its new name.
    second = start()
    main_wid = wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the main screen on the next start")
    try:
        wait_for(lambda: panel_shows(display, main_wid, 102, NEW_NAME), 20, "the new name on the main screen")
        # Its address once the wait its answer began has placed it there.
        wait_for(lambda: panel_shows(display, main_wid, 122, NEW_IP), 30, "the device found again at %s" % NEW_IP)
    except Failure:
        print("panel widths: name %d (expected %d), address %d (expected %d)" % (
            panel_value_width(display, main_wid, 102), rendered_width(NEW_NAME),
            panel_value_width(display, main_wid, 122), rendered_width(NEW_IP)))
        raise
    screenshot(display, "settings-05-found-again")
    check(end_by_signal(second, "the next start") == 0, "the next start ends normally too")


if __name__ == "__main__":
    sys.exit(run_script(run, "settings-failure"))
