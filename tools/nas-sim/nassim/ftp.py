"""The device's FTP server (pyftpdlib, Debian's python3-pyftpdlib: run nas-sim
with /usr/bin/python3).  Each device serves a folder of its own below
--ftp-root, named after its address, holding one folder per share; a user's
login folder is that device folder, where the shares with "rw" are writable and
the others readable.  FTP faults (a device's "faults" with "on" naming FTP
commands in lower case: stor, retr, rest, size, feat, pasv, cwd, mkd, nlst, mlst,
user, pass; and greeting, the server's first reply on a new connection):
  drop_after=BYTES   on=stor: close the control and data connections once
                     BYTES bytes of the upload have arrived; on=retr: close
                     the data connection once BYTES bytes of the download
                     have been sent (0: before its first byte), answering
                     drop_reply, "426 Connection closed; transfer aborted."
                     when none is given (the control connection stays open)
  drop_reply=TEXT    on=stor, with drop_after: the upload cut there is
                     answered TEXT (e.g. "421 Connection lost.") before the
                     control connection closes; on=retr: the download cut
                     there is answered TEXT (e.g. "226 Transfer complete.")
  delay=SECONDS      on=greeting: greet (with ftp_reply, or as usual) that
                     many seconds after the connection was taken
  ftp_reply=TEXT     answer the command with TEXT (e.g. "502 Not here"); a
                     "421" reply closes the control connection after it, as
                     servers do; on=greeting: greet with TEXT instead (e.g.
                     "421 Too many connections (8) from this IP")
  silent             leave the command unanswered (the connection stays open)
  final_reply=TEXT   on=stor: take the upload, then end it with TEXT instead
                     of "226 Transfer complete." (e.g. "451 Disk full"); the
                     empty TEXT sends no final reply at all
  end_early=BYTES    on=stor: once BYTES bytes have arrived, answer "226
                     Transfer complete." at once and store nothing more (the
                     rest of the upload is read and dropped)
  disk_full_after=BYTES
                     on=stor: the device's disk has room for BYTES bytes of
                     uploads (counted over the STORs the rule applies to):
                     once they have arrived, the upload stores no more (the
                     file keeps them), the data connection is closed and the
                     STOR answered "452 Transfer aborted. No space left on
                     device."; every later STOR that the rule applies to is
                     refused at once with that reply (with "count", the STORs
                     beyond it find room made)
  timeout_reply=TEXT on=stor: an upload that stands past the device's data
                     timeout (see "ftp_data_timeout" below) is cut and
                     answered TEXT (e.g. "426 Connection closed; transfer
                     aborted.") instead of "421 Data connection timed out.",
                     and the control connection stays open
  keep=BYTES         on=stor: store only the first BYTES bytes of the upload;
                     the transfer still ends with "226 Transfer complete."
  hold_after=BYTES   on=stor: once BYTES bytes of the upload have arrived, read
                     no more of it (the event "held" in --ftp-log): the upload
                     stands there, whatever the load, until SIGUSR2 lets it go
                     on, or the client ends the control connection, which
                     closes the file with what the data connection took;
                     the device's data connections then hold some 512 KiB
                     at most, so that the sending of a file larger than the
                     client's buffers stands there too; on=retr: once BYTES
                     bytes of the download have been sent (0: before its
                     first byte), send no more of it (the event "held") until
                     SIGUSR2 lets it go on
  drop_unread        on=stor, with hold_after: an upload held and then cut
                     (its client leaves, or the data timeout) loses what
                     its data connection took and the server did not read:
                     the client's host was told it arrived, the file lacks it
  without=NAME       on=feat: the features listed leave NAME out (e.g. SIZE),
                     though the command itself still works
  with_folder        on=nlst: each name listed with its folder in front
                     ("photo/day/IMG_0001.JPG"), as some servers give them
  long_form          on=nlst: the listing in the long form of LIST ("-rw-r--r--
                     1 owner group 400003 Jan 01 00:00 IMG_0001.JPG"), as
                     some servers give it
  dos_form           on=nlst: the listing in the MS-DOS form ("01-01-26
                     12:00AM  400003 IMG_0001.JPG", "<DIR>" for a folder),
                     as some servers give it
A "350" ftp_reply on rest claims the restart but stores the upload from byte 0.
A device's "ftp_rate" limits each upload to that many bytes per second (its
data connections then hold some 32 KiB at most: the rest waits on the sender's side), and its
"ftp_pasv_address" makes its PASV replies name that address instead
of its own.  Its "ftp_data_timeout" (seconds, 300 by default) is how long a
data connection may stand without a byte before the device cuts it and
answers "421 Data connection timed out." (the event "data timeout" in
--ftp-log), closing the control connection too.  SIGUSR2 to the simulator lifts every "ftp_rate", also of the
uploads under way, and lets the uploads that a "hold_after" holds go on: a
test holds a device's uploads back for as long as it needs, then lets the rest
through.  Every command received is written to --ftp-log as one JSON line (the password
replaced by "***")."""
import fcntl
import json
import os
import socket
import struct
import termios
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.log import logger
from pyftpdlib.servers import FTPServer

FTP_COMMANDS = {"stor", "retr", "rest", "size", "feat", "pasv", "cwd", "mkd", "nlst", "mlst", "user", "pass",
                "greeting"}
DISK_FULL_REPLY = "452 Transfer aborted. No space left on device."
WRITE_PERM = "elradfmwMT"
READ_PERM = "elr"


class _Log:
    def __init__(self, path):
        self.fh = open(path, "a", encoding="utf-8", buffering=1) if path else None
        self.lock = threading.Lock()

    def write(self, entry):
        if not self.fh:
            return
        with self.lock:
            self.fh.write(json.dumps(entry) + "\n")

    def close(self):
        if self.fh:
            self.fh.close()


def _handler_class(device, faults, log):
    rate = int(device.get("ftp_rate") or 0)
    holds = any("hold_after" in rule for rule in device.get("faults") or [])

    class DeviceDTP(ThrottledDTPHandler if rate else DTPHandler):
        read_limit = rate
        timeout = int(device.get("ftp_data_timeout") or 300)
        ended_early = False
        held = False
        releases = 0   # SIGUSR2s so far: a held upload goes on at the next one

        def __init__(self, sock, cmd_channel):
            if rate:
                # A device that takes its bytes slowly holds few of them: the
                # rest wait on the sender's side, as over a weak link.
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16 * 1024)
            elif holds:
                # Not the megabytes the system would grow it to: an upload
                # held stands in the sender's buffers soon.
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 256 * 1024)
            super().__init__(sock, cmd_channel)

        def hold(self, transferred):
            """The transfer stands where it is: nothing is read or sent on
            its data connection until SIGUSR2."""
            self.held = True
            if self.file_obj is not None and not self.file_obj.closed and self.receive:
                self.file_obj.flush()
            self.del_channel()
            log.write({"time": time.time(), "device": device["ip"], "event": "held",
                       "bytes": transferred})
            released = type(self).releases

            def let_go():
                if self._closed:
                    self._hold_check.cancel()
                if self._closed or type(self).releases == released:
                    return
                self.held = False
                self._hold_check.cancel()
                self.add_channel(events=self.ioloop.READ if self.receive else self.ioloop.WRITE)

            self._hold_check = self.ioloop.call_every(0.05, let_go, _errback=self.handle_error)

        def use_sendfile(self):
            # A download to be held or cut goes through send(), which counts it.
            if getattr(self.cmd_channel, "hold_retr_after", None) is not None or \
                    getattr(self.cmd_channel, "drop_retr_after", None) is not None:
                return False
            return super().use_sendfile()

        def send(self, data):
            drop = getattr(self.cmd_channel, "drop_retr_after", None)
            if drop is not None and not self._closed:
                room = drop - self.tot_bytes_sent
                if room <= 0:
                    channel = self.cmd_channel
                    channel.drop_retr_after = None
                    reply, channel.drop_retr_reply = channel.drop_retr_reply, None
                    log.write({"time": time.time(), "device": device["ip"], "event": "dropped",
                               "bytes": self.tot_bytes_sent})
                    self._resp = (reply or "426 Connection closed; transfer aborted.", logger.info)
                    self.close()
                    return 0
                data = data[:room]
            hold = getattr(self.cmd_channel, "hold_retr_after", None)
            if hold is not None and not self._closed:
                room = hold - self.tot_bytes_sent
                if room <= 0:
                    self.cmd_channel.hold_retr_after = None
                    self.hold(self.tot_bytes_sent)
                    return 0
                data = data[:room]
            return super().send(data)

        def handle_read(self):
            if self.held:
                return
            if self.ended_early:
                try:
                    self.recv(self.ac_in_buffer_size)   # dropped
                except Exception:
                    pass
                return
            super().handle_read()
            limit = getattr(self.cmd_channel, "drop_after", None)
            if limit is not None and self.tot_bytes_received >= limit:
                self.cmd_channel.drop_after = None
                log.write({"time": time.time(), "device": device["ip"], "event": "dropped",
                           "bytes": self.tot_bytes_received})
                reply, self.cmd_channel.drop_reply = self.cmd_channel.drop_reply, None
                if reply:
                    self._resp = (reply, logger.info)
                    self.close()
                    self.cmd_channel.close_when_done()
                else:
                    self.cmd_channel.close()
                return
            room = getattr(self.cmd_channel, "disk_full_after", None)
            if room is not None and self.tot_bytes_received >= room and not self._closed:
                # The bytes beyond the room never reached the disk.
                channel = self.cmd_channel
                channel.disk_full_after = None
                type(channel).disk_rooms[channel.disk_rule] = 0
                self.file_obj.flush()
                os.truncate(self.file_obj.name, self.file_obj.tell() - (self.tot_bytes_received - room))
                log.write({"time": time.time(), "device": device["ip"], "event": "disk full", "bytes": room})
                self._resp = (DISK_FULL_REPLY, logger.warning)
                self.close()
                return
            early = getattr(self.cmd_channel, "end_early", None)
            if early is not None and self.tot_bytes_received >= early and not self._closed:
                self.cmd_channel.end_early = None
                self.ended_early = True
                self.file_obj.flush()
                os.truncate(self.file_obj.name, early)
                self.file_obj.close()
                self.cmd_channel.respond("226 Transfer complete.")
            hold = getattr(self.cmd_channel, "hold_after", None)
            if hold is not None and self.tot_bytes_received >= hold and not self._closed:
                self.cmd_channel.hold_after = None
                self.hold(self.tot_bytes_received)

        # Held, nothing puts the connection back on the loop (the throttle's
        # wake-up among them).
        def add_channel(self, map=None, events=None):
            if not self.held:
                super().add_channel(map=map, events=events)

        def modify_ioloop_events(self, events, logdebug=False):
            if not self.held:
                super().modify_ioloop_events(events, logdebug=logdebug)

        handle_read_event = handle_read   # the base class calls this name

        def handle_timeout(self):
            if self.get_transmitted_bytes() > self._lastdata:
                self._lastdata = self.get_transmitted_bytes()
                return
            log.write({"time": time.time(), "device": device["ip"], "event": "data timeout",
                       "bytes": self.get_transmitted_bytes()})
            reply = getattr(self.cmd_channel, "timeout_reply", None)
            self._resp = (reply or "421 Data connection timed out.", logger.info)
            self.close()
            if not reply:
                self.cmd_channel.close_when_done()

        def close(self):
            if self.held and self.receive and self.file_obj is not None and not self.file_obj.closed and \
                    not self.cmd_channel.drop_unread:
                # What the connection took before it went is kept, as the
                # client was told it arrived.
                try:
                    left = struct.unpack("i", fcntl.ioctl(self.socket.fileno(), termios.FIONREAD, b"\0" * 4))[0]
                    while left > 0:
                        chunk = self.socket.recv(left)
                        if not chunk:
                            break
                        self.file_obj.write(chunk)
                        left -= len(chunk)
                except OSError:
                    pass
            if self.ended_early:
                self._resp = ()   # the final reply went out already
            room = getattr(self.cmd_channel, "disk_full_after", None)
            if room is not None and self.receive and not self._closed:
                # The disk keeps what this upload stored.
                self.cmd_channel.disk_full_after = None
                type(self.cmd_channel).disk_rooms[self.cmd_channel.disk_rule] = max(0, room - self.tot_bytes_received)
            keep = getattr(self.cmd_channel, "keep", None)
            if keep is not None and self.receive and self.file_obj is not None and not self.file_obj.closed:
                self.cmd_channel.keep = None
                self.file_obj.flush()
                os.truncate(self.file_obj.name, min(keep, os.fstat(self.file_obj.fileno()).st_size))
            reply = getattr(self.cmd_channel, "final_reply", None)
            if reply is not None and not self._closed and self._resp and self._resp[0].startswith("226"):
                self.cmd_channel.final_reply = None
                self._resp = (reply, self._resp[1]) if reply else ()
            super().close()

    class DeviceFTP(FTPHandler):
        dtp_handler = DeviceDTP
        drop_after = None
        drop_reply = None
        drop_unread = False
        final_reply = None
        end_early = None
        keep = None
        timeout_reply = None
        disk_full_after = None   # the room left on the disk for this upload
        disk_rule = None
        disk_rooms = {}          # the room left, by the rule that gives it
        hold_after = None
        hold_retr_after = None
        drop_retr_after = None
        drop_retr_reply = None
        feat_without = None
        nlst_with_folder = False
        nlst_long_form = False
        nlst_dos_form = False

        def handle(self):
            with faults_lock:
                rule = faults.pick(["greeting"])
            delay = float(rule.get("delay") or 0) if rule else 0
            if delay > 0:
                # A server slow to greet: the greeting comes later, unless
                # the client left meanwhile.
                log.write({"time": time.time(), "device": device["ip"], "peer": self.remote_ip,
                           "event": "greeting delayed", "seconds": delay})
                self.ioloop.call_later(delay, lambda: self._closed or self.greet(rule), _errback=self.handle_error)
                return
            self.greet(rule)

        def greet(self, rule):
            # A server at its connection limit greets with 421 and closes.
            if rule and "ftp_reply" in rule:
                log.write({"time": time.time(), "device": device["ip"], "peer": self.remote_ip,
                           "event": "greeting", "reply": str(rule["ftp_reply"])})
                self.respond(str(rule["ftp_reply"]))
                self.close_when_done()
                return
            super().handle()

        def pre_process_command(self, line, cmd, arg):
            shown = arg if cmd != "PASS" else "***"
            log.write({"time": time.time(), "device": device["ip"], "peer": self.remote_ip,
                       "cmd": cmd, "arg": shown})
            name = cmd.lower()
            # A hold or a cut is for the download of the RETR it came with
            # (one refused leaves none for a later transfer).
            self.hold_retr_after = None
            self.drop_retr_after = None
            if name in FTP_COMMANDS:
                with faults_lock:
                    rule = faults.pick([name])
                if rule:
                    if rule.get("silent"):
                        return
                    if "ftp_reply" in rule:
                        reply = str(rule["ftp_reply"])
                        self.respond(reply)
                        if reply.startswith("421"):
                            self.close_when_done()
                        return
                    if "drop_after" in rule and name == "stor":
                        self.drop_after = int(rule["drop_after"])
                        self.drop_reply = rule.get("drop_reply")
                    if "drop_after" in rule and name == "retr":
                        self.drop_retr_after = int(rule["drop_after"])
                        self.drop_retr_reply = rule.get("drop_reply")
                    if rule.get("drop_unread") and name == "stor":
                        self.drop_unread = True
                    if "final_reply" in rule and name == "stor":
                        self.final_reply = str(rule["final_reply"])
                    if "end_early" in rule and name == "stor":
                        self.end_early = int(rule["end_early"])
                    if "disk_full_after" in rule and name == "stor":
                        room = DeviceFTP.disk_rooms.setdefault(id(rule), int(rule["disk_full_after"]))
                        if room <= 0:
                            self.respond(DISK_FULL_REPLY)
                            return
                        self.disk_full_after = room
                        self.disk_rule = id(rule)
                    if "keep" in rule and name == "stor":
                        self.keep = int(rule["keep"])
                    if "timeout_reply" in rule and name == "stor":
                        self.timeout_reply = str(rule["timeout_reply"])
                    if "hold_after" in rule and name == "stor":
                        self.hold_after = int(rule["hold_after"])
                    if "hold_after" in rule and name == "retr":
                        self.hold_retr_after = int(rule["hold_after"])
                    if rule.get("with_folder") and name == "nlst":
                        self.nlst_with_folder = True
                    if rule.get("long_form") and name == "nlst":
                        self.nlst_long_form = True
                    if rule.get("dos_form") and name == "nlst":
                        self.nlst_dos_form = True
                    if "without" in rule and name == "feat":
                        self.feat_without = str(rule["without"]).upper()
            return super().pre_process_command(line, cmd, arg)

        def ftp_NLST(self, path):
            long_form, self.nlst_long_form = self.nlst_long_form, False
            if long_form:
                return self.ftp_LIST(path)
            dos_form, self.nlst_dos_form = self.nlst_dos_form, False
            if dos_form:
                listdir = self.fs.listdir

                def dos_lines(p):
                    lines = []
                    for n in listdir(p):
                        st = os.stat(os.path.join(p, n))
                        t = time.localtime(st.st_mtime)
                        size = "<DIR>         " if os.path.isdir(os.path.join(p, n)) else "%14d" % st.st_size
                        lines.append("%s  %s       %s %s" % (time.strftime("%m-%d-%y", t),
                                                             time.strftime("%I:%M%p", t), size, n))
                    return lines
                self.fs.listdir = dos_lines
                try:
                    return super().ftp_NLST(path)
                finally:
                    del self.fs.listdir
            with_folder, self.nlst_with_folder = self.nlst_with_folder, False
            if not with_folder:
                return super().ftp_NLST(path)
            # The folder as the client sees it, in front of each name.
            folder = self.fs.fs2ftp(path).strip("/")
            listdir = self.fs.listdir
            self.fs.listdir = lambda p: [folder + "/" + n if folder else n for n in listdir(p)]
            try:
                return super().ftp_NLST(path)
            finally:
                del self.fs.listdir

        def ftp_FEAT(self, line):
            left_out, self.feat_without = self.feat_without, None
            if not left_out:
                return super().ftp_FEAT(line)
            # The list is made from the commands known: this once, one fewer.
            self.proto_cmds = {k: v for k, v in type(self).proto_cmds.items() if k != left_out}
            try:
                return super().ftp_FEAT(line)
            finally:
                del self.proto_cmds

    faults_lock = threading.Lock()
    return DeviceFTP


class DeviceFtpServers:
    """One FTP server per device, all on one pyftpdlib loop in a thread."""

    def __init__(self, devices, fault_states, root, log_path, verbose=False):
        self.devices = devices
        self.fault_states = fault_states
        self.root = root
        self.log = _Log(log_path)
        self.servers = []
        self.dtp_classes = []
        self.thread = None
        if not verbose:
            import logging
            from pyftpdlib.log import config_logging
            config_logging(level=logging.WARNING)

    def device_folder(self, d):
        return os.path.join(self.root, d.p["ip"])

    def setup(self):
        for d, faults in zip(self.devices, self.fault_states):
            folder = self.device_folder(d)
            os.makedirs(folder, exist_ok=True)
            auth = DummyAuthorizer()
            for user in d.p["users"]:
                auth.add_user(user["name"], user["password"], folder, perm=READ_PERM)
                for entry in user.get("shares", []):
                    share, _, permission = entry.partition(",")
                    path = os.path.join(folder, share)
                    os.makedirs(path, exist_ok=True)
                    auth.override_perm(user["name"], path,
                                       WRITE_PERM if permission == "rw" else READ_PERM, recursive=True)
            handler = _handler_class(d.p, faults, self.log)
            self.dtp_classes.append(handler.dtp_handler)
            handler.authorizer = auth
            handler.banner = "%s FTP server ready." % d.p["model"]
            handler.permit_foreign_addresses = False
            if d.p.get("ftp_pasv_address"):
                # The address the PASV reply names instead of the device's own.
                handler.masquerade_address = d.p["ftp_pasv_address"]
            server = FTPServer((d.p["ip"], int(d.p["ftp_port"])), handler)
            # ftp_port 0 takes a free port: the device tells the one it got.
            d.p["ftp_port"] = server.address[1]
            self.servers.append(server)
        if self.servers:
            first = self.servers[0]
            self.thread = threading.Thread(target=first.serve_forever,
                                           kwargs={"timeout": 0.2, "blocking": True, "handle_exit": False},
                                           daemon=True)
            self.thread.start()
        return True

    def full_speed(self):
        """Lifts every device's "ftp_rate": a throttled data channel reads
        its class's limit at each read (a signal handler's plain store); and
        lets the uploads a "hold_after" holds go on (each looks at its class's
        count of releases on the loop)."""
        for dtp in self.dtp_classes:
            dtp.read_limit = 0
            dtp.releases += 1

    def teardown(self):
        for server in self.servers:
            server.ioloop.call_later(0, server.close_all)
        if self.thread:
            self.thread.join(timeout=5)
        self.log.close()
