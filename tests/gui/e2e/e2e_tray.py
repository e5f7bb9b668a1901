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
import ctypes
import json
import os
import subprocess
import sys
import time

from harness import (LOCK, MAIN_TITLE, STARTED, TITLE, Failure, check, end_by_signal, geometry, popup_by_click,
                     program_windows, read_settings, ready_devices, remember, run_script, screenshot, start_logged,
                     visible_window, wait_end, wait_for, xdo)

# A model that offers the drop window's items, and a name with a mnemonic mark.
MODEL = "RVM590"
PROFILE = {"defaults": {"model": MODEL, "host_name": "R&D-box", "hd_amount": 2, "raid_type": "RAID1"},
           "count": 1}
# What the program logs when a second click on its icon comes within the click
# interval: a double click, and the menu's timer stopped.
DOUBLE_CLICK = "Tray icon: double click"
# What it logs when its icon's menu ends it, and when a closed window does for
# want of a tray.
EXIT_CHOSEN = "Exit chosen in the icon's menu"
NO_TRAY_END = "no tray holds the program's icon: the program ends"


def x_lib():
    lib = ctypes.CDLL("libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_ulong]
    lib.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def keyboard_held(display):
    """Whether a client holds the keyboard, as an open popup menu does: then the
    display refuses a grab of it (AlreadyGrabbed); a grab that is given is let go
    at once. Asked only once a menu shows, so that it never takes the keyboard
    from under a menu that is about to grab it."""
    lib = x_lib()
    connection = lib.XOpenDisplay(display.encode())
    if not connection:
        raise Failure("no connection to the display %s" % display)
    try:
        status = lib.XGrabKeyboard(connection, lib.XDefaultRootWindow(connection), 0, 1, 1, 0)   # GrabModeAsync
        if status == 0:   # GrabSuccess: nobody held it
            lib.XUngrabKeyboard(connection, 0)
        return status == 1   # AlreadyGrabbed
    finally:
        lib.XCloseDisplay(connection)


def popup_menus(display, pid):
    """The popup menus of process pid on the screen. Besides a menu, GTK maps an
    input-only window of its own off the screen while it takes the keyboard,
    and the icon's tooltip is a window too: neither is the menu."""
    out = set()
    for wid in program_windows(display, pid):
        res = subprocess.run(["xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"], env=dict(os.environ, DISPLAY=display),
                             capture_output=True, text=True, timeout=20)
        if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in res.stdout:
            out.add(wid)
    return out


def embedded(display, wid):
    """Whether the window is a child of another (the tray's) rather than of the
    screen's root: a tray icon that the tray has taken in."""
    tree = subprocess.run(["xwininfo", "-id", wid, "-tree"], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True, timeout=20).stdout
    ids = {line.split(":", 1)[0].strip(): line.split(":", 1)[1].split()[0]
           for line in tree.splitlines() if line.strip().startswith(("Root window id:", "Parent window id:"))}
    return len(ids) == 2 and ids["Root window id"] != ids["Parent window id"]


def tray_icons(display):
    """Centres (x, y) on the screen of the program's icons in the tray: shown,
    of an icon's size and taken in by the tray."""
    out = []
    for wid in xdo(display, "search", "--onlyvisible", "--name", "^NAS_Bramble_Utility$").split():
        g = geometry(display, wid)
        x, y, w, h = g.get("X", -1), g.get("Y", -1), g.get("WIDTH", 0), g.get("HEIGHT", 0)
        if x >= 0 and y >= 0 and 8 <= w <= 64 and 8 <= h <= 64 and embedded(display, wid):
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
        main_wid = wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the remembered device's main screen")
        return p, main_wid

    def alive(p, what):
        """Nothing while the program runs; a failure that says how it ended (its
        last word on that) once it has ended, before `what`."""
        if p.poll() is None:
            return None
        said = [line for line in logs[p.pid].lines if "the program ends" in line]
        raise Failure("the program ended (status %s) before %s%s" % (p.returncode, what,
                                                                    ("; it said: " + said[-1]) if said else ""))

    def waits(p, done, seconds, what):
        """wait_for(done), failing at once when the program has ended meanwhile."""
        return wait_for(lambda: alive(p, what) or done(), seconds, what)

    def ends(p, what, how, remembered=True):
        """The program, asked to end just now, says why (`how`) and ends."""
        rc = wait_end(p, what, time.monotonic(), log=logs[p.pid], line=how)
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
    ends(p, "no tray, Escape on the main screen", NO_TRAY_END)

    p, main_wid = start()
    xdo(display, "mousemove", "--window", main_wid, "722", "17", "click", "1")   # its close button
    ends(p, "no tray, the main screen's close button", NO_TRAY_END)

    # --- a tray ----------------------------------------------------------------
    r.procs.append(subprocess.Popen(["trayer", "--edge", "top", "--align", "left", "--widthtype", "request",
                                     "--height", "32", "--SetDockType", "true", "--expand", "false"],
                                    env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL))
    wait_for(lambda: xdo(display, "search", "--name", "^panel$"), 15, "the tray")

    def open_menu(p, what="the icon's menu", alone=None):
        """Clicks the icon once and waits for its menu to show and hold the
        keyboard, so that keys sent now are the menu's: the menu's windows. A
        second click would make a double click of the first, and the menu
        comes only once the click interval is over. `alone` (a check's words):
        no other menu shows before or beside it."""
        before = popup_menus(display, p.pid)
        x, y = shown_tray_icon(display)
        xdo(display, "mousemove", str(x), str(y), "click", "1")
        menu = waits(p, lambda: popup_menus(display, p.pid) - before, 30, what + " after a click")
        waits(p, lambda: keyboard_held(display), 10, what + " to hold the keyboard")
        # Off the icon before any key, as a hand leaves it: a tooltip that
        # shows under a pointer left there is a window of its own, and what
        # its showing does to the pointer may reach the menu between two keys.
        xdo(display, "mousemove", "1010", "760")
        if alone:
            check(not before and popup_menus(display, p.pid) == menu, alone)
        return menu

    def double_click():
        x, y = shown_tray_icon(display)
        xdo(display, "mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "150", "1")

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
    wait_end(second, "the second start, the caution answered", time.monotonic())
    check(p.poll() is None and os.path.exists(lock), "the running copy runs on with its lock")

    # Escape only hides the main screen now; a double click brings it back.
    escape_until(main_wid, lambda: not visible_window(display, MAIN_TITLE))
    waits(p, lambda: not visible_window(display, MAIN_TITLE), 10, "Escape to hide the main screen")
    double_click()
    waits(p, lambda: visible_window(display, MAIN_TITLE), 10, "a double click to bring the main screen back")
    check(p.poll() is None, "with a tray the hidden main screen left the program running")

    # A single click opens the menu; Escape leaves it.
    menu = open_menu(p)
    screenshot(display, "tray-02-menu-en")
    xdo(display, "key", "Escape")
    waits(p, lambda: not (program_windows(display, p.pid) & menu), 10, "Escape to close the menu")

    # The About box (the menu's item above Exit, titled as the main screen) runs
    # its own loop; Exit ends it and the program.
    open_menu(p)
    xdo(display, "key", "Up", "Up", "Return")
    xdo(display, "mousemove", "1010", "760")   # no tooltip of the icon
    about = lambda: set(xdo(display, "search", "--onlyvisible", "--name", "^%s$" % MAIN_TITLE).split()) - {main_wid}
    waits(p, about, 15, "the About box")
    screenshot(display, "tray-03-about")
    open_menu(p)
    xdo(display, "key", "Up", "Return")
    ends(p, "Exit while the About box is open", EXIT_CHOSEN)

    # The same with the tool login popup open (the Media Player tool).
    p, main_wid = start()
    before = program_windows(display, p.pid)
    xdo(display, "mousemove", "--window", main_wid, "74", "351", "click", "1")
    wait_for(lambda: program_windows(display, p.pid) - before, 15, "the login popup")
    open_menu(p)
    screenshot(display, "tray-04-menu-over-popup")
    xdo(display, "key", "Up", "Return")
    ends(p, "Exit while the login popup is open", EXIT_CHOSEN)

    def choose(p, ups, what, alone=None):
        """Opens the menu (open_menu) and takes the item `ups` places above its
        bottom (Exit is 1). The main screen shows only once start-up has
        finished, so the click offers a menu."""
        menu = open_menu(p, "the icon's menu for " + what, alone)
        xdo(display, "key", *(["Up"] * ups + ["Return"]))
        waits(p, lambda: not (program_windows(display, p.pid) & menu), 10, "the menu to close after " + what)

    # With an importer login the menu holds, from its bottom: Exit, About, the
    # drop window's stay-on-top check, the drop window, the main screen.
    remember(home, device_mac, MODEL, "[Dorvik]\nUsername=admin\nx=900\ny=600\n")
    p, main_wid = start()
    shown_tray_icon(display)
    stay = lambda: read_settings(home).get("/Dorvik/StayOnTop")
    for want in ("1", "0"):
        choose(p, 3, "stays on top")
        waits(p, lambda: stay() == want, 10, "the stay-on-top choice %s in the settings file (%s)" % (want, stay()))
    choose(p, 5, "hide main screen")
    waits(p, lambda: not visible_window(display, MAIN_TITLE), 10, "the menu to hide the main screen")
    choose(p, 5, "show main screen")
    waits(p, lambda: visible_window(display, MAIN_TITLE), 10, "the menu to show the main screen again")
    # The drop window, shown at start, hides through its item; shown again it asks
    # for the importer login first, the device's share list not being known yet.
    def drop_window():
        for wid in program_windows(display, p.pid):
            g = geometry(display, wid)
            if g.get("X", 0) >= 850 and g.get("Y", 0) >= 550:
                return wid
        return None
    waits(p, drop_window, 15, "the drop window at start")
    choose(p, 4, "hide drop window")
    waits(p, lambda: not drop_window(), 10, "the menu to hide the drop window")
    choose(p, 4, "show drop window")
    login = waits(p, lambda: visible_window(display, "Login"), 15, "the importer login from the drop window's item")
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
    waits(p, lambda: visible_window(display, TITLE), 15, "the device list")
    # The settings file is written in the background.
    waits(p, lambda: "/Selected/MAC1" not in read_settings(home), 10,
          "the device list's button to forget the remembered device")
    choose(p, 3, "hide device list")
    waits(p, lambda: not visible_window(display, TITLE), 10, "the menu to hide the device list")
    mark = logs[p.pid].mark()
    double_click()
    xdo(display, "mousemove", "1010", "760")
    waits(p, lambda: visible_window(display, TITLE), 10, "a double click to bring the device list back")
    # The menu comes only when the click interval ends without a second click:
    # the program has taken the clicks as a double click, and no menu shows
    # once that interval is over (the next single click starts one).
    logs[p.pid].wait_for(DOUBLE_CLICK, "the program to take the clicks as a double click", since=mark)
    choose(p, 3, "hide device list", alone="a double click opens no menu")
    waits(p, lambda: not visible_window(display, TITLE), 10, "the menu to hide the device list again")
    choose(p, 1, "Exit")
    ends(p, "Exit with the device list's item", EXIT_CHOSEN, remembered=False)

    # SIGTERM with a popup menu open ends the program: the icon's menu, the
    # drop window's (its right button) and the main screen's configuration menu.
    remember(home, device_mac, MODEL, "[Dorvik]\nUsername=admin\nx=900\ny=600\n")

    def icon_menu(main_wid):
        open_menu(p)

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
        rc = end_by_signal(p, what, seconds=10, log=logs[p.pid])
        check(rc == 0, "SIGTERM with %s open ends the program through its shut-down (%s)" % (what, rc))
        check(not os.path.exists(lock), "%s: the single-instance lock is gone" % what)


if __name__ == "__main__":
    sys.exit(run_script(run, "tray-failure"))
