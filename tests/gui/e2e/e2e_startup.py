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
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PROGRAM, LAN, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
TITLE = "DER Edider"
MAIN = "NAS Bramble Utility"
# A model the program never selects by itself, so that the list is what the
# user meets first.
MODEL = "RVM-480"


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)
    print("ok:", what, flush=True)


def wait_for(pred, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = pred()
        if value:
            return value
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


def lan(*args):
    res = subprocess.run([sys.executable, LAN] + list(args), capture_output=True, text=True, timeout=120)
    if res.returncode != 0:
        raise Failure("lan.py %s: %s" % (args[0], res.stderr))
    return res.stdout


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    return proc, ":" + number.decode().strip()


def xdo(display, *args):
    res = subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=20,
                         env=dict(os.environ, DISPLAY=display))
    return res.stdout.strip()


def visible_window(display, name):
    out = xdo(display, "search", "--onlyvisible", "--name", "^%s$" % name)
    return out.split()[0] if out else None


def screenshot(display, name):
    path = os.path.join(SHOTS, name + ".png")
    subprocess.run(["import", "-display", display, "-window", "root", path], timeout=30, check=True)
    return path


def window_pixels(display, wid, x, y, w, h):
    """Colours (r, g, b) of a region of a window, read from a screenshot of it."""
    out = subprocess.run(["import", "-display", display, "-window", wid, "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                          "txt:-"], capture_output=True, text=True, timeout=30).stdout
    pixels = []
    for line in out.splitlines()[1:]:
        rgb = line.split("(")[1].split(")")[0].split(",")[:3]
        pixels.append(tuple(int(float(v)) for v in rgb))
    return pixels


def row_has_text(display, wid):
    # First row of the list: below the header, inside the list's box.
    return any(sum(p) < 300 for p in window_pixels(display, wid, 25, 100, 300, 16))


def mapped_files(pid):
    """Names of the files (shared libraries among them) a running process has mapped."""
    try:
        with open("/proc/%d/maps" % pid, encoding="utf-8") as fh:
            return {os.path.basename(line.split()[5]) for line in fh if len(line.split()) >= 6}
    except OSError:
        return set()


def read_settings(home):
    path = os.path.join(home, ".KTB", "KTB.conf")
    values, group = {}, ""
    if os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                group = line[1:-1]
            elif "=" in line:
                k, v = line.split("=", 1)
                values["/%s/%s" % (group, k)] = v
    return values


def recorded(record):
    """The device's log of received requests, one dict each."""
    out = []
    if os.path.exists(record):
        for line in open(record, encoding="utf-8"):
            try:
                out.append(json.loads(line))
            except ValueError:
                continue
    return out


def requests(record, since):
    return [entry.get("name") for entry in recorded(record) if entry.get("time", 0) >= since]


# --- main screen checks ---------------------------------------------------
MAIN_TITLE = "NAS Bramble Utility"
BACKGROUND_SUM = 600  # a pixel darker than this (r + g + b) is ink on the light panel


def ink_span(pixels):
    """First and last column that holds ink, from "import ... txt:-" lines."""
    cols = [x for x, _, rgb in pixels if sum(rgb) < BACKGROUND_SUM]
    return (min(cols), max(cols)) if cols else None


def text_pixels(out):
    """(x, y, (r, g, b)) from "import ... txt:-" lines, scaled to 0..255 whatever the depth."""
    lines = out.splitlines()
    if not lines:
        return []
    header = lines[0].split(",")
    top = int(header[2]) if len(header) >= 4 else 255
    pixels = []
    for line in lines[1:]:
        where, rest = line.split(":", 1)
        x, y = (int(v) for v in where.split(","))
        rgb = tuple(int(float(v) * 255 / top) for v in rest.split("(")[1].split(")")[0].split(",")[:3])
        pixels.append((x, y, rgb))
    return pixels


def region_pixels(display, wid, x, y, w, h):
    out = subprocess.run(["import", "-display", display, "-window", wid, "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                          "txt:-"], capture_output=True, text=True, timeout=30).stdout
    return text_pixels(out)


def rendered_width(text):
    """Ink width of text set in the panel's face and size (13 pixels, Arial's metric twin)."""
    out = subprocess.run(["convert", "-background", "white", "-fill", "black", "-font", "Liberation-Sans",
                          "-density", "72", "-pointsize", "13", "label:" + text, "-depth", "8", "txt:-"],
                         capture_output=True, text=True, timeout=30).stdout
    span = ink_span(text_pixels(out))
    return span[1] - span[0] + 1 if span else 0


def panel_value_width(display, wid, y):
    """Ink width of the value drawn at (450, y) in the information panel."""
    span = ink_span(region_pixels(display, wid, 448, y, 270, 18))
    return span[1] - span[0] + 1 if span else 0


def status_is_green(display, wid):
    """The main screen's status line is painted in the green of "Online"."""
    status = region_pixels(display, wid, 450, 182, 120, 18)
    return sum(1 for _, _, (r, g, b) in status if g > 90 and r < 60 and b < 60) > 20


def start_desktop(procs):
    """A virtual display with a window manager (added to procs): (Xvfb, display)."""
    xvfb, display = start_xvfb()
    procs.append(subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    return xvfb, display


def program_env(display, home, fast_ticks=True, **extra):
    """The program's environment on the display with that HOME: its ticks
    shortened unless fast_ticks is false, and any GTK critical made fatal, so
    that a run in which the program misuses GTK fails. A sanitizer build checks
    for leaks at its exit whatever the caller chose, so that a clean exit with a
    leak of the program's own does not end with status 0."""
    env = dict(os.environ, DISPLAY=display, HOME=home, G_DEBUG="fatal-criticals", **extra)
    env["ASAN_OPTIONS"] = ":".join(o for o in (os.environ.get("ASAN_OPTIONS"), "detect_leaks=1") if o)
    if fast_ticks:
        env["BRAMBLE_TEST_TICK_MS"] = "100"
    env.pop("XAUTHORITY", None)
    return env


def program_starter(display, home, ns, procs, extra_env=None):
    """A function that starts the program in namespace ns on the display with
    that HOME (program_env, and extra_env), adds it to procs and returns it."""
    env = program_env(display, home, **(extra_env or {}))

    def start():
        p = subprocess.Popen(["ip", "netns", "exec", ns, PROGRAM], env=env, stdin=subprocess.DEVNULL)
        procs.append(p)
        return p
    return start


def fail(exc, display, shot):
    """Reports a failed check with a screenshot of that moment; exit status 1."""
    print("FAILED:", exc, flush=True)
    if display:
        try:
            screenshot(display, shot)
        except Exception:
            pass
    return 1


def tear_down(procs, xvfb, lan_name, home):
    """Stops what a run started: the programs, the display, the LAN, the HOME."""
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait()
    if xvfb:
        xvfb.terminate()
        xvfb.wait()
    lan("down", "--lan", lan_name)
    shutil.rmtree(home, ignore_errors=True)


class Run:
    """What one script's runs share: a test LAN, a virtual display (with a
    window manager unless told otherwise) and a temporary HOME. Leaving it
    reports a failed check with a screenshot named `shot` and tears all down.

        with Run("wizard-failure") as run:
            sim = run.sim("--profile", path)          # a simulated device: pid, ready, record, log
            program = run.start()                      # the program in the program namespace
    """

    def __init__(self, shot="failure", window_manager=True, env=None):
        self.shot, self.window_manager, self.env = shot, window_manager, env
        self.procs, self.xvfb, self.display, self.lan_name, self.home = [], None, None, None, None

    def __enter__(self):
        os.makedirs(SHOTS, exist_ok=True)
        st = json.loads(lan("up", "--format", "json"))
        self.lan_name, self.ns = st["name"], st["program_ns"]
        self.home = tempfile.mkdtemp(prefix="bramble-e2e-")
        try:
            if self.window_manager:
                self.xvfb, self.display = start_desktop(self.procs)
            else:
                self.xvfb, self.display = start_xvfb()
            self.start = program_starter(self.display, self.home, self.ns, self.procs, self.env)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, kind, exc, tb):
        if isinstance(exc, Failure):
            fail(exc, self.display, self.shot)
        tear_down(self.procs, self.xvfb, self.lan_name, self.home)
        return False

    def sim(self, *args):
        """Starts a simulated device with these options: its pid, ready, record and log."""
        return dict(line.split("=", 1) for line in lan("sim", "--lan", self.lan_name, "--", *args).split())

    def stop_sim(self, sim):
        lan("stop-sim", "--lan", self.lan_name, "--pid", sim["pid"])


def run_script(body, shot, session=Run):
    """A script's exit status: 77 (skipped) without root, 1 after a failed
    check (reported with a screenshot `shot`), else 0 once body(run) ran in
    a `session` (Run or a kind of it)."""
    if os.geteuid() != 0:
        print("skipped: needs root for network namespaces")
        return 77
    try:
        with session(shot) as run:
            body(run)
        return 0
    except Failure:
        return 1


def main():
    if os.geteuid() != 0:
        print("skipped: needs root for network namespaces")
        return 77
    os.makedirs(SHOTS, exist_ok=True)
    st = json.loads(lan("up", "--format", "json"))
    name, ns = st["name"], st["program_ns"]
    home = tempfile.mkdtemp(prefix="bramble-e2e-")
    xvfb, display = None, None
    procs = []
    try:
        sim = dict(line.split("=", 1) for line in lan("sim", "--lan", name, "--", "--print-devices", "--model", MODEL).split())
        ready = json.load(open(sim["ready"], encoding="utf-8"))
        devices = ready.get("devices")
        device_mac = devices[0].get("mac") if isinstance(devices, list) and devices else None
        check(isinstance(device_mac, str) and len(device_mac) == 17,
              "the simulated device reports its MAC (ready file: %r)" % ready)
        record = sim["record"]
        # A window manager, so that the caution message can take the keyboard.
        xvfb, display = start_desktop(procs)
        start = program_starter(display, home, ns, procs)

        # First start: nothing remembered, so a discovery goes out and the
        # device list appears on the sixth (shortened) tick.
        t0 = time.time()
        first = start()
        # The controller takes the first device it hears by itself and the
        # main screen shows it; its "DER Edider" button leads to the list.
        wait_for(lambda: visible_window(display, TITLE) or visible_window(display, MAIN_TITLE), 30,
                 "the device list or the main screen")
        # No window shown so far draws anything the theme keeps as SVG: the
        # SVG renderer (some 8 MB) stays out until a window that needs it opens.
        svg = sorted(f for f in mapped_files(first.pid) if f.startswith(("librsvg", "libpixbufloader-svg")))
        check(not svg, "the first window brings in no SVG renderer (mapped: %s)" % ", ".join(svg))
        main_wid = visible_window(display, MAIN_TITLE)
        if main_wid:
            screenshot(display, "01-main-screen-first-start")
            xdo(display, "mousemove", "--window", main_wid, "150", "247", "click", "1")
        wid = wait_for(lambda: visible_window(display, TITLE), 30, "the device list")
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
        xdo(display, "mousemove", "--window", wid, "60", "108", "click", "1")
        time.sleep(0.3)
        xdo(display, "mousemove", "--window", wid, "60", "53", "click", "1")
        settings = wait_for(lambda: (lambda s: s if "/Selected/MAC1" in s else None)(read_settings(home)), 10,
                            "Connect to write the remembered device")
        check(len(settings["/Selected/MAC1"]) == 17, "\"/Selected/MAC1\" holds a MAC text")
        check(settings["/Selected/MAC1"] == device_mac.lower(),
              "the remembered MAC is the device's (%s, not %s)" % (device_mac.lower(), settings["/Selected/MAC1"]))
        check("/Selected/ModelID" in settings and settings["/Selected/ModelID"], "\"/Selected/ModelID\" written")
        wait_for(lambda: not visible_window(display, TITLE), 10, "the list to hide after Connect")
        wait_for(lambda: visible_window(display, MAIN), 10, "the main screen after Connect")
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
        first.send_signal(signal.SIGTERM)
        check(first.wait(timeout=20) == 0, "the program ends normally through its shut-down")
        check(read_settings(home).get("/Selected/MAC1") == settings["/Selected/MAC1"],
              "the remembered device survives the shut-down")
        mode = os.stat(os.path.join(home, ".KTB", "KTB.conf")).st_mode & 0o777
        check(mode == 0o600, "the settings file is the user's alone (%o)" % mode)

        # Second start with that file: the remembered device is asked for its
        # settings, and no discovery is broadcast.
        t2 = time.time()
        second = start()
        wait_for(lambda: requests(record, t2), 20, "a request from the second start")
        time.sleep(1.0)
        seen = requests(record, t2)
        check("discover" not in seen, "the second start does not broadcast a discovery (saw %s)" % seen)
        check(any(n and n != "discover" for n in seen), "the second start contacts the remembered device")
        wait_for(lambda: visible_window(display, MAIN), 20, "the main screen of the remembered device")
        screenshot(display, "03-remembered-device")

        # A third start while the second runs: the caution message, then it leaves.
        third = start()
        caution = wait_for(lambda: visible_window(display, "Caution!"), 30, "the caution message")
        screenshot(display, "04-second-instance")
        xdo(display, "windowactivate", "--sync", caution)
        xdo(display, "key", "Return")
        wait_for(lambda: third.poll() is not None, 20, "the second instance to leave")
        check(second.poll() is None, "the running instance is untouched")
        check(not [n for n in requests(record, time.time() - 0.5) if n == "discover"], "no stray discovery")
        second.send_signal(signal.SIGTERM)
        check(second.wait(timeout=20) == 0, "the second start ends normally too")

        # A damaged remembered MAC names no device: the start searches instead.
        conf = os.path.join(home, ".KTB", "KTB.conf")
        with open(conf, "w", encoding="utf-8") as fh:
            fh.write("[Selected]\nMAC1=0a:1b:2c\nModelID=%s\n" % MODEL)
        t3 = time.time()
        fourth = start()
        wait_for(lambda: "discover" in requests(record, t3), 20, "a discovery despite the damaged MAC")
        check("get_config" not in requests(record, t3), "no device is asked for its settings by a damaged MAC")
        wait_for(lambda: visible_window(display, TITLE), 30, "the device list after a damaged MAC")
        check("/Selected/MAC1" not in read_settings(home), "the damaged remembered device is dropped")
        fourth.send_signal(signal.SIGTERM)
        check(fourth.wait(timeout=20) == 0, "that start ends normally as well")
        print("screenshots in", SHOTS)
        return 0
    except Failure as exc:
        return fail(exc, display, "failure")
    finally:
        tear_down(procs, xvfb, name, home)


if __name__ == "__main__":
    sys.exit(main())
