"""Driving the initialisation wizard of the real program, for end-to-end tests.

The program runs as a person starts it (e2e_startup.Run: a test LAN, a
virtual display with a window manager, a temporary HOME), with an
uninitialised simulated device remembered, so that its main screen comes up
by itself and offers the wizard.

    with WizardSession("wizard-failure") as s:
        s.start_device()                       # a fresh device (profile and faults)
        s.start_program()                      # its main screen
        s.open_wizard()                        # configuration menu -> welcome page
        s.login("admin", "admin")              # -> the type page
        s.next("password", via=("check",))     # Next, then the page the route reaches
        entry = s.wait_for_request("network")  # what the device logged

Pages are told apart by their header, since every page's window is called
"Initialized Wizard": the width of the title drawn there, compared with the
same text set in the header's face, and whether a step ("step: 2 of 4")
stands beside it. The two network pages share their title; the second is the
other window. A page the route may pass over unseen (the network check,
which the device may answer at once) is named in `via`; any other page fails
the wait at once. Positions are the pages' own client coordinates (English
layout). Every wait is bounded and raises Failure.
"""
import datetime
import itertools
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_startup import (MAIN_TITLE, Failure, Run, check, recorded, region_pixels,  # noqa: E402,F401
                         run_script, screenshot, text_pixels, visible_window, wait_for, xdo)

PAGE_WINDOW = "Initialized Wizard"
DEVICE_IP = "192.0.2.10"
DEVICE_MAC = "02:42:c0:00:02:0a"   # the simulator makes it from the device's address
MODEL = "RVM170"                   # offers the wizard in its configuration menu
# An uninitialised device with two disks and no volume yet.
DEVICE = {"model": MODEL, "status": 5, "raid_type": "", "hd_amount": 2}

# Each page's title; the step label beside it on the pages in STEPPED.
TITLES = {"welcome": "Welcome", "type": "Choose a wizard type", "ethernet": "Setup Network",
          "pppoe": "Setup Network", "check": "Check Network Connection", "volume": "Choose HDD Configuration",
          "password": "Change Admin Password", "general": "Enter General Information",
          "summary": "Confirm Settings", "progress": "Setting Up the Device",
          "complete": "Device Initialization Complete", "incomplete": "Device Initialization Not Complete"}
STEPPED = {"ethernet", "pppoe", "check", "password", "general", "summary"}
TOLERANCE = 2      # pixels between the toolkit's title and the same text set here
INK_SUM = 450      # a pixel darker than this (r + g + b) is ink on the page's light background

# Footer buttons of the English layout: (x, y) of their middle in the page.
BUTTONS = {"Back": (457, 379), "Next": (517, 379), "Login": (517, 379),
           "Cancel": (577, 379), "Finish": (577, 379)}
USER_BOX = (200, 111)
PASSWORD_BOX = (200, 136)


def _ink_width(pixels):
    cols = [x for x, _, rgb in pixels if sum(rgb) < INK_SUM]
    return max(cols) - min(cols) + 1 if cols else 0


def title_width(text, face="Liberation-Sans-Bold"):
    """Ink width of a page title set in the header's face (15 px bold, Arial's metric twin),
    or of a text in another 15 px `face`."""
    out = subprocess.run(["convert", "-background", "white", "-fill", "black", "-font", face,
                          "-density", "72", "-pointsize", "15", "label:" + text, "-depth", "8", "txt:-"],
                         capture_output=True, text=True, timeout=30).stdout
    return _ink_width(text_pixels(out))


class WizardSession(Run):
    def __init__(self, shot="wizard-failure"):
        # The program's clock in UTC, so that its time zone and time are known here.
        super().__init__(shot, env={"TZ": "UTC"})
        self.device = self.program = self.main = None
        self.current = (None, None)     # (page, window) last reached
        self.widths = {}

    def __exit__(self, kind, exc, tb):
        if isinstance(exc, Failure) and self.display:
            print("last page reached: %s" % (self.current[0],), flush=True)
        return super().__exit__(kind, exc, tb)

    # --- the device and the program -------------------------------------------
    def start_device(self, faults=(), **profile):
        """A fresh simulated device (DEVICE with `profile` over it) at DEVICE_IP."""
        path = os.path.join(self.home, "device.json")
        with open(path, "w", encoding="utf-8") as fh:
            json.dump({"defaults": dict(DEVICE, **profile), "devices": [{"ip": DEVICE_IP}]}, fh)
        args = ["--profile", path]
        for fault in faults:
            args += ["--fault", fault]
        self.device = self.sim(*args)
        return self.device

    def stop_device(self):
        self.stop_sim(self.device)
        self.device = None

    def start_program(self):
        """The program with the device remembered; returns once its main screen is shown."""
        os.makedirs(os.path.join(self.home, ".KTB"), mode=0o700, exist_ok=True)
        with open(os.path.join(self.home, ".KTB", "KTB.conf"), "w", encoding="utf-8") as fh:
            fh.write("[Selected]\nMAC1=%s\nModelID=%s\n" % (DEVICE_MAC, MODEL))
        self.program = self.start()
        self.main = wait_for(lambda: visible_window(self.display, MAIN_TITLE), 40, "the main screen of the device")
        return self.program

    def stop_program(self):
        self.program.send_signal(signal.SIGTERM)
        check(self.program.wait(timeout=20) == 0, "the program ends normally")
        self.program = None

    # --- the screen -------------------------------------------------------------
    def xdo(self, *args):
        return xdo(self.display, *args)

    def visible(self, name):
        return visible_window(self.display, name)

    def screenshot(self, name):
        return screenshot(self.display, name)

    def _measure(self, wid):
        """(title width, step shown) of the page in window wid, from one picture
        of its header: the title from x 10 to 480, the step right of 485."""
        header = region_pixels(self.display, wid, 10, 12, 605, 30)
        title = _ink_width([p for p in header if p[0] < 470 and p[1] < 24])
        step = _ink_width([p for p in header if p[0] >= 475 and p[1] >= 8]) > 0
        return title, step

    def _names(self, measured):
        """The pages whose header looks like `measured`."""
        width, step = measured
        if not width:
            return []
        for name, text in TITLES.items():
            if text not in self.widths:
                self.widths[text] = title_width(text)
        return [n for n, t in TITLES.items() if (n in STEPPED) == step and abs(self.widths[t] - width) <= TOLERANCE]

    def reach(self, name, via=(), seconds=20):
        """Waits until page `name` is on screen, passing over the pages in `via`;
        returns its window. The page last reached may stay meanwhile; any other
        page, or a warning popup, fails at once."""
        left_name, left_wid = self.current
        odd = []

        def shown():
            if self.visible("(Warning|Error)"):
                raise Failure("a warning popup instead of the wizard page %r (after %r)" % (name, left_name))
            wids = self.xdo("search", "--onlyvisible", "--name", "^%s$" % PAGE_WINDOW).split()
            for wid in wids:
                if wid == left_wid:
                    continue
                names = self._names(self._measure(wid))
                if name in names:
                    return wid
                if names and not set(names) & set(via):
                    odd.append(names)
                    # Twice the same stranger (a page half-drawn is not yet one).
                    if odd[-2:] == [names, names]:
                        raise Failure("the wizard showed %s instead of %r (after %r)" % (names, name, left_name))
            return None
        wid = wait_for(shown, seconds, "the wizard page %r (after %r)" % (name, left_name))
        self.current = (name, wid)
        time.sleep(0.3)
        return wid

    def click(self, x, y):
        """A click at a control's place in the page last reached (client coordinates)."""
        self.xdo("mousemove", "--window", self.current[1], str(x), str(y), "click", "1")
        time.sleep(0.3)

    def type_into(self, x, y, text):
        """Clicks a text box, selects what it holds and types over it (an empty text empties it)."""
        self.xdo("windowactivate", "--sync", self.current[1])
        self.click(x, y)
        self.xdo("key", "ctrl+a")
        if not text:
            self.xdo("key", "BackSpace")
        for ascii, piece in itertools.groupby(text, lambda c: ord(c) < 128):
            if ascii:
                self.xdo("type", "--delay", "15", "".join(piece))
            else:
                # The toolkit's own way to type a letter the keyboard lacks.
                for c in piece:
                    self.xdo("key", "ctrl+shift+u")
                    self.xdo("type", "--delay", "15", "%x " % ord(c))
        time.sleep(0.2)

    def press(self, button):
        self.click(*BUTTONS[button])

    def next(self, name, via=(), seconds=20):
        """Next on the page last reached, then the page `name` of the route."""
        self.press("Next")
        return self.reach(name, via, seconds)

    def status_width(self):
        """Ink width of the progress page's status line (15 px, from (100, 135), above the bar)."""
        return _ink_width(region_pixels(self.display, self.current[1], 98, 133, 440, 24))

    def warning(self, shot=None, seconds=30):
        """Closes the warning popup once it shows (with a screenshot `shot` first)."""
        popup = wait_for(lambda: self.visible("Warning"), seconds, "a warning popup")
        if shot:
            self.screenshot(shot)
        self.xdo("windowactivate", "--sync", popup)
        self.xdo("key", "Return")
        wait_for(lambda: not self.visible("Warning"), 10, "the warning popup to close")

    def end_wizard(self, button="Cancel"):
        """Cancel (or Finish) ends the wizard: no page stays, the main screen is back."""
        self.press(button)
        wait_for(lambda: not self.visible(PAGE_WINDOW), 10, "the wizard to close")
        wait_for(lambda: self.visible(MAIN_TITLE), 10, "the main screen back")
        self.current = (None, None)

    # --- the wizard ---------------------------------------------------------------
    def open_wizard(self, by_button=False):
        """The welcome page, from the main screen's configuration menu (its first
        item) or from its "Run Initialization Wizard" button."""
        for _ in range(3):
            self.xdo("windowactivate", "--sync", self.main)
            if by_button:
                self.xdo("mousemove", "--window", self.main, "636", "186", "click", "1")
            else:
                self.xdo("mousemove", "--window", self.main, "30", "62", "click", "1")
                time.sleep(0.5)
                self.xdo("key", "Down", "Return")
            try:
                return self.reach("welcome", seconds=10)
            except Failure:
                self.xdo("key", "Escape")    # a menu still open while start-up finished
        raise Failure("the wizard did not open from the main screen")

    def login(self, user, password, then="type"):
        """Types the account on the welcome page and presses Login; waits for
        the page `then` (None: returns at once)."""
        for place, text in ((USER_BOX, user), (PASSWORD_BOX, password)):
            self.type_into(place[0], place[1], text)
        self.press("Login")
        return self.reach(then) if then else None

    # --- the device's log ---------------------------------------------------------
    def requests(self, name, since=0.0):
        """The device's log of received requests called `name` (dicts), from `since` on."""
        return [e for e in recorded(self.device["record"]) if e.get("name") == name and e.get("time", 0) >= since]

    def wait_for_request(self, name, since=0.0, seconds=15):
        return wait_for(lambda: (self.requests(name, since) or [None])[-1], seconds, "a %r request" % name)


def text_items(entry):
    return [tuple(i) for i in entry.get("items", [])]


def utc_text(seconds):
    """Date and time texts ("2026-12-13", "02:04:15") of an epoch time in UTC."""
    when = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    return when.strftime("%Y-%m-%d"), when.strftime("%H:%M:%S")
