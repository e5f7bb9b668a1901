#!/usr/bin/env python3
"""The menu-bar icon of the whole program, in a real tray, and the program without one.

The program runs beside a simulated device as in e2e_startup.py (same
arguments, same helpers), with openbox as window manager; trayer is the tray.
With the tray: the icon appears, a double click brings the hidden main screen
back, a single click opens the icon's menu, and its Exit ends the program
cleanly, also while a popup runs its own loop. The menu's items show and
hide the main screen, the device list and the drop window (which asks for
the importer login first while the device's share list is unknown), and its
stay-on-top check is written to the settings file. Without a tray: closing the
main screen (Escape, its close button) ends the program instead of leaving
it running unseen.

    e2e_tray.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import json
import os
import subprocess
import sys

from harness import (LOCK, MAIN_TITLE, TITLE, Failure, check, end_by_signal, geometry, popup_by_click,
                     program_windows, read_settings, ready_devices, remember, run_script, screenshot, start_logged,
                     visible_window, wait_for, xdo)

# A model that offers the drop window's items, and a name with a mnemonic mark.
MODEL = "RVM590"
PROFILE = {"defaults": {"model": MODEL, "host_name": "R&D-box", "hd_amount": 2, "raid_type": "RAID1"},
           "count": 1}
# What the program logs when a second click on its icon comes within the click
# interval: a double click, and the menu's timer stopped.
DOUBLE_CLICK = "Tray icon: double click"


def tray_icons(display):
    """Centres (x, y) on the screen of the program's icons in the tray."""
    out = []
    for wid in xdo(display, "search", "--onlyvisible", "--name", "^NAS_Bramble_Utility$").split():
        g = geometry(display, wid)
        x, y, w, h = g.get("X", -1), g.get("Y", -1), g.get("WIDTH", 0), g.get("HEIGHT", 0)
        if x >= 0 and y >= 0 and 8 <= w <= 64 and 8 <= h <= 64:
            out.append((x + w // 2, y + h // 2))
    return out


def tray_icon(display):
    """Centre (x, y) on the screen of the program's icon in the tray, or None."""
    icons = tray_icons(display)
    return icons[0] if icons else None


def icon_windows(display, pid):
    """The windows of process pid that are made to be embedded in a tray (they
    carry _XEMBED_INFO), shown or not: a program's icon has one from the moment
    it is made, whether a tray takes it or not."""
    out = []
    for wid in xdo(display, "search", "--pid", str(pid)).split():
        res = subprocess.run(["xprop", "-id", wid, "_XEMBED_INFO"], env=dict(os.environ, DISPLAY=display),
                             capture_output=True, text=True, timeout=20)
        if res.stdout.startswith("_XEMBED_INFO("):
            out.append(wid)
    return out


def shown_tray_icon(display):
    """Centre (x, y) of the program's icon once it is in the tray: a program just
    started puts it there late on a busy machine."""
    return wait_for(lambda: tray_icon(display), 60, "the program's icon in the tray")


def run(r):
    display, home = r.display, r.home
    profile = os.path.join(home, "profile.json")
    with open(profile, "w", encoding="utf-8") as fh:
        json.dump(PROFILE, fh)
    sim = r.sim("--print-devices", "--profile", profile)
    device = ready_devices(sim)[0]
    device_mac = device["mac"].lower()
    lock = os.path.join(home, LOCK)
    remember(home, device_mac, MODEL, "[Dorvik]\nIP=%s\n" % device["ip"])

    logs = {}   # the log of each program started here (Lines), by its pid

    def start():
        p, log = start_logged(r.start)
        logs[p.pid] = log
        main_wid = wait_for(lambda: visible_window(display, MAIN_TITLE), 30, "the remembered device's main screen")
        return p, main_wid

    def ends(p, what, remembered=True):
        try:
            rc = p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure("%s: the program kept running" % what)
        check(rc == 0, "%s: the program ends with status 0 (%s)" % (what, rc))
        check(not os.path.exists(lock), "%s: the single-instance lock is gone" % what)
        if remembered:
            check(read_settings(home).get("/Selected/MAC1") == device_mac, "%s: the settings file is intact" % what)

    def press_escape(wid):
        xdo(display, "windowactivate", "--sync", wid)
        xdo(display, "key", "Escape")

    def escape_until(wid, done):
        # On a busy machine a key sent while the window manager is still handing
        # the window the focus is lost: Escape again until it took effect.
        for _ in range(6):
            press_escape(wid)
            try:
                wait_for(done, 5, "Escape to take effect")
                return
            except Failure:
                pass

    def escape_until_ended(p, wid):
        escape_until(wid, lambda: p.poll() is not None)

    # --- no tray: closing the main screen ends the program ---------------------
    p, main_wid = start()
    escape_until_ended(p, main_wid)
    ends(p, "no tray, Escape on the main screen")

    p, main_wid = start()
    xdo(display, "mousemove", "--window", main_wid, "722", "17", "click", "1")   # its close button
    ends(p, "no tray, the main screen's close button")

    # --- a tray ----------------------------------------------------------------
    r.procs.append(subprocess.Popen(["trayer", "--edge", "top", "--align", "left", "--widthtype", "request",
                                     "--height", "32", "--SetDockType", "true", "--expand", "false"],
                                    env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL))
    wait_for(lambda: xdo(display, "search", "--name", "^panel$"), 15, "the tray")

    def open_menu(p, seconds=15):
        before = program_windows(display, p.pid)
        x, y = shown_tray_icon(display)
        xdo(display, "mousemove", str(x), str(y), "click", "1")
        return wait_for(lambda: program_windows(display, p.pid) - before, seconds, "the icon's menu after a click")

    p, main_wid = start()
    shown_tray_icon(display)
    screenshot(display, "tray-01-icon")

    # A second start says that a copy runs and ends, with no icon of its own meanwhile.
    second = r.start()
    caution = wait_for(lambda: visible_window(display, "Caution!"), 30, "the second start's word that a copy runs")
    # An icon made before the word would have its window by now (the display
    # takes a program's requests in order), whether the tray has taken it yet or not.
    check(not icon_windows(display, second.pid), "the second start made no icon of its own")
    screenshot(display, "tray-01b-second-start")
    check(len(tray_icons(display)) == 1, "the tray holds one icon while the second start speaks (%d)"
          % len(tray_icons(display)))
    xdo(display, "windowactivate", "--sync", caution)
    xdo(display, "key", "Return")
    try:
        second.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise Failure("the second start kept running")
    check(p.poll() is None and os.path.exists(lock), "the running copy runs on with its lock")

    # Escape only hides the main screen now; a double click brings it back.
    escape_until(main_wid, lambda: not visible_window(display, MAIN_TITLE))
    wait_for(lambda: not visible_window(display, MAIN_TITLE), 10, "Escape to hide the main screen")
    x, y = shown_tray_icon(display)
    xdo(display, "mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "150", "1")
    wait_for(lambda: visible_window(display, MAIN_TITLE), 10, "a double click to bring the main screen back")
    check(p.poll() is None, "with a tray the hidden main screen left the program running")

    # A single click opens the menu; Escape leaves it.
    menu = open_menu(p)
    screenshot(display, "tray-02-menu-en")
    xdo(display, "key", "Escape")
    wait_for(lambda: not (program_windows(display, p.pid) & menu), 10, "Escape to close the menu")

    # The About box (the menu's item above Exit) runs its own loop; Exit ends it and the program.
    before = program_windows(display, p.pid)
    open_menu(p)
    xdo(display, "key", "Up", "Up", "Return")
    wait_for(lambda: program_windows(display, p.pid) - before, 15, "the About box")
    screenshot(display, "tray-03-about")
    open_menu(p)
    xdo(display, "key", "Up", "Return")
    ends(p, "Exit while the About box is open")

    # The same with the tool login popup open (the Media Player tool).
    p, main_wid = start()
    before = program_windows(display, p.pid)
    xdo(display, "mousemove", "--window", main_wid, "74", "351", "click", "1")
    wait_for(lambda: program_windows(display, p.pid) - before, 15, "the login popup")
    open_menu(p)
    screenshot(display, "tray-04-menu-over-popup")
    xdo(display, "key", "Up", "Return")
    ends(p, "Exit while the login popup is open")

    def choose(p, ups, what):
        """Opens the menu and takes the item `ups` places above its bottom (Exit is 1)."""
        def menu_after_a_click():
            try:
                return open_menu(p, 3)
            except Failure:
                return None   # until start-up has finished the click offers no menu
        menu = wait_for(menu_after_a_click, 60, "the icon's menu for " + what)
        xdo(display, "key", *(["Up"] * ups + ["Return"]))
        xdo(display, "mousemove", "1010", "760")   # no tooltip of the icon
        wait_for(lambda: not (program_windows(display, p.pid) & menu), 10, "the menu to close after " + what)

    def double_click():
        x, y = shown_tray_icon(display)
        xdo(display, "mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "150", "1")

    # With an importer login the menu holds, from its bottom: Exit, About, the
    # drop window's stay-on-top check, the drop window, the main screen.
    remember(home, device_mac, MODEL, "[Dorvik]\nUsername=admin\nx=900\ny=600\n")
    p, main_wid = start()
    shown_tray_icon(display)
    stay = lambda: read_settings(home).get("/Dorvik/StayOnTop")
    for want in ("1", "0"):
        choose(p, 3, "stays on top")
        wait_for(lambda: stay() == want, 10, "the stay-on-top choice %s in the settings file (%s)" % (want, stay()))
    choose(p, 5, "hide main screen")
    wait_for(lambda: not visible_window(display, MAIN_TITLE), 10, "the menu to hide the main screen")
    choose(p, 5, "show main screen")
    wait_for(lambda: visible_window(display, MAIN_TITLE), 10, "the menu to show the main screen again")
    # The drop window, shown at start, hides through its item; shown again it asks
    # for the importer login first, the device's share list not being known yet.
    def drop_window():
        for wid in program_windows(display, p.pid):
            g = geometry(display, wid)
            if g.get("X", 0) >= 850 and g.get("Y", 0) >= 550:
                return wid
        return None
    wait_for(drop_window, 15, "the drop window at start")
    choose(p, 4, "hide drop window")
    wait_for(lambda: not drop_window(), 10, "the menu to hide the drop window")
    choose(p, 4, "show drop window")
    login = wait_for(lambda: visible_window(display, "Login"), 15, "the importer login from the drop window's item")
    check(not drop_window(), "the drop window waits for the importer login")
    screenshot(display, "tray-05-importer-login")
    xdo(display, "windowactivate", "--sync", login)
    xdo(display, "key", "Escape")
    wait_for(lambda: not visible_window(display, "Login"), 10, "Escape to close the importer login")

    # The main screen's "DER Edider" button forgets the remembered device and
    # shows the device list: the menu's item for the main screen becomes the
    # device list's (from the bottom: Exit, About, it), and a double click
    # brings the hidden list back and opens no menu once the click interval is over.
    xdo(display, "mousemove", "--window", main_wid, "150", "247", "click", "1")
    wait_for(lambda: visible_window(display, TITLE), 15, "the device list")
    check("/Selected/MAC1" not in read_settings(home), "the device list's button forgets the remembered device")
    choose(p, 3, "hide device list")
    wait_for(lambda: not visible_window(display, TITLE), 10, "the menu to hide the device list")
    before = program_windows(display, p.pid)
    mark = logs[p.pid].mark()
    double_click()
    xdo(display, "mousemove", "1010", "760")
    wait_for(lambda: visible_window(display, TITLE), 10, "a double click to bring the device list back")
    # The menu comes only when the click interval ends without a second click.
    logs[p.pid].wait_for(DOUBLE_CLICK, "the program to take the clicks as a double click", since=mark)
    check(program_windows(display, p.pid) <= before | {visible_window(display, TITLE)}, "a double click opens no menu")
    choose(p, 3, "hide device list")
    wait_for(lambda: not visible_window(display, TITLE), 10, "the menu to hide the device list again")
    choose(p, 1, "Exit")
    ends(p, "Exit with the device list's item", remembered=False)

    # SIGTERM with a popup menu open ends the program: the icon's menu, the
    # drop window's (its right button) and the main screen's configuration menu.
    remember(home, device_mac, MODEL, "[Dorvik]\nUsername=admin\nx=900\ny=600\n")

    def icon_menu(main_wid):
        def attempt():
            try:
                return open_menu(p, 3)
            except Failure:
                return None   # until start-up has finished the click offers no menu
        wait_for(attempt, 60, "the icon's menu")

    def drop_window_menu(main_wid):
        wid = wait_for(drop_window, 15, "the drop window")
        popup_by_click(display, p.pid, wid, 30, 30, "the drop window's menu", seconds=15, button=3)

    def configuration_menu(main_wid):
        popup_by_click(display, p.pid, main_wid, 40, 62, "the configuration menu", seconds=15)

    for what, open_it in (("the icon's menu", icon_menu), ("the drop window's menu", drop_window_menu),
                          ("the configuration menu", configuration_menu)):
        p, main_wid = start()
        wait_for(drop_window, 15, "the drop window at start")
        open_it(main_wid)
        screenshot(display, "tray-06-menu-before-sigterm")
        rc = end_by_signal(p, what, seconds=10)
        check(rc == 0, "SIGTERM with %s open ends the program through its shut-down (%s)" % (what, rc))
        check(not os.path.exists(lock), "%s: the single-instance lock is gone" % what)


if __name__ == "__main__":
    sys.exit(run_script(run, "tray-failure"))
