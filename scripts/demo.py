#!/usr/bin/python3
"""The demo's surroundings: what `scripts/run.sh --demo` runs the program in.

    demo.py up [--devices N] [--owner PID]   prints KEY=VALUE lines (see below)
    demo.py down --dir DIR                   ends and removes everything up made

up makes, in a new folder /tmp/bramble-demo.XXXXXX (DIR):
  - a LAN of network namespaces (tests/net/lan/lan.py), its program namespace
    on 192.0.2.1;
  - N simulated devices (tools/nas-sim) from 192.0.2.10 on, set up, with the
    login admin / admin, a gateway and DNS server in their own subnet, and an
    FTP server each; their shares are the folders DIR/nas/<address>/<share>;
  - where Samba is installed, smbd serving the same folders as SMB shares, so
    that Shared Folder and Network Drive mount what the uploads wrote;
  - a D-Bus session bus of the demo's own, in the program namespace, on which
    the desktop services the program asks for (the share mounter, the
    accessibility bus) start, and end with it;
  - on that bus, where gnome-keyring is installed, a secret store of the
    demo's own: a new login keyring in the demo's home, unlocked with a
    throwaway password, so that remembered passwords go to the store as they
    do on a desktop (the bus has no display on which a keyring could ask);
  - a home folder DIR/home and a runtime folder DIR/run for the program.
Everything it starts runs with HOME=DIR/home; down ends the bus and the
devices, then whatever process is still left with that HOME, removes the LAN
and the folder. Needs root (network namespaces) and Debian's python3 (for
python3-pyftpdlib).

Lines printed by up: dir, home, runtime_dir, bus, lan, program_ns, devices,
ftp_root, smb (1 when the shares are served over SMB too), keyring (1 when
the demo has its own secret store).
"""
import argparse
import json
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "net", "lan"))
import lan  # noqa: E402

BASE_IP = "192.0.2.10"
GATEWAY = "192.0.2.254"
USER, PASSWORD = "admin", "admin"
SHARES = ("public", "music", "photo", "video")   # the simulated device's shares
MAX_DEVICES = 200


def which(name):
    for folder in ("/usr/sbin", "/usr/bin", "/sbin", "/bin"):
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    return None


def wait_until(ready, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if ready():
            return True
        time.sleep(0.05)
    return ready()


def start(argv, log, env):
    """A background process in a session of its own, its output to log."""
    with open(log, "a", encoding="utf-8") as out:
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=out, env=env,
                                start_new_session=True).pid


def in_namespace(ns):
    """The start of a command line that runs in network namespace ns and
    nowhere else ("ip netns exec" also gives the command a mount namespace of
    its own)."""
    return ["nsenter", "--net=/run/netns/" + ns, "--"]


def smb_conf(d):
    """smbd for every device at once: %i, the address the client reached,
    picks that device's folder."""
    shares = "".join("[%s]\n  path = %s/nas/%%i/%s\n  read only = no\n" % (s, d, s) for s in SHARES)
    return ("[global]\n"
            "  workgroup = WORKGROUP\n"
            "  server role = standalone server\n"
            "  smb ports = 445\n"
            "  disable netbios = yes\n"
            "  server min protocol = SMB2\n"
            "  load printers = no\n  printing = bsd\n  printcap name = /dev/null\n  disable spoolss = yes\n"
            "  private dir = {d}/smb/private\n  lock directory = {d}/smb/lock\n"
            "  state directory = {d}/smb/state\n  cache directory = {d}/smb/cache\n"
            "  pid directory = {d}/smb/run\n  ncalrpc dir = {d}/smb/run/ncalrpc\n"
            "  log file = {d}/smb/smbd.log\n"
            "  passdb backend = tdbsam:{d}/smb/private/passdb.tdb\n"
            "  username map = {d}/smb/users.map\n"
            "  map to guest = Never\n").format(d=d) + shares


def start_smbd(d, device_ns, env):
    """The devices' shares over SMB; False where Samba is not installed."""
    smbd, smbpasswd = which("smbd"), which("smbpasswd")
    if not smbd or not smbpasswd:
        return None
    for sub in ("private", "lock", "state", "cache", "run"):
        os.makedirs(os.path.join(d, "smb", sub), mode=0o700)
    conf = os.path.join(d, "smb", "smb.conf")
    with open(conf, "w", encoding="utf-8") as fh:
        fh.write(smb_conf(d))
    # The devices' user, served as root (the demo runs as root anyway).
    with open(os.path.join(d, "smb", "users.map"), "w", encoding="utf-8") as fh:
        fh.write("root = %s\n" % USER)
    subprocess.run([smbpasswd, "-c", conf, "-s", "-a", "root"], input="%s\n%s\n" % (PASSWORD, PASSWORD),
                   text=True, capture_output=True, check=True, timeout=60, env=env)
    return start(["ip", "netns", "exec", device_ns, smbd, "--foreground", "--no-process-group", "-s", conf],
                 os.path.join(d, "smb", "smbd.out"), env)


def start_keyring(d, ns, env):
    """The demo's secret store on its bus: gnome-keyring-daemon makes a login
    keyring in the demo's home and unlocks it with a password read from its
    standard input, thrown away at once. False where it is not installed or
    did not start (the program then keeps passwords in its settings file)."""
    daemon = which("gnome-keyring-daemon")
    if not daemon:
        return False
    started = subprocess.run(in_namespace(ns) + [daemon, "--unlock", "--components=secrets", "--daemonize"],
                             input=secrets.token_hex(16), text=True, capture_output=True, timeout=60, env=env)
    if started.returncode != 0:
        with open(os.path.join(d, "keyring.log"), "a", encoding="utf-8") as log:
            log.write(started.stdout + started.stderr)
        return False
    return True


def up(devices, owner):
    d = tempfile.mkdtemp(prefix="bramble-demo.")
    try:
        return make(d, devices, owner)
    except BaseException:
        down(d)
        raise


def make(d, devices, owner):
    home, run, nas = (os.path.join(d, n) for n in ("home", "run", "nas"))
    for folder in (home, run, nas):
        os.mkdir(folder, 0o700)
    state = {"dir": d, "home": home, "runtime_dir": run, "bus": "unix:path=%s/bus" % d, "pids": []}
    save(state)
    env = {"PATH": os.environ.get("PATH", "/usr/sbin:/usr/bin:/sbin:/bin"), "HOME": home, "XDG_RUNTIME_DIR": run,
           "LANG": os.environ.get("LANG", "C.UTF-8")}
    os.environ.update(env)      # the simulated devices inherit it
    st = lan.up(owner=owner)
    state.update(lan=st["name"], program_ns=st["program_ns"])
    save(state)

    profile = os.path.join(d, "devices.json")
    with open(profile, "w", encoding="utf-8") as fh:
        json.dump({"defaults": {"status": 1, "gateway": GATEWAY, "dns1": GATEWAY}}, fh)
    # The devices' keys are made in the demo's own folder, and go with it.
    lan.start_sim(st["name"], 0, ["--profile", profile, "--devices", str(devices), "--base-ip", BASE_IP,
                                  "--ftp-root", nas, "--key-dir", os.path.join(d, "keys")])

    smbd = start_smbd(d, st["device_ns"][0], env)
    if smbd:
        state["pids"].append(smbd)
        save(state)

    # The bus has no DISPLAY: what starts on it (the accessibility bus among
    # them) leaves the X display's root window alone. It enters only the
    # program's network namespace (run.sh starts the program alike): the share
    # mounter's FUSE folder then lies in this computer's own mount namespace,
    # where the program and a file manager see it.
    bus_env = dict(env, GIO_USE_VOLUME_MONITOR="unix")
    state["pids"].append(start(in_namespace(st["program_ns"]) + ["dbus-daemon", "--session", "--nofork",
                                "--nopidfile", "--address=" + state["bus"]], os.path.join(d, "bus.log"), bus_env))
    save(state)
    if not wait_until(lambda: os.path.exists(os.path.join(d, "bus")), 10):
        raise RuntimeError("the demo's session bus did not start: " + read(os.path.join(d, "bus.log")))
    # It leaves when the bus goes.
    keyring = start_keyring(d, st["program_ns"], dict(bus_env, DBUS_SESSION_BUS_ADDRESS=state["bus"]))
    if smbd and not wait_until(lambda: lan.pid_alive(smbd) and port_open(st["program_ns"], BASE_IP, 445), 20):
        raise RuntimeError("smbd did not start: " + read(os.path.join(d, "smb", "smbd.out")))
    for key in ("dir", "home", "runtime_dir", "bus", "lan", "program_ns"):
        print("%s=%s" % (key, state[key]))
    print("devices=%d\nftp_root=%s\nsmb=%d\nkeyring=%d" % (devices, nas, 1 if smbd else 0, 1 if keyring else 0))
    return 0


def port_open(ns, ip, port):
    probe = "import socket,sys; s=socket.socket(); s.settimeout(1); sys.exit(s.connect_ex((%r, %d)))" % (ip, port)
    return subprocess.run(["ip", "netns", "exec", ns, sys.executable, "-c", probe],
                          capture_output=True, timeout=10).returncode == 0


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as fh:
            return fh.read()
    except OSError:
        return ""


def save(state):
    with open(os.path.join(state["dir"], "demo.json"), "w", encoding="utf-8") as fh:
        json.dump(state, fh)


def processes_with_home(home):
    """Ids of the processes whose environment holds HOME=home."""
    marker = b"HOME=" + home.encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as fh:
                if marker in fh.read().split(b"\0"):
                    found.append(int(name))
        except OSError:
            continue
    return found


def signal_all(pids, sig):
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


def down(d):
    d = os.path.realpath(d)
    if not os.path.basename(d).startswith("bramble-demo.") or os.path.dirname(d) != tempfile.gettempdir():
        raise RuntimeError("not a demo folder: %s" % d)
    try:
        with open(os.path.join(d, "demo.json"), encoding="utf-8") as fh:
            state = json.load(fh)
    except (OSError, ValueError):
        state = {"dir": d, "home": os.path.join(d, "home"), "runtime_dir": os.path.join(d, "run"), "pids": []}
    # The bus first: the services started on it (the share mounter with its
    # FUSE folder, the accessibility bus) end when it goes.
    signal_all(state.get("pids", []), signal.SIGTERM)
    if state.get("lan"):
        lan.down(state["lan"])
    wait_until(lambda: not processes_with_home(state["home"]), 5)
    signal_all(processes_with_home(state["home"]), signal.SIGKILL)
    wait_until(lambda: not processes_with_home(state["home"]), 5)
    fuse = os.path.join(state["runtime_dir"], "gvfs")
    if os.path.ismount(fuse) and which("fusermount3"):
        subprocess.run([which("fusermount3"), "-u", "-z", fuse], capture_output=True, timeout=30)
    shutil.rmtree(d, ignore_errors=True)
    left = processes_with_home(state["home"])
    if left:
        sys.stderr.write("demo.py: processes left: %s\n" % " ".join(map(str, left)))
        return 1
    return 0


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("up")
    p.add_argument("--devices", type=int, default=3)
    p.add_argument("--owner", type=int)
    p = sub.add_parser("down")
    p.add_argument("--dir", required=True)
    a = ap.parse_args(argv)
    if os.geteuid() != 0:
        sys.stderr.write("demo.py: needs root (network namespaces)\n")
        return 77
    try:
        if a.cmd == "up":
            if not 1 <= a.devices <= MAX_DEVICES:
                sys.stderr.write("demo.py: --devices takes 1 to %d\n" % MAX_DEVICES)
                return 2
            return up(a.devices, a.owner or os.getppid())
        return down(a.dir)
    except (RuntimeError, OSError, subprocess.SubprocessError) as exc:
        sys.stderr.write("demo.py: %s\n" % exc)
        return 1


if __name__ == "__main__":
    sys.exit(main())
