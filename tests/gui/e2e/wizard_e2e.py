"""Driving the initialisation wizard of the real program, for end-to-end tests.

The program runs as a person starts it: in the program namespace of a small
test LAN (tests/net/lan/lan.py), beside the simulated device, on its own
virtual display with a window manager and a temporary HOME. The controller
selects the one device it hears, so the main screen comes up by itself.

    from wizard_e2e import WizardSession, Failure

    with WizardSession(program, lan_py, shot_dir, sim_args=["--model", "RVM590"]) as s:
        s.open_wizard()                          # configuration menu -> wizard
        s.login("admin", "admin")                # welcome page; waits for the type page
        s.click_button("Next")                   # footer buttons by name
        s.wait_for_page("Check Network Connection")
        s.click(135 + 60, 101 + 10); s.type_text("...")   # a page control at its place
        entry = s.wait_for_request("network")    # what the device logged
        s.screenshot("04-check")

Pages are found by their title: every page's window is called "Initialized
Wizard", so the title drawn in the page's header is compared by its width
with the same text set in the header's face. Positions are the pages' own
fixed client coordinates (English layout). Every wait is bounded and raises
Failure. Needs root; a test returns 77 (skipped) without it.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

PAGE_WINDOW = "Initialized Wizard"
MAIN_WINDOW = "NAS Bramble Utility"
# Footer buttons of the English layout: (x, y) of their middle in the page.
BUTTONS = {"Skip": (397, 379), "Back": (457, 379), "Next": (517, 379), "Login": (517, 379),
           "Cancel": (577, 379), "Exit": (577, 379), "Finish": (577, 379)}
USER_BOX = (200, 111)
PASSWORD_BOX = (200, 136)
INK_SUM = 450   # a pixel darker than this (r + g + b) is ink on the page's light background


# The run's checks and bounded waits are e2e_startup's; importing it needs the
# program, LAN tool and screenshot folder on the command line, as every e2e
# script takes them.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_startup import Failure, check, wait_for  # noqa: E402,F401


def _pixels(out):
    """(x, y, (r, g, b)) from "import ... txt:-" lines, scaled to 0..255 whatever the depth."""
    lines = out.splitlines()
    if not lines:
        return []
    top = int(lines[0].split(",")[2]) if lines[0].count(",") >= 3 else 255
    pixels = []
    for line in lines[1:]:
        where, rest = line.split(":", 1)
        x, y = (int(v) for v in where.split(","))
        rgb = tuple(int(float(v) * 255 / top) for v in rest.split("(")[1].split(")")[0].split(",")[:3])
        pixels.append((x, y, rgb))
    return pixels


def _ink_width(pixels):
    cols = [x for x, _, rgb in pixels if sum(rgb) < INK_SUM]
    return max(cols) - min(cols) + 1 if cols else 0


def title_width(text):
    """Ink width of a page title set in the header's face (15 px bold, Arial's metric twin)."""
    out = subprocess.run(["convert", "-background", "white", "-fill", "black", "-font", "Liberation-Sans-Bold",
                          "-density", "72", "-pointsize", "15", "label:" + text, "-depth", "8", "txt:-"],
                         capture_output=True, text=True, timeout=30).stdout
    return _ink_width(_pixels(out))


class WizardSession:
    def __init__(self, program, lan_py, shot_dir, sim_args=()):
        self.program, self.lan_py, self.shot_dir = program, lan_py, shot_dir
        self.sim_args = list(sim_args)
        self.procs, self.xvfb, self.display, self.lan_name, self.home = [], None, None, None, None
        self.widths = {}

    # --- set-up --------------------------------------------------------------
    def lan(self, *args):
        res = subprocess.run([sys.executable, self.lan_py] + list(args), capture_output=True, text=True,
                             timeout=120)
        if res.returncode != 0:
            raise Failure("lan.py %s: %s" % (args[0], res.stderr))
        return res.stdout

    def __enter__(self):
        os.makedirs(self.shot_dir, exist_ok=True)
        try:
            st = json.loads(self.lan("up", "--format", "json"))
            self.lan_name, ns = st["name"], st["program_ns"]
            sim = dict(line.split("=", 1) for line in
                       self.lan("sim", "--lan", self.lan_name, "--", "--print-devices", *self.sim_args).split())
            self.record = sim["record"]
            self.ready = json.load(open(sim["ready"], encoding="utf-8"))
            self._start_display()
            self.home = tempfile.mkdtemp(prefix="bramble-wizard-e2e-")
            env = dict(os.environ, DISPLAY=self.display, HOME=self.home, BRAMBLE_TEST_TICK_MS="100",
                       ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=0"))
            env.pop("XAUTHORITY", None)
            self.program_proc = subprocess.Popen(["ip", "netns", "exec", ns, self.program], env=env,
                                                 stdin=subprocess.DEVNULL)
            self.procs.append(self.program_proc)
            self.main = wait_for(lambda: self.visible(MAIN_WINDOW), 40, "the main screen of the device")
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if exc and exc[0] is not None and self.display:
            try:
                self.screenshot("failure")
            except Exception:
                pass
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        if self.lan_name:
            self.lan("down", "--lan", self.lan_name)
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)
        return False

    def _start_display(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten",
                                      "tcp"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()
        self.procs.append(subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=self.display),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    # --- the screen ----------------------------------------------------------
    def xdo(self, *args):
        res = subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=20,
                             env=dict(os.environ, DISPLAY=self.display))
        return res.stdout.strip()

    def visible(self, name):
        out = self.xdo("search", "--onlyvisible", "--name", "^%s$" % name)
        return out.split()[0] if out else None

    def screenshot(self, name):
        path = os.path.join(self.shot_dir, name + ".png")
        subprocess.run(["import", "-display", self.display, "-window", "root", path], timeout=30, check=True)
        return path

    def page(self):
        """The wizard page on screen (its X window), or None."""
        return self.visible(PAGE_WINDOW)

    def page_title_width(self, wid):
        out = subprocess.run(["import", "-display", self.display, "-window", wid, "-crop", "470x24+10+12",
                              "txt:-"], capture_output=True, text=True, timeout=30).stdout
        return _ink_width(_pixels(out))

    def wait_for_page(self, title, seconds=20):
        """Waits until the page whose header shows `title` is on screen; returns its window."""
        if title not in self.widths:
            self.widths[title] = title_width(title)
        want = self.widths[title]

        seen = []

        def shown():
            wid = self.page()
            width = self.page_title_width(wid) if wid else None
            seen[:] = [width]
            return wid if width is not None and abs(width - want) <= 4 else None
        try:
            return wait_for(shown, seconds, "the wizard page %r" % title)
        except Failure:
            raise Failure("timed out waiting for the wizard page %r (title %s pixels wide, the page's %s)"
                          % (title, want, seen[0] if seen else "not shown"))

    def click(self, x, y, wid=None):
        """A click at a control's place in the page now shown (page client coordinates)."""
        wid = wid or wait_for(self.page, 10, "a wizard page")
        self.xdo("mousemove", "--window", wid, str(x), str(y), "click", "1")
        time.sleep(0.2)

    def click_button(self, name):
        self.click(*BUTTONS[name])

    def type_text(self, text):
        self.xdo("type", "--delay", "30", text)

    def warning(self, seconds=10):
        """The warning popup's window once it is shown."""
        return wait_for(lambda: self.visible("Warning"), seconds, "a warning popup")

    def close_warning(self, wid):
        self.xdo("windowactivate", "--sync", wid)
        self.xdo("key", "Return")
        wait_for(lambda: not self.visible("Warning"), 10, "the warning popup to close")

    # --- the wizard ----------------------------------------------------------
    def open_wizard(self):
        """The main screen's configuration menu, its first item: the welcome page."""
        self.xdo("windowactivate", "--sync", self.main)
        self.xdo("mousemove", "--window", self.main, "30", "62", "click", "1")
        time.sleep(0.5)
        self.xdo("key", "Down", "Return")
        return self.wait_for_page("Welcome")

    def login(self, user, password, expect_page="Choose a wizard type"):
        """Types the account on the welcome page and presses Login; waits for
        `expect_page` (None: returns at once)."""
        self.wait_for_page("Welcome")
        for place, text in ((USER_BOX, user), (PASSWORD_BOX, password)):
            self.click(*place)
            self.xdo("key", "ctrl+a", "BackSpace")
            self.type_text(text)
        self.click_button("Login")
        return self.wait_for_page(expect_page) if expect_page else None

    # --- the device ----------------------------------------------------------
    def requests(self, since=0.0, name=None):
        """The device's log of received requests (dicts), from `since` on."""
        out = []
        if os.path.exists(self.record):
            for line in open(self.record, encoding="utf-8"):
                try:
                    entry = json.loads(line)
                except ValueError:
                    continue
                if entry.get("time", 0) >= since and (name is None or entry.get("name") == name):
                    out.append(entry)
        return out

    def wait_for_request(self, name, since=0.0, seconds=15):
        return wait_for(lambda: (self.requests(since, name) or [None])[-1], seconds, "a %r request" % name)
