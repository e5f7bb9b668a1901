#!/usr/bin/env python3
"""Start-up with a remembered device, and the end of the program from outside.

The whole program beside a simulated device, as in e2e_startup.py (same
arguments, same helpers): the remembered device's main screen waits for the
device's answer, not for a fixed pause; SIGTERM and SIGINT end the program
through its shut-down even while a popup runs its own loop; a lock file left
by a crashed instance does not keep the program out; SIGTERM keeps the drop
window's moved position as the menu-bar icon's Exit does. Against a device
whose web server falls silent in the middle of the web login, Cancel and
SIGTERM end the login's wait at once, and a login left to fail is told to
the user and opens the device's start page, the one its log names. What
the program logs on its way out (a web tool's page that refused another
user's connections) goes to its log, never to a window the exit would
wait on.

    e2e_shutdown.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import json
import os
import signal
import subprocess
import sys
import time

from harness import (LOCK, MAIN_TITLE, MODEL, STARTED, TITLE, check, display_with_window_manager, drag,
                     end_by_signal, geometry, lan, lan_and_folder, launch, program_env, program_windows,
                     read_settings, ready_devices, recorded, remember, requests, run_as_root, screenshot,
                     shut_down_line, start_logged, start_sim, stop, type_into, visible_window, wait_end, wait_for,
                     xdo)


def run(cleanup):
    st, home = lan_and_folder(cleanup, "bramble-e2e-")
    name, ns = st["name"], st["program_ns"]
    lock = os.path.join(home, LOCK)
    sim = start_sim(name, "--print-devices", "--model", MODEL)
    device_mac = ready_devices(sim)[0]["mac"].lower()
    record = sim["record"]
    display, wm = display_with_window_manager(cleanup, "shutdown-failure")

    def start(**extra):
        """The program, its log read into p.log (and passed on to the script's)."""
        p, p.log = start_logged(lambda **popen: launch(ns, program_env(display, home, **extra),
                                                       lambda q: cleanup.callback(stop, q), **popen))
        return p

    def end(p, sig, what):
        rc = end_by_signal(p, what, sig, log=p.log)
        check(rc == 0, "%s: %s ends the program with status 0 (%s)" % (what, signal.Signals(sig).name, rc))
        check(not os.path.exists(lock), "%s: the single-instance lock is gone" % what)

    # A lock file of a crashed instance whose pid now belongs to a running
    # process (here the window manager's): the program starts all the same.
    with open(lock, "w") as fh:
        fh.write("%d\0" % wm.pid)
    os.chmod(lock, 0o600)
    first = start()
    wid = wait_for(lambda: visible_window(display, TITLE), STARTED, "the device list despite a stale lock")
    check(open(lock).read().strip("\0") == str(first.pid), "the stale lock is taken over")

    # A message popup (Connect with no row selected) runs its own loop.
    before = program_windows(display, first.pid)
    xdo(display, "mousemove", "--window", wid, "60", "53", "click", "1")
    wait_for(lambda: program_windows(display, first.pid) - before, 60, "the message popup")
    screenshot(display, "shutdown-01-message")
    end(first, signal.SIGTERM, "message popup open")

    # The remembered device's main screen comes with its answer: with the
    # wait made longer than the test, only the answer can show it. The file
    # keeps the address the device was selected at, as a first run leaves it.
    remember(home, device_mac, more="[Dorvik]\nIP=192.0.2.10\n")
    t0 = time.time()
    second = start(BRAMBLE_TEST_REMEMBERED_WAIT_MS="600000")
    main_wid = wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED,
                        "the main screen with the device's answer")
    check("get_config" in requests(record, t0 - 1), "the remembered device was asked for its settings")
    check(read_settings(home).get("/Selected/MAC1") == device_mac, "the remembered device stays")

    # The login popup of a web tool (Media Player) runs its own loop too.
    before = program_windows(display, second.pid)
    xdo(display, "mousemove", "--window", main_wid, "74", "351", "click", "1")
    wait_for(lambda: program_windows(display, second.pid) - before, 60, "the login popup")
    screenshot(display, "shutdown-02-login-popup")
    end(second, signal.SIGINT, "login popup open")

    # A remembered device that does not answer: no main screen before the
    # wait ends, and no device list either (the search is not started).
    remember(home, "02:00:00:00:00:99")
    t3 = time.time()
    third = start(BRAMBLE_TEST_REMEMBERED_WAIT_MS="600000")
    wait_for(lambda: os.path.exists(lock), STARTED, "the third start")
    # Its request for the device has gone out: the start-up is past the
    # place where a window would be shown instead of waiting.
    wait_for(lambda: "get_config" in requests(record, t3), STARTED, "the third start's request for its device")
    check(not visible_window(display, MAIN_TITLE), "without an answer the main screen waits")
    check(not visible_window(display, TITLE), "without an answer no device list appears")
    end(third, signal.SIGTERM, "waiting for the remembered device")

    fourth = start(BRAMBLE_TEST_REMEMBERED_WAIT_MS="1000")
    wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the main screen once the wait has ended")
    # The wait's verdict (which would show the device list for a disputed
    # device) is logged before the main screen shows.
    fourth.log.wait_for("The start-up wait for the remembered device 02:00:00:00:00:99 ended: it did not answer "
                        "with the key kept for it.", "the start-up wait's verdict")
    check(not visible_window(display, TITLE), "the device list stays hidden behind the remembered device")
    screenshot(display, "shutdown-03-unanswered-device")
    end(fourth, signal.SIGTERM, "main screen without answer")

    drop_window_position_survives_sigterm(display, home, start, end, device_mac)
    failed_exit_save_is_told(display, home, start)
    refused_page_connections_are_logged_at_the_exit(display, home, ns, start, end, device_mac)
    web_login_to_a_stalling_device(display, home, name, sim, start, end, cleanup)
    return 0


def window_at(display, pid, x, y):
    """The program's window whose top-left corner is at (x, y): (wid, width, height), or None."""
    for wid in program_windows(display, pid):
        g = geometry(display, wid)
        if (g["X"], g["Y"]) == (x, y):
            return wid, g["WIDTH"], g["HEIGHT"]
    return None


def drop_window_position_survives_sigterm(display, home, start, end, mac):
    """The drop window dragged to a new place: SIGTERM keeps that place for
    the next start, as the menu-bar icon's Exit does."""
    at = (40, 680)   # below the main screen, which stands in the middle
    remember(home, mac, more="[Dorvik]\nUsername=admin\nPassword=YWRtaW4=\nRememberMe=1\nMAC=%s\nIP=192.0.2.10\n"
             "Port=21\nShareList=public,rw;\nx=%d\ny=%d\nStayOnTop=1\n" % (mac, at[0], at[1]))
    p = start()
    wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the main screen beside the drop window")
    wid, w, h = wait_for(lambda: window_at(display, p.pid, *at), 60, "the drop window at its saved place")
    x, y = at[0] + w // 2, at[1] + h // 2
    drag(display, (x, y), (x + 500, y - 10), lambda: window_at(display, p.pid, *at) is None)
    moved = wait_for(lambda: (lambda g: (g["X"], g["Y"]) if (g["X"], g["Y"]) != at else None)(geometry(display, wid)),
                     60, "the drop window to follow the drag")
    check(abs(moved[0] - (at[0] + 500)) <= 2 and abs(moved[1] - (at[1] - 10)) <= 2,
          "the drag moved the drop window (to %s)" % (moved,))
    screenshot(display, "shutdown-04-drop-window-moved")
    end(p, signal.SIGTERM, "drop window moved")
    kept = read_settings(home)
    check((kept.get("/Dorvik/x"), kept.get("/Dorvik/y")) == (str(moved[0]), str(moved[1])),
          "SIGTERM keeps the drop window's new place %s (saved %s, %s)"
          % (moved, kept.get("/Dorvik/x"), kept.get("/Dorvik/y")))


def stand_in_browser(home):
    """A browser that only notes what it was asked to open (in home/opened,
    begun afresh): the PATH that finds it, and the note's path."""
    tools = os.path.join(home, "bin")
    os.makedirs(tools, exist_ok=True)
    opened = os.path.join(home, "opened")
    if os.path.exists(opened):
        os.remove(opened)
    with open(os.path.join(tools, "xdg-open"), "w") as fh:
        fh.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % opened)
    os.chmod(os.path.join(tools, "xdg-open"), 0o755)
    return tools + os.pathsep + os.environ.get("PATH", ""), opened


def refused_page_connections_are_logged_at_the_exit(display, home, ns, start, end, mac):
    """A web tool's page (Media Player after its login) served to the browser;
    another user of this computer connects to it several times and is
    refused. The page still served at SIGTERM says so in the log as it ends:
    that goes to the log, never to a window, and the program ends."""
    remember(home, mac)
    path, opened = stand_in_browser(home)
    p = start(PATH=path)
    main_wid = wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the main screen")
    xdo(display, "mousemove", "--window", main_wid, "74", "351", "click", "1")
    popup = wait_for(lambda: visible_window(display, "Login"), 60, "the login popup")
    for y in (29, 54):
        type_into(display, popup, 190, y, "admin")
    xdo(display, "mousemove", "--window", popup, "250", "155", "click", "1")   # OK, at the right
    page = wait_for(lambda: os.path.exists(opened) and open(opened).read().split(), 60, "the browser")[-1]
    check(page.startswith("http://127.0.0.1:"), "the browser is given the program's own page (%s)" % page)
    host_port, _, page_path = page[len("http://"):].partition("/")
    host, port = host_port.split(":")
    knock = ("import socket\n"
             "refused = 0\n"
             "for _ in range(5):\n"
             "    s = socket.create_connection((%r, %s), timeout=20)\n"
             "    s.sendall(b'GET /%s HTTP/1.0\\r\\n\\r\\n')\n"
             "    try:\n"
             "        refused += s.recv(100) == b''\n"
             "    except ConnectionResetError:\n"
             "        refused += 1\n"
             "print(refused)\n" % (host, port, page_path))
    other = subprocess.run(["ip", "netns", "exec", ns, "setpriv", "--reuid=65534", "--regid=65534",
                            "--clear-groups", sys.executable, "-c", knock],
                           capture_output=True, text=True, timeout=120)
    check(other.stdout.strip() == "5", "another user's 5 connections to the page are closed unanswered (%s %s)"
          % (other.stdout.strip(), other.stderr.strip()[-500:]))
    end(p, signal.SIGTERM, "a page that refused another user's connections still served")
    # The log's last lines follow the end: their reader may still be at them.
    p.log.wait_for("5 connections from another user to a page of this program were refused.",
                   "the refused connections told in the log as the page ends")
    print("ok: the refused connections are told in the log as the page ends", flush=True)


def failed_exit_save_is_told(display, home, start):
    """A change that only the exit writes (the drop window's new place), with
    KTB.conf replaced by a folder meanwhile: the program says that the
    settings are lost before it ends, and SIGTERM still ends it."""
    settings = os.path.join(home, ".KTB", "KTB.conf")
    p = start()
    wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the main screen beside the drop window")
    at = (int(read_settings(home)["/Dorvik/x"]), int(read_settings(home)["/Dorvik/y"]))
    wid, w, h = wait_for(lambda: window_at(display, p.pid, *at), 60, "the drop window at its saved place")
    x, y = at[0] + w // 2, at[1] + h // 2
    drag(display, (x, y), (x - 100, y - 5), lambda: window_at(display, p.pid, *at) is None)
    wait_for(lambda: (geometry(display, wid)["X"], geometry(display, wid)["Y"]) != at, 60, "the drop window to move")
    os.unlink(settings)
    os.mkdir(settings, 0o700)
    mark = p.log.mark()
    asked = time.monotonic()
    p.send_signal(signal.SIGTERM)
    told = wait_for(lambda: visible_window(display, "Warning") or p.poll() is not None, 60,
                    "a word on the lost settings, or the end")
    check(told is not True and p.poll() is None, "the failed save is told before the program ends")
    screenshot(display, "shutdown-05-exit-save-failed")
    # The word closes by itself after 5 s: nobody may be there when the end
    # came from outside.
    rc = wait_end(p, "the word on the lost settings, SIGTERM", asked, log=p.log,
                  line=shut_down_line(signal.SIGTERM), since=mark)
    check(rc == 0, "SIGTERM ends the program with status 0 (%s)" % rc)
    os.rmdir(settings)


def web_logins(record):
    return [e for e in recorded(record) if e.get("web") == "login"]


def web_login_to_a_stalling_device(display, home, lan_name, first_sim, start, end, cleanup):
    """A device whose web server answers the web login with its status line
    and cookie and then says nothing, holding the connection for 20 s (inside
    the login's own 30 s limit, and longer than a busy machine takes to press
    Cancel): Cancel and SIGTERM must end the
    login's wait before the device gives up; left alone, the failed login
    is told and the device's start page opens, the page the log names."""
    lan("stop-sim", "--lan", lan_name, "--pid", first_sim["pid"])
    profile = os.path.join(home, "stall.json")
    with open(profile, "w", encoding="utf-8") as fh:
        json.dump({"defaults": {"model": MODEL, "web": "stall", "web_hold": 20}, "count": 1}, fh)
    sim = start_sim(lan_name, "--print-devices", "--profile", profile)
    device = ready_devices(sim)[0]
    record = sim["record"]
    remember(home, device["mac"])
    # The browser: a stand-in that notes what it was asked to open.
    path, opened = stand_in_browser(home)

    def open_main():
        p = start(PATH=path)
        return p, wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the stalling device's main screen")

    def web_login(main_wid, count):
        """Media Player, the login popup filled in: the wait of the web login."""
        xdo(display, "mousemove", "--window", main_wid, "74", "351", "click", "1")
        popup = wait_for(lambda: visible_window(display, "Login"), 60, "the login popup")
        for y in (29, 54):
            type_into(display, popup, 190, y, "admin")
        xdo(display, "mousemove", "--window", popup, "250", "155", "click", "1")   # OK, at the right
        return wait_for(lambda: visible_window(display, "Please wait"), 20, "the wait of web login %d" % count)

    def outcome(count):
        """How the device's web server saw login `count` end."""
        logins = wait_for(lambda: len(web_logins(record)) >= count and web_logins(record), 20,
                          "the device's note of web login %d" % count)
        return logins[count - 1].get("result")

    p, main_wid = open_main()
    wait = web_login(main_wid, 1)
    screenshot(display, "shutdown-06-web-login-wait")
    xdo(display, "windowactivate", "--sync", wait)
    xdo(display, "key", "Escape")
    wait_for(lambda: not visible_window(display, "Please wait"), 15, "Cancel to end the wait")
    check(outcome(1) == "client left", "Cancel hangs up on the silent web server before it gives up")
    check(p.poll() is None, "the program runs on after a cancelled web login")

    web_login(main_wid, 2)
    end(p, signal.SIGTERM, "web login waiting for a silent server")
    check(outcome(2) == "client left", "SIGTERM hangs up on the silent web server before it gives up")

    p, main_wid = open_main()
    web_login(main_wid, 3)
    wait_for(lambda: visible_window(display, "Warning"), 60, "the word that the web login failed")
    screenshot(display, "shutdown-07-web-login-failed")
    root = "http://%s/" % device["ip"]
    wait_for(lambda: os.path.exists(opened), 60, "the browser")
    check(open(opened).read().split() == [root], "the browser opens the device's start page %s" % root)
    p.log.wait_for("ConnectPage: url=(%s)" % root, "the log naming the page that opened")
    print("ok: the log names the page that opened", flush=True)
    end(p, signal.SIGTERM, "after a failed web login")


if __name__ == "__main__":
    sys.exit(run_as_root(run))
