#!/usr/bin/env python3
"""The demo of scripts/run.sh, as a new user meets it.

First its surroundings (scripts/demo.py) with the program on a virtual
display: the devices are set up, with a gateway in their own subnet; a file
sent over FTP, as the upload queue sends it, lands in the device's share, and
the same share mounted over SMB through the demo's own session bus (as Shared
Folder mounts it) shows that file. When the demo ends, no process with its
home folder is left (the bus, the share mounter, the accessibility bus), and
its LAN and folder are gone. Then `run.sh --demo` itself, without a display:
it ends by itself, with nothing left behind either; and `run.sh` without the
demo and without a display leaves the user's home as it was, and every other
display's socket where it was.

    e2e_demo.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

from harness import (MAIN_TITLE, STARTED, Failure, arguments, check, end_by_signal, run_as_root, screenshot,
                     start_desktop, start_xvfb, stop, visible_window, wait_for)

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
DEMO = [sys.executable if sys.executable == "/usr/bin/python3" else "/usr/bin/python3",
        os.path.join(ROOT, "scripts", "demo.py")]
DEVICE = "192.0.2.10"
CONTENT = b"uploaded in the demo\n"


def with_home(home):
    """Processes whose environment holds HOME=home."""
    marker = ("HOME=" + home).encode()
    found = []
    for name in os.listdir("/proc"):
        try:
            with open("/proc/%s/environ" % name, "rb") as fh:
                if marker in fh.read().split(b"\0"):
                    with open("/proc/%s/cmdline" % name, "rb") as fh:
                        found.append(fh.read().replace(b"\0", b" ").decode(errors="replace").strip())
        except OSError:
            continue
    return found


def in_program_ns(values, argv, **kw):
    env = dict(os.environ, HOME=values["home"], XDG_RUNTIME_DIR=values["runtime_dir"],
               DBUS_SESSION_BUS_ADDRESS=values["bus"], GIO_USE_VOLUME_MONITOR="unix")
    return subprocess.run(["nsenter", "--net=/run/netns/" + values["program_ns"], "--"] + argv, env=env,
                          capture_output=True, text=True, timeout=60, **kw)


def upload(values):
    """A file sent to the device as the upload queue sends it: login, share folder, STOR."""
    code = ("import ftplib, io, sys\n"
            "f = ftplib.FTP(%r, timeout=10)\n"
            "f.login('admin', 'admin'); f.cwd('public')\n"
            "f.storbinary('STOR demo.txt', io.BytesIO(%r)); f.quit()\n" % (DEVICE, CONTENT))
    return in_program_ns(values, [sys.executable, "-c", code])


def secret_store_works(values):
    """The demo's own keyring on its bus: unlocked, it keeps a secret and gives
    it back without asking anybody (the demo's bus has no display to ask on)."""
    stored = in_program_ns(values, ["secret-tool", "store", "--label=demo check", "bramble-demo", "check"],
                           input="dem0-secret")
    check(stored.returncode == 0, "the demo's secret store keeps a secret (%s)" % stored.stderr.strip()[-300:])
    found = in_program_ns(values, ["secret-tool", "lookup", "bramble-demo", "check"])
    check(found.stdout == "dem0-secret", "the demo's secret store gives the secret back (%r)" % found.stdout[-100:])
    in_program_ns(values, ["secret-tool", "clear", "bramble-demo", "check"])


def gone_after_down(values, what):
    wait_for(lambda: not with_home(values["home"]), 15, "no process with the demo's home after " + what)
    check(not os.path.exists(values["dir"]), "the demo's folder is removed after " + what)
    lans = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    check(values["lan"] + "-" not in lans, "the demo's LAN is removed after " + what)


def run(cleanup):
    out = subprocess.run(DEMO + ["up", "--devices", "1", "--owner", str(os.getpid())], capture_output=True,
                         text=True, timeout=120)
    check(out.returncode == 0, "the demo's surroundings come up (%s)" % out.stderr.strip())
    values = dict(line.split("=", 1) for line in out.stdout.splitlines() if "=" in line)
    down = DEMO + ["down", "--dir", values["dir"]]
    cleanup.callback(subprocess.run, down, timeout=120)

    secret_store_works(values)

    profile = json.load(open(os.path.join(values["dir"], "devices.json"), encoding="utf-8"))["defaults"]
    check(profile["gateway"].startswith("192.0.2.") and profile["gateway"] != "0.0.0.0",
          "the devices' gateway lies in their own subnet (%s)" % profile["gateway"])

    procs = []
    xvfb, display = start_desktop(procs)
    cleanup.callback(lambda: [p.kill() or p.wait() for p in [xvfb] + procs if p.poll() is None])
    env = dict(os.environ, DISPLAY=display, HOME=values["home"], XDG_RUNTIME_DIR=values["runtime_dir"],
               DBUS_SESSION_BUS_ADDRESS=values["bus"], GIO_USE_VOLUME_MONITOR="unix")
    env.pop("XAUTHORITY", None)
    program = subprocess.Popen(["nsenter", "--net=/run/netns/" + values["program_ns"], "--", arguments().program],
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    procs.append(program)
    try:
        wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED, "the demo device's main screen")
        screenshot(display, "demo-01-main-screen")
    except Failure:
        screenshot(display, "demo-failure")
        raise

    keys = os.path.join(values["dir"], "keys")
    check(os.path.isdir(keys) and any(n.endswith(".pem") for n in os.listdir(keys)),
          "the simulated devices keep their keys in the demo's own folder")

    sent = upload(values)
    check(sent.returncode == 0, "the demo device takes an upload over FTP (%s)" % sent.stderr.strip()[-300:])
    landed = os.path.join(values["ftp_root"], DEVICE, "public", "demo.txt")
    check(os.path.exists(landed) and open(landed, "rb").read() == CONTENT, "the upload lands in the share")

    if values.get("smb") == "1" and os.path.exists("/dev/fuse"):
        url = "smb://WORKGROUP;admin@%s/public" % DEVICE
        mounted = in_program_ns(values, ["gio", "mount", url], input="admin\n")
        check(mounted.returncode == 0, "the share mounts over SMB on the demo's bus (%s)" % mounted.stderr.strip())
        info = in_program_ns(values, ["gio", "info", url + "/"]).stdout
        local = re.search(r"local path: (.*)", info)
        check(local is not None, "the mounted share has a local folder")
        check(open(os.path.join(local.group(1).strip(), "demo.txt"), "rb").read() == CONTENT,
              "the uploaded file is seen through the mounted share")
    else:
        print("note: no Samba or FUSE here; the SMB share is left out", flush=True)

    check(end_by_signal(program, "the demo's end") == 0, "the program ends through its shut-down")
    stdout = program.stdout.read().decode(errors="replace")
    check("key" not in stdout.lower(), "the program writes no device key to its output (%r)" % stdout[:200])
    check(with_home(values["home"]), "the demo's services still run before its end")
    ended = subprocess.run(down, capture_output=True, text=True, timeout=120)
    check(ended.returncode == 0, "the demo ends cleanly (%s)" % ended.stderr.strip())
    gone_after_down(values, "the demo's end")

    # run.sh --demo without a display: a screenshot, then the end by itself.
    build = os.path.realpath(os.path.join(os.path.dirname(arguments().program), "..", "..", ".."))
    env = dict(os.environ, BRAMBLE_BUILD_DIR=build)
    env.pop("DISPLAY", None)
    started = time.monotonic()
    demo = subprocess.run(["bash", os.path.join(ROOT, "scripts", "run.sh"), "--demo", "--no-build", "--devices=1"],
                          env=env, capture_output=True, text=True, timeout=240)
    check(demo.returncode == 0, "run.sh --demo runs and ends (%s)" % demo.stderr.strip()[-3000:])
    home = re.search(r"settings in (\S+);", demo.stdout)
    check(home is not None and "Screenshot:" in demo.stdout, "run.sh --demo names its home and its screenshot")
    check(not with_home(home.group(1)), "no process with the home of run.sh --demo is left")
    check(not os.path.exists(os.path.dirname(home.group(1))), "the folder of run.sh --demo is removed")
    print("run.sh --demo took %.1f s" % (time.monotonic() - started), flush=True)
    plain_run_leaves_the_home_as_it_was(build)
    return 0


def tree(folder):
    """Every path under folder with its content (files) and modification time."""
    found = {}
    for at, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(at, name)
            st = os.lstat(path)
            found[os.path.relpath(path, folder)] = (st.st_mtime_ns, open(path, "rb").read() if name in files else None)
    return found


def answers(path):
    """True when an X server takes connections on the socket file `path`."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.connect(path)
            return True
        except OSError:
            return False


def listener(path):
    """(pid, socket) of a process of this network namespace that listens on
    the socket file `path`, or None."""
    inodes = set()
    with open("/proc/net/unix") as fh:
        next(fh)
        for line in fh:
            fields = line.split()
            if len(fields) >= 8 and fields[7] == path:
                inodes.add("socket:[%s]" % fields[6])
    for pid in filter(str.isdigit, os.listdir("/proc")):
        held = holds(pid, inodes)
        if held:
            return pid, held
    return None


def holds(pid, inodes):
    """The first of `inodes` that process pid holds open, or None."""
    try:
        for fd in os.listdir("/proc/%s/fd" % pid):
            try:
                link = os.readlink("/proc/%s/fd/%s" % (pid, fd))
            except OSError:
                continue
            if link in inodes:
                return link
    except OSError:
        pass
    return None


def plain_run_leaves_the_home_as_it_was(build):
    """run.sh without --demo and without a display, in a network namespace
    with loopback only (no search reaches a real LAN): it ends by itself, and
    the user's home, settings in it, is left as it was. The display :0 (the
    number an X server in a namespace of its own takes) runs meanwhile, as on
    a machine with a desktop or beside other tests: while its server runs, its
    socket file stays. The server may be another test's, ending meanwhile:
    then its socket going says nothing of run.sh."""
    first = "/tmp/.X11-unix/X0"
    xvfb = None if answers(first) else start_xvfb()[0]
    try:
        server = listener(first) if answers(first) else None
        if not server:
            print("note: no display :0 of this namespace runs; its socket is not checked", flush=True)
        run_in_namespace_leaves_the_home_as_it_was(build)
        if server and holds(server[0], {server[1]}):
            check(answers(first), "the display :0 that ran beside run.sh keeps its socket")
        elif server:
            print("note: the display :0 (another test's) ended during the run; its socket is not checked", flush=True)
    finally:
        if xvfb:
            stop(xvfb)


def run_in_namespace_leaves_the_home_as_it_was(build):
    with tempfile.TemporaryDirectory(prefix="bramble-e2e-home-") as home:
        os.mkdir(os.path.join(home, ".KTB"), 0o700)
        with open(os.path.join(home, ".KTB", "KTB.conf"), "w") as fh:
            fh.write("[Dorvik]\nx=500\ny=400\n")
        before = tree(home)
        env = dict(os.environ, BRAMBLE_BUILD_DIR=build, HOME=home)
        for name in ("DISPLAY", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
            env.pop(name, None)
        # With a folder of X sockets of its own: from a network namespace of its
        # own, run.sh's Xvfb (-displayfd, which keeps no lock file) sees none of
        # the other displays' abstract sockets, takes the number of one that
        # runs and removes that display's socket file, which a program started
        # there later in another namespace needs.
        run = subprocess.run(["unshare", "--net", "--mount", "sh", "-c",
                              "mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && "
                              "exec bash \"$0\" --no-build", os.path.join(ROOT, "scripts", "run.sh")],
                             env=env, capture_output=True, text=True, timeout=240)
        check(run.returncode == 0 and "Screenshot:" in run.stdout,
              "run.sh without a display runs and ends (%s)" % run.stderr.strip()[-3000:])
        after = tree(home)
        check(after == before, "run.sh without a display leaves the home as it was (new or changed: %s)"
              % sorted(p for p in after if after.get(p) != before.get(p)))


if __name__ == "__main__":
    sys.exit(run_as_root(run))
