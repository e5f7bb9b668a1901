"""The simulator's main loop: one UDP socket for every device of this process.

One socket bound to 0.0.0.0:50127 receives the broadcasts and the unicast
requests for all devices.  IP_PKTINFO tells on which interface a request came
in; each answer is sent from the answering device's own address through that
interface (the kernel takes the address from the ancillary data), so hundreds
of devices share one socket and one namespace.  With broadcast answers the
socket hears its own datagrams again; those are left alone.

A device whose web port "drop"s connection attempts gets, on each of its
addresses, a listener with a backlog of 0 whose accept queue already holds one
connection that is never accepted: the kernel then drops every further SYN to
that port, so a client's connect() stays pending until it gives up.  This
needs no packet filter and no kernel module.  A device whose web port "close"s
accepts each connection and closes it at once; one that "stall"s serves the
web as usual but leaves a login half answered (web.py).
"""
import heapq
import ipaddress
import json
import os
import random
import selectors
import socket
import struct
import subprocess
import sys
import time

from . import wire as w
from .device import Device, apply_fault_bytes
from .web import DeviceWebServer

IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)
MAX_TIMERS = 100000


def log(msg):
    sys.stderr.write("nas-sim: %s\n" % msg)
    sys.stderr.flush()


def describe_wizard(groups):
    """One line for the console; the password's length only (the record holds the text)."""
    v = groups["volume"]
    t = groups["time"]
    parts = ["volume %s on %s" % (v["raidtype"], v["disk"]) if v else "volume unchanged",
             "time zone %s (%s), clock %s %s" % (t["tzcity"], t["tzdata"], t["curdate"], t["curtime"])]
    if groups["added_users"] is not None:
        parts.append("users added: %s" % ", ".join(groups["added_users"]))
    pw = groups["admin_password"]
    parts.append("admin password unchanged" if pw is None else "admin password set (%d characters)" % len(pw))
    return "; ".join(parts)


class Recorder:
    """Every received request as one JSON line (file mode 0600)."""

    def __init__(self, path):
        self.fh = None
        if path:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_APPEND, 0o600)
            self.fh = os.fdopen(fd, "w", encoding="utf-8")

    def write(self, entry):
        if self.fh:
            self.fh.write(json.dumps(entry, sort_keys=False) + "\n")
            self.fh.flush()

    def close(self):
        if self.fh:
            self.fh.close()
            self.fh = None


class FaultState:
    def __init__(self, rules):
        self.rules = [dict(r) for r in rules]
        self.used = [0] * len(self.rules)
        self.passed = [0] * len(self.rules)

    def pick(self, names):
        """The first rule that applies to an answer known by any of names."""
        for i, r in enumerate(self.rules):
            on = r.get("on")
            if on and not any(n in on for n in names):
                continue
            if "count" in r and self.used[i] >= r["count"]:
                continue
            if self.passed[i] < r.get("skip", 0):
                self.passed[i] += 1   # the first `skip` answers it would apply to go as usual
                continue
            self.used[i] += 1
            return r
        return None


class Simulator:
    def __init__(self, devices, keys, args):
        self.args = args
        self.devices = [Device(i, p, keys[p["mac"]]) for i, p in enumerate(devices)]
        self.faults = [FaultState(d.p["faults"]) for d in self.devices]
        self.recorder = Recorder(args.record)
        self.sel = selectors.DefaultSelector()
        self.timers = []
        self.seq = 0
        self.stopping = False
        self.sock = None
        self.port = 0
        self.web = {}            # device index -> DeviceWebServer
        self.ftp = None          # DeviceFtpServers with --ftp-root
        self.added_addrs = []    # (cidr, iface) that we added and remove at exit
        self.stuck = {}          # device index -> sockets that keep its web port full
        self.sent_from = set()   # every source address an answer went out from
        self.ifnames = {}
        self.sent = {}           # with --replay: (device index, kind) -> last datagram sent
        self.asker = None        # with --replay: (address, ifindex) of the last request
        self.held = []           # answers a "hold" fault keeps until SIGUSR1
        self.releasing = False

    # ---- set-up and tear-down ----
    def _ip_batch(self, lines, check=True):
        if not lines:
            return True
        res = subprocess.run(["ip", "-batch", "-"], input="\n".join(lines) + "\n",
                             capture_output=True, text=True, timeout=60, check=False)
        if res.returncode != 0 and check:
            log("ip: %s" % res.stderr.strip())
            return False
        return True

    def _wanted_addresses(self):
        out = []
        for d in self.devices:
            p = d.p
            plen = ipaddress.IPv4Network("0.0.0.0/%s" % p["mask"]).prefixlen
            out.append(("%s/%d" % (p["ip"], plen), p["iface"]))
            if p["ip2"] != "0.0.0.0":
                plen2 = ipaddress.IPv4Network("0.0.0.0/%s" % (p["mask2"] if p["mask2"] != "0.0.0.0"
                                                              else "255.255.255.0")).prefixlen
                out.append(("%s/%d" % (p["ip2"], plen2), p["iface2"] or p["iface"]))
            for f in p["faults"]:
                if "source" in f:
                    out.append(("%s/32" % f["source"], p["iface"]))
        seen, uniq = set(), []
        for a in out:
            if a[0].split("/")[0] not in seen:
                seen.add(a[0].split("/")[0])
                uniq.append(a)
        return uniq

    def _existing_addresses(self):
        res = subprocess.run(["ip", "-o", "-4", "addr", "show"], capture_output=True, text=True,
                             timeout=30, check=False)
        have = set()
        for line in res.stdout.splitlines():
            parts = line.split()
            if "inet" in parts:
                have.add(parts[parts.index("inet") + 1].split("/")[0])
        return have

    def setup(self):
        if self.args.manage_addresses:
            have = self._existing_addresses()
            todo = [(c, i) for c, i in self._wanted_addresses() if c.split("/")[0] not in have]
            # A device that moves takes its old address away; when that was the first
            # one of its subnet, the kernel would drop every other device's address
            # of the subnet with it, unless it promotes them.
            for iface in sorted({i for _, i in self._wanted_addresses()}):
                try:
                    with open("/proc/sys/net/ipv4/conf/%s/promote_secondaries" % iface, "w") as fh:
                        fh.write("1\n")
                except OSError:
                    pass
            if not self._ip_batch(["addr add %s dev %s" % (c, i) for c, i in todo]):
                return False
            self.added_addrs = todo
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
        try:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
        except OSError:
            pass
        try:
            s.bind((self.args.bind, self.args.port))
        except OSError as exc:
            log("cannot bind UDP port %d: %s" % (self.args.port, exc))
            return False
        s.setblocking(False)
        self.sock = s
        self.port = s.getsockname()[1]
        self.sel.register(s, selectors.EVENT_READ, ("udp", None))
        for d in self.devices:
            if not self._start_web(d):
                return False
        if getattr(self.args, "ftp_root", None):
            from .ftp import DeviceFtpServers, FTP_COMMANDS
            ftp_faults = [FaultState([r for r in d.p["faults"] if set(r.get("on") or []) & FTP_COMMANDS])
                          for d in self.devices]
            self.ftp = DeviceFtpServers(self.devices, ftp_faults, self.args.ftp_root,
                                        getattr(self.args, "ftp_log", None), self.args.verbose)
            try:
                self.ftp.setup()
            except OSError as exc:
                log("cannot start the FTP servers: %s" % exc)
                return False
        return True

    def _start_web(self, d):
        """Opens the device's web port as its "web" setting says."""
        if d.p["web"] in ("listen", "stall"):
            return self._listen_web(d)
        if d.p["web"] == "drop":
            return self._park_web(d)
        if d.p["web"] == "close":
            return self._closing_web(d)
        return True

    def _listen_web(self, d):
        servers = []
        for a in d.addresses():
            try:
                srv = DeviceWebServer(d, a, d.p["web_port"], verbose=self.args.verbose, recorder=self.recorder)
            except OSError as exc:
                log("device %s: cannot listen on %s:%d: %s" % (d.mac, a, d.p["web_port"], exc))
                for s in servers:
                    self.sel.unregister(s.socket)
                    s.server_close()
                return False
            self.sel.register(srv.socket, selectors.EVENT_READ, ("web", srv))
            servers.append(srv)
        self.web[d.index] = servers
        return True

    def _listeners(self, d, backlog):
        """A TCP listener on each of the device's addresses at its web port, kept in
        self.stuck until the web port stops; None when one cannot listen."""
        socks = []
        self.stuck[d.index] = socks
        for a in d.addresses():
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            socks.append(listener)
            try:
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                listener.bind((a, d.p["web_port"]))
                listener.listen(backlog)
            except OSError as exc:
                log("device %s: cannot listen on %s:%d: %s" % (d.mac, a, d.p["web_port"], exc))
                return None
        return list(socks)

    def _park_web(self, d):
        """Fills the accept queue of a backlog-0 listener on each device address."""
        listeners = self._listeners(d, 0)
        if listeners is None:
            return False
        for listener in listeners:
            filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.stuck[d.index].append(filler)
            try:
                filler.settimeout(5.0)
                filler.connect(listener.getsockname())
            except OSError as exc:
                log("device %s: cannot hold the web port %s: %s" % (d.mac, listener.getsockname(), exc))
                return False
        return True

    def _closing_web(self, d):
        """A listener on each device address that closes every connection it accepts."""
        listeners = self._listeners(d, 16)
        if listeners is None:
            return False
        for listener in listeners:
            listener.setblocking(False)
            self.sel.register(listener, selectors.EVENT_READ, ("close", listener))
        return True

    def _accept_and_close(self, listener):
        for _ in range(64):  # bounded per wake-up
            try:
                conn, _ = listener.accept()
            except (BlockingIOError, InterruptedError):
                return
            except OSError as exc:
                log("accept: %s" % exc)
                return
            conn.close()

    def _stop_web(self, d):
        for srv in self.web.pop(d.index, []):
            try:
                self.sel.unregister(srv.socket)
            except (KeyError, ValueError):
                pass
            srv.server_close()
        for sock in self.stuck.pop(d.index, []):
            try:
                self.sel.unregister(sock)
            except (KeyError, ValueError):
                pass
            sock.close()

    def teardown(self):
        if self.ftp:
            self.ftp.teardown()
            self.ftp = None
        for d in self.devices:
            self._stop_web(d)
        if self.sock:
            try:
                self.sel.unregister(self.sock)
            except (KeyError, ValueError):
                pass
            self.sock.close()
            self.sock = None
        if self.added_addrs:
            self._ip_batch(["addr del %s dev %s" % (c, i) for c, i in self.added_addrs], check=False)
        self.recorder.close()

    def summary(self):
        return {"pid": os.getpid(), "port": self.args.port, "devices": [
            {"mac": d.p["mac"], "mac2": d.p["mac2"], "nas_id": d.p["nas_id"], "ip": d.p["ip"],
             "ip2": d.p["ip2"], "model": d.p["model"], "status": d.p["status"],
             "version": d.p["version"], "web": d.p["web"], "key": d.key.public_b64,
             "ftp_port": d.p["ftp_port"]}
            for d in self.devices]}

    # ---- timers ----
    def later(self, delay, fn):
        if len(self.timers) >= MAX_TIMERS:
            log("too many pending answers; dropping one")
            return
        self.seq += 1
        heapq.heappush(self.timers, (time.monotonic() + max(0.0, delay), self.seq, fn))

    def _run_timers(self):
        now = time.monotonic()
        n = 0
        while self.timers and self.timers[0][0] <= now and n < 10000:
            _, _, fn = heapq.heappop(self.timers)
            fn()
            n += 1

    # ---- main loop ----
    def stop(self, *_):
        self.stopping = True

    def release(self, *_):
        """SIGUSR1: the answers held so far go out (from the main loop)."""
        self.releasing = True

    def full_speed(self, *_):
        """SIGUSR2: the devices' FTP servers take their uploads at full speed
        from now on ("ftp_rate" no longer holds them)."""
        if self.ftp:
            self.ftp.full_speed()

    def _replay(self):
        """Sends every answer each device gave, again, to whoever asked last: nobody asked."""
        if self.asker is not None and self.sock is not None:
            for (index, _kind), (data, source) in sorted(self.sent.items()):
                dest, ifindex = self.asker
                pktinfo = struct.pack("i4s4s", ifindex, socket.inet_aton(source), b"\0" * 4)
                try:
                    self.sock.sendmsg([data], [(socket.IPPROTO_IP, IP_PKTINFO, pktinfo)], 0, dest)
                except OSError as exc:
                    log("replay to %s failed: %s" % (dest[0], exc))
        self.later(self.args.replay, self._replay)

    def run(self):
        if self.args.replay > 0:
            self.later(self.args.replay, self._replay)
        while not self.stopping:
            timeout = 0.2
            if self.timers:
                timeout = min(timeout, max(0.0, self.timers[0][0] - time.monotonic()))
            for key, _ in self.sel.select(timeout):
                kind, obj = key.data
                if kind == "udp":
                    self._read_udp()
                elif kind == "close":
                    self._accept_and_close(obj)
                else:
                    obj.handle_request()
            if self.releasing:
                self.releasing = False
                held, self.held = self.held, []
                for send in held:
                    self.later(0.0, send)
            self._run_timers()

    def _read_udp(self):
        for _ in range(1024):  # bounded per wake-up
            try:
                data, anc, _flags, src = self.sock.recvmsg(w.PACKET_SIZE + 1024,
                                                           socket.CMSG_SPACE(12))
            except (BlockingIOError, InterruptedError):
                return
            except OSError as exc:
                log("receive: %s" % exc)
                return
            ifindex, dst = 0, None
            for level, typ, cdata in anc:
                if level == socket.IPPROTO_IP and typ == IP_PKTINFO and len(cdata) >= 12:
                    ifindex = struct.unpack("i", cdata[:4])[0]
                    dst = socket.inet_ntoa(cdata[8:12])
            self._handle(data, src, dst, ifindex)

    def _ifname(self, ifindex):
        if ifindex not in self.ifnames:
            try:
                self.ifnames[ifindex] = socket.if_indextoname(ifindex)
            except OSError:
                self.ifnames[ifindex] = ""
        return self.ifnames[ifindex]

    def _is_own(self, src):
        """A datagram this simulator sent (a broadcast answer heard on its own socket)."""
        return src[1] == self.port and src[0] in self.sent_from

    def _handle(self, data, src, dst, ifindex):
        if self._is_own(src):
            return
        req = w.Request(data)
        entry = {"time": round(time.time(), 6), "src": src[0], "sport": src[1], "dst": dst,
                 "iface": self._ifname(ifindex)}
        entry.update(req.describe())
        is_request = req.code in w.REQUEST_NAMES
        if not req.ok or not is_request:
            if req.ok:
                entry["ignored"] = "not a request"
            self.recorder.write(entry)
            return
        self.asker = (src, ifindex)
        devices = []
        for d in self.devices:
            notes = {}
            source = self._source_for(d, src[0])  # before new settings move the device
            answers = d.answers_for(req, notes)
            if not answers and req.code != w.DISCOVER:
                continue
            if notes:
                entry.setdefault("notes", {})[d.mac] = notes
            devices.append(d.mac)
            self._schedule(d, req, answers, src, ifindex, source)
        entry["devices"] = devices
        if "wizard" in entry and devices:
            log("wizard apply for %s: %s" % (", ".join(devices), describe_wizard(entry["wizard"])))
        self.recorder.write(entry)

    def _schedule(self, d, req, answers, src, ifindex, source):
        jitter = self.args.jitter if req.code == w.DISCOVER else 0.0
        base = random.uniform(0.0, jitter) if jitter > 0 else 0.0
        last = 0.0
        for a in answers:
            fault = self.faults[d.index].pick([a.kind, w.REQUEST_NAMES.get(req.code, "")])
            if fault and fault.get("silent"):
                continue
            delay = base + a.after + float(fault.get("delay", 0.0) if fault else 0.0)
            last = max(last, delay)
            for _ in range(int(fault.get("repeat", 1)) if fault else 1):
                send = lambda a=a, f=fault: self._send(d, req, a, f, src, ifindex, source)  # noqa: E731
                if fault and fault.get("hold"):
                    self.held.append(send)
                else:
                    self.later(delay, send)
        if d.pending_address_change:
            change, d.pending_address_change = d.pending_address_change, None
            if d.p["apply_address"] and self.args.manage_addresses:
                self.later(last + 0.05, lambda: self._move_address(d, change))

    def _answer_body(self, d, a, fault):
        """Rebuilds an answer under a fault that changes who the device says it is."""
        if not fault or not any(k in fault for k in ("as_id", "as_mac", "status", "error_code", "ports")):
            return a.body
        saved = dict(d.p)
        try:
            if "ports" in fault:
                d.p["ip"], d.p["ip2"] = fault["ports"]
            if "as_id" in fault:
                d.p["nas_id"] = fault["as_id"]
            if "as_mac" in fault:
                d.p["mac"] = fault["as_mac"]
            if "status" in fault:
                d.p["status"] = fault["status"]
            if "error_code" in fault:
                d.p["wizard_result"] = fault["error_code"]
            if a.kind in ("discover", "get_config"):
                return d.discover_answer().body
            body = bytearray(a.body)
            if "as_mac" in fault and len(body) >= 6:
                body[0:6] = w.mac_bytes(fault["as_mac"])
            if "status" in fault and len(body) >= 7 and a.code != w.LOGIN_RESP:
                body[6] = fault["status"] & 0xFF
            if "error_code" in fault:
                text = body.decode("latin-1")
                for k in ("ERRCODE:", "ERR_CODE:"):
                    pos = text.find(k)
                    if pos >= 0:
                        end = text.find("\t", pos)
                        end = len(text) if end < 0 else end
                        text = text[:pos + len(k)] + str(fault["error_code"]) + text[end:]
                body = bytearray(text.encode("latin-1"))
            return bytes(body)
        finally:
            d.p.clear()
            d.p.update(saved)

    def _source_for(self, d, peer):
        peer_ip = ipaddress.IPv4Address(peer)
        p = d.p
        for ip, mask in ((p["ip"], p["mask"]), (p["ip2"], p["mask2"])):
            if ip == "0.0.0.0" or mask == "0.0.0.0":
                continue
            if peer_ip in ipaddress.IPv4Network("%s/%s" % (ip, mask), strict=False):
                return ip
        return p["ip"]

    def _send(self, d, req, a, fault, src, ifindex, own_source):
        if self.sock is None:
            return
        body = self._answer_body(d, a, fault)
        data = apply_fault_bytes(fault, d.p["version"], a.code, req.mac, body)
        source = (fault or {}).get("source") or own_source
        self.sent_from.add(source)
        if self.args.replay > 0:
            self.sent[(d.index, a.kind)] = (data, source)
        dest = src if d.p["reply"] == "unicast" else ("255.255.255.255", src[1])
        pktinfo = struct.pack("i4s4s", ifindex, socket.inet_aton(source), b"\0" * 4)
        try:
            self.sock.sendmsg([data], [(socket.IPPROTO_IP, IP_PKTINFO, pktinfo)], 0, dest)
        except OSError as exc:
            log("device %s: send to %s:%d failed: %s" % (d.mac, dest[0], dest[1], exc))

    def _move_address(self, d, change):
        old, new, mask, iface = change
        plen = ipaddress.IPv4Network("0.0.0.0/%s" % mask).prefixlen
        self._stop_web(d)
        lines = []
        # The new address first, so the subnet's route never goes away in between.
        if self._existing_addresses().isdisjoint({new}):
            lines.append("addr add %s/%d dev %s" % (new, plen, iface))
            self.added_addrs.append(("%s/%d" % (new, plen), iface))
        for c, i in list(self.added_addrs):
            if c.split("/")[0] == old and not any(
                    o is not d and old in o.addresses() for o in self.devices):
                lines.append("addr del %s dev %s" % (c, i))
                self.added_addrs.remove((c, i))
        self._ip_batch(lines, check=False)
        self._start_web(d)
