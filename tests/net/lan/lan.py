#!/usr/bin/env python3
"""A small LAN of network namespaces for the network tests.

    program ns  <name>-p : eth0 192.0.2.1/24 (02:b0:00:00:00:01)
                           eth1 198.51.100.1/24 (02:b0:00:00:00:02), with --second-adapter
    switch ns   <name>-s : bridge "bra" (segment a), "brb" (segment b)
    device ns   <name>-d<i> : eth<k> on the k-th segment it is on (--segments; default all);
                              no address until a simulated device adds its own

Only 192.0.2.0/24 and 198.51.100.0/24 are used; no namespace has a route out.

Commands (root only):
  up [--second-adapter] [--device-ns N] [--segments a,ab,b] [--default-route]
     [--format env|json]
  sim --lan NAME [--ns I] [--timeout S] -- <nas-sim options>
  stop-sim --lan NAME --pid PID
  exec --lan NAME -- COMMAND...         run a command in the program namespace
  down --lan NAME
  run [up options] [--sim "OPTIONS"]... -- COMMAND...
                                         up, start the devices, run the command, down
  cleanup-stale [--all]                  remove LANs whose owner process is gone
"""
import argparse
import json
import os
import re
import secrets
import shlex
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.realpath(__file__))
NAS_SIM = os.environ.get("NAS_SIM", os.path.join(HERE, "..", "..", "..", "tools", "nas-sim", "nas-sim"))
STATE_ROOT = os.environ.get("BRAMBLE_LAN_STATE", "/run/bramble-lan")
NAME_RE = re.compile(r"^bl[0-9a-f]{6}$")
PROGRAM_MACS = ["02:b0:00:00:00:01", "02:b0:00:00:00:02"]
PROGRAM_ADDRS = ["192.0.2.1/24", "198.51.100.1/24"]


def sh(*argv, check=True, quiet=False):
    res = subprocess.run(list(argv), capture_output=True, text=True, timeout=60, check=False)
    if check and res.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(argv), res.stderr.strip()))
    return res


def state_dir(name):
    if not NAME_RE.match(name):
        raise RuntimeError("not a LAN name: %r" % name)
    return os.path.join(STATE_ROOT, name)


def load_state(name):
    with open(os.path.join(state_dir(name), "state.json"), encoding="utf-8") as fh:
        return json.load(fh)


def save_state(st):
    path = os.path.join(state_dir(st["name"]), "state.json")
    with open(path + ".tmp", "w", encoding="utf-8") as fh:
        json.dump(st, fh, indent=1)
    os.replace(path + ".tmp", path)


def pid_alive(pid):
    try:
        with open("/proc/%d/stat" % pid, encoding="ascii", errors="replace") as fh:
            if fh.read().rsplit(")", 1)[-1].split()[0] == "Z":
                return False  # exited, waiting to be reaped by its new parent
    except (OSError, IndexError):
        pass
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def ns_sysctl(ns, *settings):
    args = ["ip", "netns", "exec", ns, "sysctl", "-q", "-w"] + list(settings)
    sh(*args, check=False)


def up(second_adapter=False, device_ns=1, default_route=False, owner=None, ns_segments=None):
    os.makedirs(STATE_ROOT, mode=0o700, exist_ok=True)
    name = "bl" + secrets.token_hex(3)
    os.makedirs(state_dir(name), mode=0o700)
    segments = ["a", "b"] if second_adapter else ["a"]
    st = {"name": name, "owner": owner or os.getppid(), "program_ns": name + "-p",
          "switch_ns": name + "-s", "device_ns": [], "segments": segments, "sims": {},
          "adapters": [], "created": []}
    save_state(st)
    try:
        for ns in (st["program_ns"], st["switch_ns"]):
            sh("ip", "netns", "add", ns)
            st["created"].append(ns)
            save_state(st)
        for i in range(device_ns):
            ns = "%s-d%d" % (name, i)
            sh("ip", "netns", "add", ns)
            st["created"].append(ns)
            st["device_ns"].append(ns)
            save_state(st)
        for ns in st["created"]:
            sh("ip", "-n", ns, "link", "set", "lo", "up")
            ns_sysctl(ns, "net.ipv6.conf.all.disable_ipv6=1", "net.ipv6.conf.default.disable_ipv6=1",
                      "net.ipv4.conf.all.rp_filter=0", "net.ipv4.conf.default.rp_filter=0")
        sw = st["switch_ns"]
        for seg in segments:
            sh("ip", "-n", sw, "link", "add", "br" + seg, "type", "bridge", "stp_state", "0",
               "forward_delay", "0")
            sh("ip", "-n", sw, "link", "set", "br" + seg, "up")
        pns = st["program_ns"]
        for k, seg in enumerate(segments):
            port = "p%s" % seg
            sh("ip", "-n", sw, "link", "add", port, "type", "veth", "peer", "name", "eth%d" % k,
               "netns", pns)
            sh("ip", "-n", sw, "link", "set", port, "master", "br" + seg, "up")
            sh("ip", "-n", pns, "link", "set", "eth%d" % k, "address", PROGRAM_MACS[k])
            sh("ip", "-n", pns, "addr", "add", PROGRAM_ADDRS[k], "dev", "eth%d" % k)
            sh("ip", "-n", pns, "link", "set", "eth%d" % k, "up")
            st["adapters"].append({"iface": "eth%d" % k, "mac": PROGRAM_MACS[k],
                                   "ip": PROGRAM_ADDRS[k].split("/")[0], "mask": "255.255.255.0"})
        for i, ns in enumerate(st["device_ns"]):
            wanted = segments
            if ns_segments and i < len(ns_segments):
                wanted = [g for g in segments if g in ns_segments[i]]
            st.setdefault("device_segments", []).append(wanted)
            for k, seg in enumerate(segments):
                if seg not in wanted:
                    continue
                port = "d%d%s" % (i, seg)
                sh("ip", "-n", sw, "link", "add", port, "type", "veth", "peer", "name",
                   "eth%d" % k, "netns", ns)
                sh("ip", "-n", sw, "link", "set", port, "master", "br" + seg, "up")
                sh("ip", "-n", ns, "link", "set", "eth%d" % k, "up")
        if default_route:
            sh("ip", "-n", pns, "route", "add", "default", "dev", "eth0")
        ns_sysctl(pns, "net.ipv4.conf.eth0.rp_filter=0")
        save_state(st)
    except Exception:
        down(name)
        raise
    return st


def start_sim(name, ns_index, sim_args, timeout=120.0):
    st = load_state(name)
    ns = st["device_ns"][ns_index]
    k = len(st["sims"])
    base = os.path.join(state_dir(name), "sim-%d" % k)
    ready, record, logf = base + ".ready", base + ".jsonl", base + ".log"
    argv = ["ip", "netns", "exec", ns, sys.executable, NAS_SIM, "--manage-addresses",
            "--ready-file", ready, "--record", record] + list(sim_args)
    with open(logf, "w", encoding="utf-8") as log:
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True)
    st["sims"][str(proc.pid)] = {"ns": ns, "ready": ready, "record": record, "log": logf}
    save_state(st)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(ready):
            return proc.pid, ready, record, logf
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    with open(logf, encoding="utf-8", errors="replace") as fh:
        msg = fh.read()
    stop_sim(name, proc.pid)
    raise RuntimeError("simulated device did not start:\n" + msg)


def _kill(pid, grace=5.0):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                return
        except ChildProcessError:
            if not pid_alive(pid):
                return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def stop_sim(name, pid):
    st = load_state(name)
    if str(pid) in st["sims"]:
        _kill(int(pid))
        del st["sims"][str(pid)]
        save_state(st)


def down(name):
    try:
        st = load_state(name)
    except (OSError, ValueError):
        st = {"name": name, "sims": {}, "created": []}
    for pid in list(st.get("sims", {})):
        _kill(int(pid))
    existing = sh("ip", "netns", "list", check=False).stdout
    for ns in reversed(st.get("created", [])):
        if re.search(r"^%s\b" % re.escape(ns), existing, re.M):
            sh("ip", "netns", "del", ns, check=False)
    # Namespaces made before the state file knew of them.
    for line in existing.splitlines():
        ns = line.split()[0] if line.split() else ""
        if ns.startswith(name + "-") and ns not in st.get("created", []):
            sh("ip", "netns", "del", ns, check=False)
    shutil.rmtree(state_dir(name), ignore_errors=True)


def cleanup_stale(all_lans=False):
    removed = []
    names = set()
    if os.path.isdir(STATE_ROOT):
        names.update(n for n in os.listdir(STATE_ROOT) if NAME_RE.match(n))
    for line in sh("ip", "netns", "list", check=False).stdout.splitlines():
        m = re.match(r"^(bl[0-9a-f]{6})-[a-z0-9]+\b", line)
        if m:
            names.add(m.group(1))
    for name in sorted(names):
        try:
            owner = load_state(name).get("owner", 0)
        except (OSError, ValueError):
            owner = 0
        if all_lans or not owner or not pid_alive(owner):
            down(name)
            removed.append(name)
    return removed


def describe(st, fmt):
    if fmt == "json":
        return json.dumps(st, indent=1)
    lines = ["name=%s" % st["name"], "program_ns=%s" % st["program_ns"],
             "device_ns_count=%d" % len(st["device_ns"])]
    lines += ["device_ns%d=%s" % (i, ns) for i, ns in enumerate(st["device_ns"])]
    lines.append("adapter_count=%d" % len(st["adapters"]))
    for i, a in enumerate(st["adapters"]):
        lines += ["adapter%d_%s=%s" % (i, k, a[k]) for k in ("iface", "mac", "ip", "mask")]
    return "\n".join(lines)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)

    def up_opts(p):
        p.add_argument("--second-adapter", action="store_true")
        p.add_argument("--device-ns", type=int, default=1)
        p.add_argument("--default-route", action="store_true")
        p.add_argument("--segments", default="",
                       help="segments of each device namespace, e.g. a,ab,b (default: all)")

    p = sub.add_parser("up")
    up_opts(p)
    p.add_argument("--owner", type=int)
    p.add_argument("--format", choices=("env", "json"), default="env")
    p = sub.add_parser("sim")
    p.add_argument("--lan", required=True)
    p.add_argument("--ns", type=int, default=0)
    p.add_argument("--timeout", type=float, default=120.0)
    p.add_argument("args", nargs=argparse.REMAINDER)
    p = sub.add_parser("stop-sim")
    p.add_argument("--lan", required=True)
    p.add_argument("--pid", type=int, required=True)
    p = sub.add_parser("exec")
    p.add_argument("--lan", required=True)
    p.add_argument("command", nargs=argparse.REMAINDER)
    p = sub.add_parser("down")
    p.add_argument("--lan", required=True)
    p = sub.add_parser("run")
    up_opts(p)
    p.add_argument("--sim", action="append", default=[], metavar="OPTIONS",
                   help="start a simulated device with these nas-sim options "
                        "(prefix with ns=I: to pick the device namespace)")
    p.add_argument("--timeout", type=float, default=600.0, help="limit for the command")
    p.add_argument("command", nargs=argparse.REMAINDER)
    p = sub.add_parser("cleanup-stale")
    p.add_argument("--all", action="store_true")
    a = ap.parse_args(argv)

    if os.geteuid() != 0:
        sys.stderr.write("lan.py: needs root (network namespaces)\n")
        return 77

    def rest(cmd):
        return cmd[1:] if cmd and cmd[0] == "--" else cmd

    try:
        if a.cmd == "up":
            print(describe(up(a.second_adapter, a.device_ns, a.default_route, a.owner,
                              a.segments.split(",") if a.segments else None), a.format))
        elif a.cmd == "sim":
            pid, ready, record, logf = start_sim(a.lan, a.ns, rest(a.args), a.timeout)
            print("pid=%d\nready=%s\nrecord=%s\nlog=%s" % (pid, ready, record, logf))
        elif a.cmd == "stop-sim":
            stop_sim(a.lan, a.pid)
        elif a.cmd == "exec":
            st = load_state(a.lan)
            return subprocess.call(["ip", "netns", "exec", st["program_ns"]] + rest(a.command))
        elif a.cmd == "down":
            down(a.lan)
        elif a.cmd == "cleanup-stale":
            for n in cleanup_stale(a.all):
                print("removed %s" % n)
        elif a.cmd == "run":
            return run(a, rest(a.command))
    except RuntimeError as exc:
        sys.stderr.write("lan.py: %s\n" % exc)
        return 1
    return 0


def run(a, command):
    def on_signal(signum, _frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    st = None
    try:
        st = up(a.second_adapter, a.device_ns, a.default_route, owner=os.getpid(),
                ns_segments=a.segments.split(",") if a.segments else None)
        env = dict(os.environ, BRAMBLE_LAN=st["name"], BRAMBLE_LAN_PROGRAM_NS=st["program_ns"])
        for spec in a.sim:
            ns = 0
            m = re.match(r"^ns=(\d+):(.*)$", spec)
            if m:
                ns, spec = int(m.group(1)), m.group(2)
            _, _, record, _ = start_sim(st["name"], ns, shlex.split(spec))
            env.setdefault("BRAMBLE_LAN_RECORD", record)
        proc = subprocess.Popen(["ip", "netns", "exec", st["program_ns"]] + command, env=env)
        try:
            return proc.wait(timeout=a.timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            sys.stderr.write("lan.py: command timed out\n")
            return 124
        finally:
            if proc.poll() is None:
                proc.terminate()
                proc.wait()
    finally:
        if st:
            down(st["name"])


if __name__ == "__main__":
    sys.exit(main())
