"""What the end-to-end scripts share: the program on a virtual display beside a
simulated device, driven with xdotool and checked by its files.

Every script is called as

    <script> <program> <lan.py> <screenshot-dir> [more]

and reads those through arguments() when it runs; importing this module reads
nothing. A script's body runs one way: run_as_root(test) (run_checked(test)
where no root is needed) calls test(cleanup) with a cleanup stack
(contextlib.ExitStack) that the script fills with what it starts.
run_script(body, shot) is that with a Run (a test LAN, a virtual display with
a window manager, a temporary HOME), or a kind of Run such as WizardSession,
on the stack, and body(run).

A failed check raises Failure; the script then ends with status 1, and 77
(skipped) without root where network namespaces are needed.
"""
import base64
import collections
import contextlib
import datetime
import itertools
import json
import os
import re
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

TITLE = "DER Edider"
MAIN_TITLE = "NAS Bramble Utility"
# A model the program never selects by itself, so that the list is what the
# user meets first; its configuration menu holds "System Setting" alone.
MODEL = "RVM-480"
# The program's single-instance lock in its HOME (it runs as root here).
LOCK = "NAS_Bramble_Utility-root"
FTP_USER, FTP_PASSWORD = "uploader", "pa ss:w\u00f6rd"

Arguments = collections.namedtuple("Arguments", "program lan shots more")


def arguments():
    """The script's arguments: the program (or dnd_probe), the LAN helper, the
    screenshot folder, and any more."""
    if len(sys.argv) < 4:
        raise SystemExit("usage: %s <program> <lan.py> <screenshot-dir> [more]" % os.path.basename(sys.argv[0]))
    return Arguments(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:])


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)
    print("ok:", what, flush=True)


# What a wait that begins with the program's start may take on a loaded
# machine: its start under the sanitizers and the toolkit's, the search or the
# start-up's wait for the remembered device, the wait that places a device
# (10 s), the first login. Its first window shows after a few seconds on a
# quiet machine, after 10 to 20 s at a load of 95 on 8 cores.
STARTED = 90


def wait_for(pred, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = pred()
        if value:
            return value
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


def stays_clear(fault, seconds, what):
    """Watches `seconds` long that fault() finds nothing: what it finds (a true
    value) fails `what` at once. For what must not happen in a stated time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = fault()
        if found:
            raise Failure("%s: %s" % (what, found))
        time.sleep(0.1)
    print("ok:", what, flush=True)


# --- the test LAN -----------------------------------------------------------
def lan(*args):
    res = subprocess.run([sys.executable, arguments().lan] + list(args), capture_output=True, text=True,
                         timeout=120)
    if res.returncode != 0:
        raise Failure("lan.py %s: %s" % (args[0], res.stderr))
    return res.stdout


def start_sim(lan_name, *args, ns=0):
    """Starts a simulated device on the LAN (in its device namespace ns) with
    these options: its pid, ready, record and log."""
    return dict(line.split("=", 1) for line in lan("sim", "--lan", lan_name, "--ns", str(ns), "--", *args).split())


def ready_devices(sim):
    """The devices a simulated device started with --print-devices reports."""
    return json.load(open(sim["ready"], encoding="utf-8"))["devices"]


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


def asked_rounds(host):
    """When the program asked a simulated host for its device (a search or a
    request for its settings): one time per round of requests, first to last."""
    times = sorted(e["time"] for e in recorded(host["record"]) if e.get("name") in ("discover", "get_config"))
    rounds = []
    for t in times:
        if not rounds or t - rounds[-1] > 0.05:
            rounds.append(t)
    return rounds


def requests(record, since):
    return [entry.get("name") for entry in recorded(record) if entry.get("time", 0) >= since]


# --- the display ------------------------------------------------------------
def start_xvfb():
    """Without auto-repeat (-r): on a busy machine xdotool may hold a key longer
    than the repeat delay, and "password" would be typed "passwordd"."""
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-r"],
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


def start_desktop(procs):
    """A virtual display with a window manager (added to procs): (Xvfb, display)."""
    xvfb, display = start_xvfb()
    procs.append(subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    return xvfb, display


def xdo(display, *args):
    res = subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=20,
                         env=dict(os.environ, DISPLAY=display))
    return res.stdout.strip()


def visible_window(display, name):
    out = xdo(display, "search", "--onlyvisible", "--name", "^%s$" % name)
    return out.split()[0] if out else None


def program_windows(display, pid):
    out = xdo(display, "search", "--onlyvisible", "--pid", str(pid))
    return set(out.split())


def stacking(display):
    """The windows the window manager manages, bottom to top
    (_NET_CLIENT_LIST_STACKING), as xdotool names them (decimal ids)."""
    res = subprocess.run(["xprop", "-root", "-notype", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True,
                         timeout=20, env=dict(os.environ, DISPLAY=display))
    return [str(int(w, 16)) for w in re.findall(r"0x[0-9a-fA-F]+", res.stdout)]


def check_on_top(display, wid, what, seconds=10):
    """Fails unless window wid comes to lie above every other visible window
    it may block (the program's, under a window manager that stacks by
    transient-for) within `seconds`: a warning hidden under the window it
    blocks leaves that window dead to every click."""
    def on_top():
        order = stacking(display)
        if wid not in order:
            return False
        shown = set(xdo(display, "search", "--onlyvisible", "--name", ".").split())
        above = [w for w in order[order.index(wid) + 1:] if w in shown]
        return not above
    try:
        wait_for(on_top, seconds, what)
    except Failure:
        order = stacking(display)
        names = [(w, xdo(display, "getwindowname", w)) for w in order]
        res = subprocess.run(["xprop", "-id", wid, "WM_TRANSIENT_FOR", "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE"],
                             capture_output=True, text=True, timeout=20, env=dict(os.environ, DISPLAY=display))
        raise Failure("%s: the stacking, bottom to top, is %s; the window: %s" %
                      (what, names, " ".join(res.stdout.split())))
    print("ok: %s" % what, flush=True)


def popup_by_click(display, pid, wid, x, y, what, seconds=10, button=1):
    """Clicks (that mouse button) at (x, y) in window wid and waits for the popup
    (a menu, a list) that opens: its windows."""
    before = program_windows(display, pid)
    xdo(display, "mousemove", "--window", wid, str(x), str(y), "click", str(button))
    return wait_for(lambda: program_windows(display, pid) - before, seconds, what)


def geometry(display, wid):
    """A window's place and size on the screen: X, Y, WIDTH, HEIGHT."""
    return {k: int(v) for k, v in (line.split("=", 1) for line in
                                   xdo(display, "getwindowgeometry", "--shell", wid).splitlines() if "=" in line)
            if k in ("X", "Y", "WIDTH", "HEIGHT")}


def window_centre(display, wid):
    """The middle of a window, in screen coordinates."""
    g = geometry(display, wid)
    return (g["X"] + g["WIDTH"] // 2, g["Y"] + g["HEIGHT"] // 2)


def type_into(display, wid, x, y, text):
    """Clicks a text box of the window, replaces its text by typing."""
    xdo(display, "mousemove", "--window", wid, str(x), str(y), "click", "1")
    time.sleep(0.2)
    xdo(display, "key", "--clearmodifiers", "ctrl+a")
    xdo(display, "type", "--delay", "20", text)


# ImageMagick's import and convert take a second or two at a load of 50 on 8
# cores, and now and then far longer: a try runs this long before it is made
# again, up to this many times.
MAGICK_TRY_S = 60
MAGICK_TRIES = 3


def magick(command, what):
    """Runs an ImageMagick command: its CompletedProcess, or None once every try
    has run out of its time. Each such try is noted with the processor time it
    used and where it waited, which tells a slow machine from a command that
    waits for something."""
    for n in range(1, MAGICK_TRIES + 1):
        p = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            out, err = p.communicate(timeout=MAGICK_TRY_S)
            return subprocess.CompletedProcess(command, p.returncode, out, err)
        except subprocess.TimeoutExpired:
            print("note: %s, try %d of %d, did not end within %d s (%s)"
                  % (what, n, MAGICK_TRIES, MAGICK_TRY_S, process_state(p.pid)), flush=True)
            p.kill()
            p.communicate()
    return None


def process_state(pid):
    """A running process's state, the processor time it has used, and where it waits."""
    try:
        with open("/proc/%d/stat" % pid) as fh:
            fields = fh.read().rsplit(")", 1)[1].split()
        with open("/proc/%d/wchan" % pid) as fh:
            wchan = fh.read().strip() or "-"
    except OSError:
        return "ended"
    return "state %s, %.1f s of processor time, waiting in %s" % (
        fields[0], (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), wchan)


def screenshot(display, name):
    """The screen as name.png in the screenshot folder: a picture for people, so
    one that cannot be taken is noted, never failed. Its path, or None."""
    shots = arguments().shots
    os.makedirs(shots, exist_ok=True)
    path = os.path.join(shots, name + ".png")
    done = magick(["import", "-display", display, "-window", "root", path], "the screenshot " + name)
    if not done or done.returncode != 0:
        print("note: no screenshot %s (%s)" % (name, done.stderr.strip() if done else "no try ended"), flush=True)
        return None
    return path


# --- what is drawn ----------------------------------------------------------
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


def shown_at(display, wid):
    """Where window wid's top left corner stands on the screen, (x, y), while
    it is shown; None when it is not shown or gone."""
    res = subprocess.run(["xwininfo", "-display", display, "-id", wid], capture_output=True, text=True, timeout=60)
    fields = dict(line.strip().split(": ", 1) for line in res.stdout.splitlines() if ": " in line)
    if res.returncode != 0 or fields.get("Map State") != "IsViewable":
        return None
    return int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])


def region_pixels(display, wid, x, y, w, h):
    """The pixels of a region of window wid (text_pixels), read from the screen
    where the window stands: none where it is not shown. Not import's own
    "-window <id>": given a window that has gone meanwhile (a page the wizard
    replaced, a popup closed), import asks for a window to be clicked instead,
    holding the pointer, and waits for ever."""
    at = shown_at(display, wid)
    if at is None:
        return []
    command = ["import", "-display", display, "-window", "root", "-crop",
               "%dx%d+%d+%d" % (w, h, at[0] + x, at[1] + y), "txt:-"]
    done = magick(command, "the pixels of window %s" % wid)
    if done is None:
        raise Failure("the pixels of window %s: import did not end in %d tries of %d s"
                      % (wid, MAGICK_TRIES, MAGICK_TRY_S))
    return text_pixels(done.stdout)


def set_text_pixels(text, face, size):
    """The pixels of text set black on white in a face and size (at 72 dpi)."""
    done = magick(["convert", "-background", "white", "-fill", "black", "-font", face, "-density", "72",
                   "-pointsize", str(size), "label:" + text, "-depth", "8", "txt:-"], "convert of %r" % text)
    if done is None:
        raise Failure("convert of %r did not end in %d tries of %d s" % (text, MAGICK_TRIES, MAGICK_TRY_S))
    return text_pixels(done.stdout)


def rendered_width(text):
    """Ink width of text set in the panel's face and size (13 pixels, Arial's metric twin)."""
    span = ink_span(set_text_pixels(text, "Liberation-Sans", 13))
    return span[1] - span[0] + 1 if span else 0


def panel_value_width(display, wid, y):
    """Ink width of the value drawn at (450, y) in the information panel."""
    span = ink_span(region_pixels(display, wid, 448, y, 270, 18))
    return span[1] - span[0] + 1 if span else 0


def row_has_text(display, wid):
    """The device list's first row holds text: below the header, inside the list's box."""
    return any(sum(rgb) < 300 for _, _, rgb in region_pixels(display, wid, 25, 100, 300, 16))


def status_is_green(display, wid):
    """The main screen's status line is painted in the green of "Online"."""
    status = region_pixels(display, wid, 450, 182, 120, 18)
    return sum(1 for _, _, (r, g, b) in status if g > 90 and r < 60 and b < 60) > 20


# --- the program and its files ----------------------------------------------
def program_env(display, home, fast_ticks=True, **extra):
    """The program's environment on the display with that HOME: its ticks
    shortened unless fast_ticks is false, and any GTK critical and any toolkit
    assertion made fatal, so that a run in which the program misuses GTK or the
    toolkit fails (the program only logs an assertion otherwise). A sanitizer build checks
    for leaks at its exit whatever the caller chose, so that a clean exit with a
    leak of the program's own does not end with status 0."""
    env = dict(os.environ, DISPLAY=display, HOME=home, G_DEBUG="fatal-criticals", BRAMBLE_TEST_FATAL_ASSERTS="1",
               **extra)
    env["ASAN_OPTIONS"] = ":".join(o for o in (os.environ.get("ASAN_OPTIONS"), "detect_leaks=1") if o)
    if fast_ticks:
        env["BRAMBLE_TEST_TICK_MS"] = "100"
    env.pop("XAUTHORITY", None)
    return env


def launch(ns, env, keep, wrap=(), **popen):
    """Starts the program in network namespace ns with env, under the command
    `wrap` if one is given (it must end by running its last argument, the
    program); keep(p) takes care of its end. Returns the process."""
    p = subprocess.Popen(["ip", "netns", "exec", ns] + list(wrap) + [arguments().program], env=env,
                         stdin=subprocess.DEVNULL, **popen)
    keep(p)
    return p


def open_connections(ns):
    """The TCP connections of network namespace ns that are not closed on both
    sides: open, or closed on this side only (a killed program's, whose last
    bytes may still be on their way, or which the peer has not closed yet)."""
    table = subprocess.run(["ip", "netns", "exec", ns, "cat", "/proc/net/tcp"], capture_output=True, text=True,
                           check=True).stdout.splitlines()[1:]
    # ESTABLISHED, FIN_WAIT1, FIN_WAIT2, CLOSING
    return [line for line in table if line.split()[3] in ("01", "04", "05", "0B")]


def program_starter(display, home, ns, procs, extra_env=None):
    """A function that starts the program in namespace ns on the display with
    that HOME (program_env, and extra_env), adds it to procs and returns it;
    its keyword arguments go to Popen."""
    env = program_env(display, home, **(extra_env or {}))
    return lambda **popen: launch(ns, env, procs.append, **popen)


class Lines:
    """The lines a process writes to `stream`, read on a thread of their own as
    they come (and passed on to `echo` if given), so that a script can wait for a
    line: `lines` grows while the process writes."""

    def __init__(self, stream, echo=None):
        self.lines, self.echo = [], echo
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.lines.append(line.rstrip("\n"))
            if self.echo:
                self.echo.write(line)
                self.echo.flush()

    def mark(self):
        """The place after the lines read so far, for since= below."""
        return len(self.lines)

    def holding(self, text, since=0):
        """The lines from `since` on that hold `text`."""
        return [line for line in self.lines[since:] if text in line]

    def wait_for(self, text, what, since=0, count=1, seconds=60):
        """Waits until `count` lines from `since` on hold `text`: those lines."""
        return wait_for(lambda: len(self.holding(text, since)) >= count and self.holding(text, since), seconds,
                        what)


def start_logged(start):
    """The program started by `start` (a program_starter's function) with its log,
    stderr, read by Lines and passed on to the script's own: (process, Lines)."""
    p = start(stderr=subprocess.PIPE, text=True, errors="replace")
    return p, Lines(p.stderr, sys.stderr)


def stop(p):
    if p.poll() is None:
        p.kill()
    p.wait()


# What a sanitizer build does once the program's own shut-down is over: the
# leak check, which symbolises the stack of each allocation that a system
# library keeps to the end (some thousands of fontconfig's). Under a second on
# a quiet machine; 10 to 30 s at a load of 60 to 100 on 8 cores.
EXIT_WORK_S = 120


def shut_down_line(sig):
    """What the program logs as it takes signal sig into its shut-down."""
    return "Signal %d: the program ends." % sig


def wait_end(p, what, asked, seconds=20, log=None, line=None, since=0):
    """Waits for the end of the program, asked to end at `asked` (a
    time.monotonic()): its exit status. Its own part is bounded by `seconds`:
    with its log (Lines), `line`, with which it begins its shut-down, is logged
    within them (from mark `since` on); the rest of the shut-down and a
    sanitizer build's work at the exit have EXIT_WORK_S more. Prints how long
    each took."""
    begun = ""
    if log is not None and line:
        try:
            log.wait_for(line, line, since=since, seconds=max(0.5, asked + seconds - time.monotonic()))
        except Failure:
            raise Failure("%s: the program did not log \"%s\" within %d s" % (what, line, seconds))
        begun = ", its shut-down begun after %.2f s" % (time.monotonic() - asked)
    try:
        rc = p.wait(timeout=max(0.0, asked + seconds + EXIT_WORK_S - time.monotonic()))
    except subprocess.TimeoutExpired:
        raise Failure("%s: the program kept running %d s after it was asked to end" % (what, seconds + EXIT_WORK_S))
    print("%s: ended %.2f s after it was asked to%s" % (what, time.monotonic() - asked, begun), flush=True)
    return rc


def end_by_signal(p, what, sig=signal.SIGTERM, seconds=20, log=None):
    """Sends sig to the program and waits for its end (wait_end, with its log
    measured to its shut-down line): its exit status."""
    since = log.mark() if log is not None else 0
    asked = time.monotonic()
    p.send_signal(sig)
    return wait_end(p, "%s, %s" % (what, signal.Signals(sig).name), asked, seconds, log, shut_down_line(sig), since)


def settings_path(home):
    return os.path.join(home, ".KTB", "KTB.conf")


def remember(home, mac, model=MODEL, more="", selected=True):
    """A settings file in which the device with that MAC and model is
    remembered (unless not `selected`: as Refresh leaves it), and `more`
    (further groups) after it; the user's alone."""
    folder = os.path.join(home, ".KTB")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = settings_path(home)
    with open(path, "w", encoding="utf-8") as fh:
        if selected:
            fh.write("[Selected]\nMAC1=%s\nModelID=%s\n" % (mac.lower(), model))
        fh.write(more)
    os.chmod(path, 0o600)


def read_settings(home):
    path = settings_path(home)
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


def ini_value(text):
    """A value as the settings-file format writes it (leading and trailing
    blanks and backslashes escaped)."""
    out = text.replace("\\", "\\\\")
    if out[:1] in (" ", "\t"):
        out = "\\" + out
    return out


def write_task_file(home, jobs, ip, mac, port):
    """A task file of queued uploads ([(local path, remote path)], or with a
    device of their own: (local, remote, ip, mac)) in the older form (no ids),
    for FTP_USER at ip:port; the user's alone. Returns its path."""
    folder = os.path.join(home, ".KTB")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    secret = base64.b64encode(FTP_PASSWORD.encode("utf-8")).decode("ascii")
    lines = []
    for n, job in enumerate(jobs):
        (local, remote), (at, of) = job[:2], job[2:] or (ip, mac)
        lines += ["[Task-%d]" % n, "FileName=" + ini_value(local), "Account=" + FTP_USER, "Password=" + secret,
                  "Destination=" + ini_value(remote), "IP=" + at, "MAC=" + of, "Port=%d" % port]
    lines += ["[Info]", "Task_Num=%d" % len(jobs)]
    path = os.path.join(folder, "DorvikTask.conf")
    with open(path, "w", encoding="utf-8") as fh:
        fh.write("\n".join(lines) + "\n")
    os.chmod(path, 0o600)
    return path


def sim_profile(folder, name, model, users, **fields):
    """A profile file for one simulated host of model with users (status 2, set
    up), fields added: its path."""
    path = os.path.join(folder, name + ".json")
    with open(path, "w", encoding="utf-8") as fh:
        json.dump([dict({"model": model, "status": 2, "users": users}, **fields)], fh)
    return path


# A set-up host that takes uploads: its model, and its administrator and
# upload account, both with the public share.
UPLOAD_MODEL = "RVM590"
UPLOAD_USERS = [{"name": "admin", "password": "admin", "admin": True, "shares": ["public,rw"]},
                {"name": FTP_USER, "password": FTP_PASSWORD, "shares": ["public,rw"]}]


def upload_device(lan_name, folder, served, ip, mac, rate=0, ftp_log=None, faults=None):
    """A simulated device at ip for mac that answers the program's search, so
    that queued uploads may go there, and serves FTP_USER its public, photo and
    music shares below served/<ip>/ (receiving at rate bytes a second when
    given, logging the FTP commands it receives to ftp_log when given, playing
    the device faults given): that folder."""
    users = [{"name": FTP_USER, "password": FTP_PASSWORD, "shares": ["public,rw", "photo,rw", "music,rw"]}]
    fields = {"ip": ip, "mac": mac}
    if rate:
        fields["ftp_rate"] = rate
    if faults:
        fields["faults"] = faults
    log = ("--ftp-log", ftp_log) if ftp_log else ()
    start_sim(lan_name, "--profile", sim_profile(folder, "device", UPLOAD_MODEL, users, **fields), "--ftp-root", served,
              *log)
    return os.path.join(served, ip)


def upload_host_profile(folder, name, **fields):
    """sim_profile for a host of UPLOAD_MODEL with UPLOAD_USERS."""
    return sim_profile(folder, name, UPLOAD_MODEL, UPLOAD_USERS, **fields)


def ftp_host(lan_name, folder, tag, ns, **fields):
    """A simulated upload host (upload_host_profile with fields) in device
    namespace ns, with an FTP server that keeps its files below folder/tag and
    logs what it receives: start_sim's dict, and its "ftp_log"."""
    log = os.path.join(folder, tag + "-ftp.jsonl")
    host = start_sim(lan_name, "--profile", upload_host_profile(folder, tag, **fields), "--ftp-root",
                     os.path.join(folder, tag), "--ftp-log", log, ns=ns)
    host["ftp_log"] = log
    return host


def logins(host, since=0.0):
    """What a host (ftp_host) was sent to log in, from `since` on: device and
    web logins from its request log, every FTP command from its FTP log."""
    asked = [e for e in recorded(host["record"]) if e.get("name") == "login" or e.get("web") == "login"]
    return [e for e in asked + recorded(host["ftp_log"]) if e.get("time", 0) >= since]


def device_key(mac):
    """The public key (Base64) that every simulated host of `mac` answers with:
    the simulator keeps one key pair per MAC (of its default size) in its cache
    and makes it on first use."""
    sim = os.environ.get("NAS_SIM") or os.path.join(os.path.dirname(os.path.abspath(arguments().lan)), "..", "..",
                                                    "..", "tools", "nas-sim", "nas-sim")
    sys.path.insert(0, os.path.dirname(os.path.realpath(sim)))
    from nassim import crypto, profile
    return crypto.load_keys([(mac, profile.DEFAULTS["key_bits"])], crypto.default_key_dir())[mac].public_b64


def remembered_with_uploads(home, source, remotes, seed, mac, model, ip, sizes, selected=True, key=None):
    """A settings file that remembers the device (mac, model) with a saved
    importer login, known at ip, and a task file of queued uploads to it: one
    file of random bytes in source per remote path (sizes[i] bytes, from seed).
    Without `selected` the settings keep the login and its address but no
    remembered device, as Refresh leaves them. With `key` the login keeps it as
    the device's public key, as the program saves a login; without, the login
    is one an earlier version saved.
    Returns ([(local path, remote path)], the task file's path)."""
    os.makedirs(source, exist_ok=True)
    rng = random.Random(seed)
    jobs = []
    for remote, size in zip(remotes, sizes):
        local = os.path.join(source, os.path.basename(remote))
        with open(local, "wb") as fh:
            fh.write(rng.randbytes(size))
        jobs.append((local, remote))
    secret = base64.b64encode(b"admin").decode()
    kept = "Key=%s\nKeyMAC=%s\n" % (key, mac) if key else ""
    remember(home, mac, model, "[Dorvik]\nUsername=admin\nPassword=%s\nRememberMe=1\nMAC=%s\nIP=%s\nPort=21\n"
             "ShareList=public,rw;\n%s" % (secret, mac, ip, kept), selected)
    return jobs, write_task_file(home, jobs, ip, mac, 21)


def completed_in_journal(task_file):
    """Ids of the jobs whose completion the task file's journal holds (a "J"
    line with "Completed=1"), not yet taken into the file by a save."""
    done = set()
    try:
        with open(task_file + ".journal", encoding="utf-8", errors="replace") as fh:
            for line in fh:
                fields = line.rstrip("\n").split("\t")
                if fields[0] == "J" and "Completed=1" in fields:
                    done.update(f[3:] for f in fields if f.startswith("Id="))
    except FileNotFoundError:
        pass
    return done


def saved_destinations(task_file):
    """Destinations of the unfinished jobs a task file and its journal hold."""
    found, ids, count = {}, {}, 0
    group = None
    with open(task_file, encoding="utf-8") as fh:
        for line in fh:
            line = line.rstrip("\n")
            if line.startswith("[") and line.endswith("]"):
                group = line[1:-1]
            elif group and "=" in line:
                key, value = line.split("=", 1)
                if group.lower() == "info" and key.lower() == "task_num":
                    count = int(value)
                elif key.lower() == "destination":
                    found[group] = value.replace("\\\\", "\\").lstrip("\\")
                elif key.lower() == "id":
                    ids[group] = value
    done = completed_in_journal(task_file)
    return [found["Task-%d" % n] for n in range(count)
            if "Task-%d" % n in found and ids.get("Task-%d" % n, str(n + 1)) not in done]


def same_bytes(a, b):
    try:
        if os.path.getsize(a) != os.path.getsize(b):
            return False
        with open(a, "rb") as fa, open(b, "rb") as fb:
            return fa.read() == fb.read()
    except OSError:
        return False


def run_as_root(test):
    """Runs test(cleanup) as root with a cleanup stack: 77 (skipped) without
    root, 1 on a failed check."""
    if os.geteuid() != 0:
        print("skipped: needs root for network namespaces")
        return 77
    return run_checked(test)


def run_checked(test):
    """Runs test(cleanup) with a cleanup stack: 1 on a failed check."""
    os.makedirs(arguments().shots, exist_ok=True)
    try:
        with contextlib.ExitStack() as cleanup:
            return test(cleanup)
    except Failure as exc:
        print("FAILED:", exc, flush=True)
        return 1


def lan_and_folder(cleanup, prefix, *up_options):
    """A test LAN (lan.py up with up_options) and a new temporary folder, both
    gone with cleanup: the LAN's status (name, program_ns, ...) and the folder."""
    st = json.loads(lan("up", "--format", "json", *up_options))
    cleanup.callback(lan, "down", "--lan", st["name"])
    folder = tempfile.mkdtemp(prefix=prefix)
    cleanup.callback(shutil.rmtree, folder, ignore_errors=True)
    return st, folder


def display_with_window_manager(cleanup, shot):
    """A virtual display with openbox, both gone with cleanup, and a screenshot
    `shot` taken when a check fails: (display, the window manager's process)."""
    xvfb, display = start_xvfb()
    cleanup.callback(stop, xvfb)
    cleanup.push(lambda kind, exc, tb: shot_on_failure(display, exc, shot))
    wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cleanup.callback(stop, wm)
    return display, wm


def run_cases(cleanup, cases, prefix, shot, *up_options):
    """Runs `cases` (name: function(stack, shared, name)) one after the other on
    one test LAN (lan.py up with up_options), display and folder (`prefix`),
    each with an ExitStack of its own; `shot` is the screenshot of a failure
    outside a case. E2E_CASE=<name> runs that case alone (by hand);
    E2E_SHARD=<k>/<n> runs every n-th case from the k-th on, so that CTest can
    run a long script's cases as n tests side by side."""
    names = list(cases)
    chosen, shard = os.environ.get("E2E_CASE"), os.environ.get("E2E_SHARD")
    if chosen:
        if chosen not in cases:
            raise Failure("no case %r (cases: %s)" % (chosen, ", ".join(cases)))
        names = [chosen]
    elif shard:
        k, n = (int(part) for part in shard.split("/"))
        names = names[k - 1::n]
    st, folder = lan_and_folder(cleanup, prefix, *up_options)
    display, _ = display_with_window_manager(cleanup, shot)
    shared = {"lan": st["name"], "ns": st["program_ns"], "device_ns": st["device_ns"], "display": display,
              "folder": folder}
    for name in names:
        print("--- %s" % name, flush=True)
        started = time.monotonic()
        with contextlib.ExitStack() as stack:
            cases[name](stack, shared, name)
        print("--- %s: %.1f s" % (name, time.monotonic() - started), flush=True)
    return 0


def shot_on_failure(display, exc, shot):
    """The screen as it was when a check failed or the script broke (before the
    display goes)."""
    if isinstance(exc, Exception):
        try:
            screenshot(display, shot)
        except Exception:
            pass
    return False


class ProgramScene:
    """A case that starts the program in namespace `ns` on `display` with
    `home`, its exits kept on `stack` (set by the subclass): `start` and `end`,
    and on a failure the screen (named `shot` + the case) and the program's
    last log lines (the whole log beside the screen)."""
    shot = "scene-"

    def __init__(self, stack, shared, case):
        """A case on the LAN, namespace and display of `shared` (run_cases'),
        with a folder of its own in the shared one, holding its HOME and its
        local files ("source")."""
        self.stack, self.lan_name, self.ns, self.display = stack, shared["lan"], shared["ns"], shared["display"]
        self.case = case
        self.work = tempfile.mkdtemp(prefix="case-", dir=shared["folder"])
        self.home, self.source = os.path.join(self.work, "home"), os.path.join(self.work, "source")
        os.makedirs(self.home)
        self.program = self.log = None

    def start(self, **env):
        self.program = launch(self.ns, program_env(self.display, self.home, **env),
                              lambda p: self.stack.callback(stop, p), stderr=subprocess.PIPE, encoding="utf-8",
                              errors="replace")
        self.log = Lines(self.program.stderr)

        def failed(kind, exc, tb):
            # The screen and the log as they were, before the program goes.
            name = self.shot + self.case.replace(" ", "-")
            shot_on_failure(self.display, exc, name)
            if isinstance(exc, Failure):
                print("program log:\n" + "\n".join(self.log.lines[-40:]), flush=True)
                with open(os.path.join(arguments().shots, name + ".log"), "w", encoding="utf-8") as fh:
                    fh.write("\n".join(self.log.lines) + "\n")
            return False
        self.stack.push(failed)

    def end(self):
        check(end_by_signal(self.program, "the case's end", log=self.log) == 0,
              "the program ends through its shut-down")


# --- a run in a session -----------------------------------------------------
class Run:
    """What one script's runs share: a test LAN, a virtual display (with a
    window manager unless told otherwise) and a temporary HOME. Leaving it
    takes a screenshot named `shot` when a check failed and tears all down.

        with Run("wizard-failure") as run:
            sim = run.sim("--profile", path)          # a simulated device: pid, ready, record, log
            program = run.start()                      # the program in the program namespace
    """

    def __init__(self, shot="failure", window_manager=True, env=None):
        self.shot, self.window_manager, self.env = shot, window_manager, env
        self.procs, self.xvfb, self.display, self.lan_name, self.home = [], None, None, None, None

    def __enter__(self):
        os.makedirs(arguments().shots, exist_ok=True)
        st = json.loads(lan("up", "--format", "json"))
        self.lan_name, self.ns, self.device_ns = st["name"], st["program_ns"], st["device_ns"]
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
        # A script that breaks (a TypeError on a window not there yet) keeps
        # the screen as well as a failed check.
        if self.display:
            shot_on_failure(self.display, exc, self.shot)
        for p in self.procs:
            stop(p)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        lan("down", "--lan", self.lan_name)
        shutil.rmtree(self.home, ignore_errors=True)
        return False

    def sim(self, *args):
        """Starts a simulated device with these options: its pid, ready, record and log."""
        return start_sim(self.lan_name, *args)

    def stop_sim(self, sim):
        lan("stop-sim", "--lan", self.lan_name, "--pid", sim["pid"])


def run_script(body, shot, session=Run):
    """run_as_root with body(run) in a `session` (Run or a kind of it), which
    keeps a screenshot `shot` of a failed check."""
    def test(cleanup):
        body(cleanup.enter_context(session(shot)))
        return 0
    return run_as_root(test)


# --- drag and drop ------------------------------------------------------------
class Probe:
    """A running dnd_probe (tests/gui/e2e/dnd_probe.cpp), the drag source or a
    drop target that prints what it receives, and the lines it has printed so
    far. xdotool moves the real pointer, so the windows speak XDND through GTK
    exactly as with a file manager."""

    def __init__(self, probe, mode, paths, display, title_pos):
        # No accessibility bridge: looking for its bus costs seconds at every start.
        env = dict(os.environ, DISPLAY=display, NO_AT_BRIDGE="1")
        env.pop("XAUTHORITY", None)
        self.proc = subprocess.Popen([probe, mode] + list(paths), env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, text=True)
        self.lines = Lines(self.proc.stdout).lines
        wait_for(lambda: "ready" in self.lines, STARTED, "dnd_probe %s to show its window" % mode)
        title = "^dnd %s$" % ("source" if mode.startswith("source") else mode)
        self.wid = wait_for(lambda: xdo(display, "search", "--onlyvisible", "--name", title).split()[:1], 15,
                            "the dnd %s window" % mode)[0]
        xdo(display, "windowmove", "--sync", self.wid, str(title_pos[0]), str(title_pos[1]))
        self.display = display

    def centre(self):
        return window_centre(self.display, self.wid)

    def drag_to(self, end):
        """Drags the source's files from its middle to end (a screen point);
        returns the mark that verdict() takes."""
        mark = len(self.lines)
        drag(self.display, self.centre(), end, lambda: "drag start" in self.lines[mark:])
        return mark

    def verdict(self, mark, seconds=20):
        """How the drag begun at mark ended: "copy" when the target took the
        files, "none" or "cancel" when nobody did."""
        try:
            return wait_for(lambda: self.result(mark), seconds, "the end of the drag")
        except Failure:
            xdo(self.display, "key", "Escape")   # leaves a drag that hangs
            raise

    def result(self, mark):
        """The drag's result once the drag begun at mark has ended, else None."""
        done = [l for l in self.lines[mark:] if l.startswith("drag result: ")]
        return done[0][len("drag result: "):] if done else None

    def drop_on(self, end, during=lambda: False):
        """Drops the source's files on end; during() is polled until the drag
        has ended or it returns true, and may answer a dialog that the drop
        opens. Returns the drag's result."""
        mark = self.drag_to(end)
        wait_for(lambda: self.result(mark) or during(), 20, "the end of the drop")
        return self.verdict(mark)

    def stop(self):
        stop(self.proc)


def drag(display, start, end, started, steps=15):
    """Presses the left button at start, moves a little until started() says
    that the source has taken up the drag (a busy source may be late), then to
    end in steps, lingers there until the target has answered the source's
    position messages, and releases."""
    xdo(display, "mousemove", str(start[0]), str(start[1]))
    time.sleep(0.2)
    xdo(display, "mousedown", "1")
    for i in range(150):
        if started():
            break
        xdo(display, "mousemove", str(start[0] + 3 + i % 7), str(start[1]))
        time.sleep(0.1)
    else:
        raise Failure("the source did not start the drag")
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        xdo(display, "mousemove", str(x), str(y))
        time.sleep(0.04)
    # A busy target answers late, and GTK drops only on a window whose answer
    # for the pointer's place has come: stay over it for a while.
    for dx in (2, -2) * 5 + (0,):
        xdo(display, "mousemove", str(end[0] + dx), str(end[1]))
        time.sleep(0.3)
    xdo(display, "mouseup", "1")


# --- the initialisation wizard ------------------------------------------------
# The program runs in a WizardSession with an uninitialised simulated device
# remembered, so that its main screen comes up by itself and offers the wizard.
#
#     with WizardSession("wizard-failure") as s:
#         s.start_device()                       # a fresh device (profile and faults)
#         s.start_program()                      # its main screen
#         s.open_wizard()                        # configuration menu -> welcome page
#         s.login("admin", "admin")              # -> the type page
#         s.next("password", via=("check",))     # Next, then the page the route reaches
#         entry = s.wait_for_request("network")  # what the device logged
#
# Pages are told apart by their header, since every page's window is called
# "Initialized Wizard": the width of the title drawn there, compared with the
# same text set in the header's face, and whether a step ("step: 2 of 4")
# stands beside it. The two network pages share their title; the second is the
# other window. A page the route may pass over unseen (the network check,
# which the device may answer at once) is named in `via`; any other page fails
# the wait at once. Positions are the pages' own client coordinates (English
# layout). Every wait is bounded and raises Failure.
PAGE_WINDOW = "Initialized Wizard"
# What the program logs when its start-up's wait for the remembered device
# ends, and when it has tested the device's web port (whatever it found).
STARTUP_ENDED = "The start-up wait for the remembered device"
WEB_PORT_TESTED = "TestConnection() to"
WIZARD_DEVICE_IP = "192.0.2.10"
WIZARD_DEVICE_MAC = "02:42:c0:00:02:0a"   # the simulator makes it from the device's address
WIZARD_MODEL = "RVM170"                   # offers the wizard in its configuration menu
# An uninitialised device with two disks and no volume yet.
WIZARD_DEVICE = {"model": WIZARD_MODEL, "status": 5, "raid_type": "", "hd_amount": 2}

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
    return _ink_width(set_text_pixels(text, face, 15))


class WizardSession(Run):
    def __init__(self, shot="wizard-failure"):
        # The program's clock in UTC, so that its time zone and time are known here.
        super().__init__(shot, env={"TZ": "UTC"})
        self.device = self.program = self.main = self.log = None
        self.current = (None, None)     # (page, window) last reached
        self.widths = {}

    def __exit__(self, kind, exc, tb):
        if isinstance(exc, Exception) and self.display:
            print("last page reached: %s" % (self.current[0],), flush=True)
        return super().__exit__(kind, exc, tb)

    # --- the device and the program -------------------------------------------
    def start_device(self, faults=(), **profile):
        """A fresh simulated device (WIZARD_DEVICE with `profile` over it) at WIZARD_DEVICE_IP."""
        path = os.path.join(self.home, "device.json")
        with open(path, "w", encoding="utf-8") as fh:
            json.dump({"defaults": dict(WIZARD_DEVICE, **profile), "devices": [{"ip": WIZARD_DEVICE_IP}]}, fh)
        args = ["--profile", path]
        for fault in faults:
            args += ["--fault", fault]
        self.device = self.sim(*args)
        return self.device

    def stop_device(self):
        self.stop_sim(self.device)
        self.device = None

    def start_program(self):
        """The program with the device remembered, its log in `log` (Lines);
        returns once its main screen is shown and its start-up done: the wait
        for the device ended and the device's web port tested, as the
        program logs them. Each refreshes the main screen, which makes its
        configuration menu anew: a menu open then is closed."""
        remember(self.home, WIZARD_DEVICE_MAC, WIZARD_MODEL)
        self.program, self.log = start_logged(self.start)
        self.main = wait_for(lambda: visible_window(self.display, MAIN_TITLE), STARTED, "the main screen of the device")
        self.log.wait_for(STARTUP_ENDED, "the start-up's wait for the device to end", seconds=60)
        ended = next(i for i, line in enumerate(self.log.lines) if STARTUP_ENDED in line)
        self.log.wait_for(WEB_PORT_TESTED, "the device's web port tested after the start-up", since=ended,
                          seconds=60)
        return self.program

    def stop_program(self):
        check(end_by_signal(self.program, "the wizard's end", log=self.log) == 0, "the program ends normally")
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

    def reach(self, name, via=(), seconds=60):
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

    def next(self, name, via=(), seconds=60):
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
        item, once the menu has popped up) or from its "Run Initialization
        Wizard" button."""
        self.xdo("windowactivate", "--sync", self.main)
        if by_button:
            self.xdo("mousemove", "--window", self.main, "636", "186", "click", "1")
        else:
            popup_by_click(self.display, self.program.pid, self.main, 30, 62, "the configuration menu", seconds=60)
            self.xdo("key", "Down", "Return")
        try:
            return self.reach("welcome", seconds=60)
        except Failure as e:
            raise Failure("the wizard did not open from the main screen (%s)" % e)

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

    def wait_for_request(self, name, since=0.0, seconds=60):
        return wait_for(lambda: (self.requests(name, since) or [None])[-1], seconds, "a %r request" % name)


def text_items(entry):
    return [tuple(i) for i in entry.get("items", [])]


def utc_text(seconds):
    """Date and time texts ("2026-12-13", "02:04:15") of an epoch time in UTC."""
    when = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    return when.strftime("%Y-%m-%d"), when.strftime("%H:%M:%S")
