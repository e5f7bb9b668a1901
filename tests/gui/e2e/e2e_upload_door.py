#!/usr/bin/env python3
"""A device's uploads go only where the device is known to be, decided when the
login would go out.

The whole program runs beside simulated hosts (as e2e_startup_hold.py, same
arguments and helpers) on one test LAN and display that the cases share; each
case has its own HOME and hosts. Every host that must get nothing records each
FTP command and device or web login it receives. The upload login keeps the
device's key, as the program saves it, unless a case says otherwise. The cases:

- "choice mid-upload": a big file goes slowly to the remembered device at OLD
  when NEW answers for its MAC too; the user picks NEW in the claim window.
  OLD is sent no login, REST or STOR after the choice; both files arrive at NEW
  (which, once chosen, answers at once what it is asked).
  (The choice once raced the worker: the road is taken ROUNDS times.)
- "restart after refresh": the settings keep the upload login at OLD but no
  remembered device (as Refresh leaves them); another host with an FTP server
  holds OLD, the device answers the search from NEW. OLD is sent nothing; both
  files arrive at NEW.
- "refresh then connect": the remembered device at OLD and a stranger both
  answer for its MAC. The user cancels the claim window, opens the device list,
  presses Refresh and Connect on the device's row, as the claim texts advised:
  the claim window opens again and no main screen; the stranger is sent no
  login and "/Dorvik/IP" never names it.
- "refresh alone": a claim pauses the upload under way; the user cancels the
  claim window and presses Refresh. The wait that the search's first answer
  began ends without placing the device (its one log line says so), and nobody
  is sent a login or a file until then.
- "late answer": the remembered device answers the start-up request 4 s late,
  from where it was kept: its uploads arrive there.
- "second sender late": a stranger holding OLD answers at once, the moved
  device 3.5 s late from NEW. The claim window shows; the stranger is sent no
  login at all.
- "forged movers": FORGERS hosts answer for the remembered device's MAC, each
  from its own address naming itself, the device 0.2 s after them from NEW,
  nobody at OLD. The claim window lists the device: the user picks it by its
  address, and both files arrive at NEW; no forger is sent a login.
- "more forged movers than listed": as "forged movers" with MANY_FORGERS,
  more than the claim window lists, each with a key of its own: the device,
  answering with the key the login keeps, is listed all the same (the last
  row) and chosen there.
- "keyless login, a stranger": the upload login an earlier version saved (no
  key) at OLD; the device is off, and a host with a key of its own answers for
  its MAC from elsewhere. It is followed (nothing tells it from the device that
  moved), but its key is not kept: in the next run the device at OLD gets the
  uploads queued again, and no window shows.
- "forged second port": the device at OLD names PORT2 as its second port,
  which none of its ports holds; a stranger holding PORT2 answers the search
  0.3 s before it, for its MAC, with its key and the two ports swapped (the
  settings keep the upload login at OLD, no remembered device). The claim
  window shows; the stranger is sent nothing and "/Dorvik/IP" never names it.
- "flood": the remembered device at OLD answers the start-up request and
  then no search; it takes its files at a trickle until the flood is over,
  so that most of them wait. The user opens the device list and presses
  Refresh, each time once the program is done with the search before (its
  window closed, every device heard in it placed), until the program says that
  the door forgot a device; each search is answered by FLOODERS hosts, each
  with a MAC of its own not heard before. The door forgets some of them, never
  the device: the files still waiting after the flood go to it with no search
  that hears it.
- "claimed strangers": 40 MACs the user never used, each answered by two
  senders in the search at a first start. At most one window shows, and none
  after Refresh.
- "switched on late": the remembered device is off when the program starts
  (its address records what it is sent, and answers nothing). The program
  asks for it again and again, ever more seldom (its longest interval
  shortened to ASKING_MS); once it asks at that interval the device comes up,
  and its uploads arrive there.
- "moved mid-upload": the device is switched off while the big file goes to
  it at OLD, and a host at NEW answers alone with its MAC and key (the device
  with a new lease, or another host: the program cannot tell). The uploads
  that could not reach it wait: NEW is sent no login or file, and a window
  says so and what to do; Connect on the device's row places it, and the files
  arrive at NEW.
- "back mid-upload": the device is switched off while the big file goes to
  it at OLD, and comes back there: its uploads go on by themselves, and no
  window asks anything.
- "moved, then refresh": the uploads went to the device at OLD; it takes a
  new lease (NEW), and the user opens the device list, which searches. Heard
  alone at NEW, it is disputed (the program cannot tell it from another
  host), and a window says so and what to do; Connect on its row places it.
- "tools wait in a dispute": as "moved mid-upload"; while NEW disputes the
  device, the main screen's Dorvik button sends no login anywhere: a window
  says why and the device list opens, "/Dorvik/IP" keeps OLD, NEW is sent
  nothing. After Connect on NEW's row the files arrive there, and the Dorvik
  button's login goes to NEW.
- "disputed, then restart": as "moved mid-upload", but the user closes the
  window and ends the program. Started again with the device still away, the
  dispute stands: the window shows once more, NEW is sent nothing and
  "/Dorvik/IP" keeps OLD. Then the device answers at OLD again: its uploads go
  on by themselves, no window asks anything, and no dispute is kept.
- "two disputed, then restart": the remembered device at OLD gets its files
  and is switched off; a second device, which only queued uploads name, is
  switched off at OLD2 while its file goes to it. Hosts at NEW and NEW2 answer
  alone with their MACs and keys: both devices are disputed, and both
  disputes are kept in the settings. Started again with both hosts there,
  both disputes are restored, neither host is sent a login or a file, and both
  disputes are kept still.
- "kept dispute, jobs only": the settings keep a dispute from an earlier run
  on a second device that only queued uploads name (placed at OLD2, NEW2
  answering for it); it took a new lease and answers at NEW2 alone. Started
  again, its uploads are disputed from the start, the program's search hears
  it at NEW2 and a window says so; NEW2 is sent nothing, and the dispute is
  still kept.
- "kept dispute, switched on late": the settings keep a dispute from an
  earlier run on the remembered device (placed at OLD, NEW answering for it);
  it took a new lease and is off when the program starts, with the program's
  usual intervals of asking. Switched on at NEW LATE_ON seconds after the
  start, it is heard there: a window says so within a minute of its first
  answer, and until the user chooses NEW is sent nothing but the search and
  the request for the device's settings (neither carries a login). Connect on
  its row in DER Edider places it, and the files arrive at NEW.
- "two kept disputes, switched on late": as "kept dispute, switched on
  late", with a second device that only queued uploads name (placed at OLD2,
  NEW2 answering for it) also off at the start; NEW2 comes up LATE_ON
  seconds after the start, NEW LATER_ON. Each is told in a window of its own
  (the program's log names the device a window tells of) within a minute of
  its first answer; neither is sent anything but the search and the request
  for settings, and both disputes are still kept.
- "reset to a new key": the upload login keeps the key the remembered device
  had before it was reset; at OLD it answers with a new one. A warning says
  so and what to do, above the main screen it blocks; the user follows it:
  OK, the device list, Refresh. The device's row shows, and until the user
  takes it the device is sent nothing but searches (and the start-up request
  for its settings). Connect asks first; OK there takes the device: the
  login keeps its new key, and both files arrive at OLD.
- "reset and moved": as "reset to a new key", but the reset dropped the
  address set by hand and the device answers at NEW: the same road, the
  question naming OLD and NEW; OK there takes the device at NEW, and both
  files arrive at NEW.
- "reset and moved, cancelled": as "reset and moved", but the user cancels
  the question: nothing is sent to NEW but searches, no main screen shows,
  and the settings keep OLD and the key the login had.
- "reset, warning left open": as "reset to a new key", but the user leaves
  the start-up warning open until the main screen's wait for the device's
  name has given up behind it: the warning still lies above every window, and
  DER Edider shows only once it is answered.
- "reset, then moved": as "reset to a new key", but after the start-up
  warning the device takes MOVED: Refresh lists it there with no further
  window, and Connect, OK there take it; both files arrive at MOVED.
- "reset, moved on while asked": as "reset to a new key", but while the
  question is open the device moves on to MOVED with the same key (a new
  lease), and another device of the home, with a MAC, key and FTP server of
  its own, takes OLD. OK takes the key, not the row's address: both files
  arrive at MOVED, and the neighbour is sent no login and no FTP command.
- "reset, moved on while listed": the same move once the row is listed,
  before Connect.
- "reset, gone from its row's address": the same move while the question is
  open, with nobody taking OLD: the files reach MOVED within the usual wait.
- "moved 1 s into the wait": the remembered
  device answers the start-up request at OLD, and that many seconds into the
  wait its answer began it moves to MOVED with the same key (a new lease),
  while another device of the home, with a MAC, key and FTP server of its
  own, takes OLD. The wait places the device only where it answers as the
  wait ends: both files arrive at MOVED, and the neighbour is sent no login
  and no FTP command.
- "moved 1 s into the wait after OK": the
  same move in the wait that OK on the take question begins ("reset to a new
  key", the device answering the search at OLD).
- "kept dispute, claimed, then switched on": the settings keep a dispute
  from an earlier run on the remembered device (placed at OLD, NEW answering
  for it); it is off when the program starts. A host at STRANGER answers for
  its MAC with a key of its own 5 s after the start: a warning, which the user
  closes with OK. The searches go on: the device switched on at MOVED 30 s
  after the start is heard there, and a window lists it; until the user
  chooses, neither host is sent anything but searches. The user picks MOVED,
  and both files arrive there.
- "back while disputed": as "moved mid-upload", but the user closes the
  window; the host at NEW goes and the device answers at OLD again in the same
  run: its uploads go on by themselves, no window asks anything, NEW is sent
  nothing, and no dispute is kept.

    e2e_upload_door.py <program> <lan.py> <screenshot-dir>

E2E_CASE=<name> runs one case alone (by hand), E2E_SHARD=<k>/<n> every n-th
case from the k-th (CTest runs the shares side by side). Needs root (network
namespaces); exits 77 (skipped) without it.
"""
import contextlib
import json
import os
import signal
import sys
import time

from harness import (ProgramScene, STARTED, UPLOAD_MODEL, UPLOAD_USERS, MAIN_TITLE, MODEL, TITLE, Failure, asked_rounds,
                     check, check_on_top,
                     device_key, ftp_host, lan, logins, read_settings, ready_devices, recorded, remembered_with_uploads,
                     row_has_text, run_as_root, run_cases, same_bytes, settings_path, start_sim, stays_clear,
                     visible_window, wait_for, write_task_file, xdo)

OLD, NEW, STRANGER = "192.0.2.10", "192.0.2.20", "192.0.2.30"
# Where a device of a kept dispute answers once it is switched on.
MOVED = "192.0.2.40"
# The second device, which only queued uploads name, and a host away from it.
OLD2, NEW2, MAC2 = "192.0.2.12", "192.0.2.22", "02:b7:00:00:00:46"
PORT2 = "192.0.2.11"
MAC, OTHER_MAC = "02:b7:00:00:00:45", "02:b7:00:00:00:99"
# Another device of the home, with a MAC and key of its own.
NEIGHBOUR_MAC = "02:b7:00:00:00:47"
JOBS = [("first.bin", 30000), ("second file.bin", 35000)]
# The late sender answers once the big upload is under way, which it is for
# some ten seconds.
BIG = [("big.bin", 2000000), ("small.bin", 30000)]
RATE = 200000
ROUNDS = 3
FORGERS = 12
# More forgers than a claim window lists.
MANY_FORGERS = 40
# Where the first forger answers from.
STRANGER_FORGER = "192.0.2.101"
# The flood: hosts, each answering every search with a new MAC, and at most
# FLOOD_SEARCHES searches (a busy program files fewer answers of a search: those
# it reads after the search ended, it turns away).
FLOODERS, FLOOD_SEARCHES = 215, 16
# How long a search of the program takes answers (seconds).
SEARCH_WINDOW = 15
# While the flood lasts, the device takes its files at a trickle (a file
# FLOOD_FILE seconds: each fits the connection's buffers, and its final reply
# comes within the program's 30 s limit for one, so that none looks stalled),
# longer than the flood can take; then at full speed. A reply past the limit
# has the device taken as not reached, and with nothing selected after the
# user's Refresh the program looks for it by searches alone, which this
# device never answers: its files would wait for good.
FLOOD_RATE, FLOOD_FILE = 1000, 30
FLOOD_JOBS = [("file %02d.bin" % n, FLOOD_RATE * FLOOD_FILE) for n in range(16)]
# The longest interval at which the program asks for a device its uploads wait
# for (a minute, shortened here).
ASKING_MS = 2000
# When a device of a kept dispute is switched on after the program's start
# (seconds), and how soon after its first answer a window must tell of it.
LATE_ON, LATER_ON, TOLD_WITHIN = 15, 40, 60
# What a search and a request for a device's settings are named in a host's record.
ASKING = {"discover", "get_config"}
# The claim window's title, and every warning's.
CLAIM = "Warning"
# The main screen's button to the device list; in the list, Connect, Refresh and
# the first row (client coordinates, English layout).
LIST_BUTTON = (150, 247)
CONNECT, REFRESH, FIRST_ROW = (60, 53), (150, 53), (60, 108)
# The main screen's Dorvik button (client coordinates).
DORVIK = (182, 362)
# What the program logs when the main screen's wait for the device's name gives
# up (30 ticks of a second), and how long a test waits for it.
GAVE_UP, INFO_WAIT = "The main screen's wait for the device's name gave up", 90
# What carries a login or a file.
UPLOADING = {"USER", "PASS", "REST", "STOR", "APPE", "MKD"}


def reached(host, since=0.0):
    """The logins and upload commands a host received from `since` on."""
    return [e for e in logins(host, since) if e.get("cmd", "USER") in UPLOADING]


def ftp_commands(host):
    return [" ".join(filter(None, (e.get("cmd"), e.get("arg")))) for e in recorded(host["ftp_log"])]


class Scene(ProgramScene):
    """One case on the shared LAN and display: its folder and HOME, the hosts it
    starts and the program with its log, all gone with `stack`."""
    shot = "upload-door-"

    def __init__(self, stack, shared, case):
        super().__init__(stack, shared, case)
        # The hosts of the case before are gone, and so is what the computer knew of them.
        lan("exec", "--lan", self.lan_name, "--", "ip", "neigh", "flush", "all")

    # --- the hosts and the queue ---------------------------------------------------
    def queue(self, ip, jobs=JOBS, selected=True, keyed=True, key=None):
        """Settings with the upload login at ip, keeping the device's key (or
        `key`) unless not `keyed` (as an earlier version saved it), and the
        remembered device unless not `selected`, and a task file of `jobs` for
        MAC: [(local, remote)]."""
        queued, _ = remembered_with_uploads(self.home, self.source, ["public/door/" + n for n, _ in jobs], 20261214,
                                            MAC, UPLOAD_MODEL, ip, [size for _, size in jobs], selected,
                                            (key or device_key(MAC)) if keyed else None)
        return queued

    def keep(self, host, tag, ip):
        self.stack.callback(lan, "stop-sim", "--lan", self.lan_name, "--pid", host["pid"])
        host["name"], host["files"] = "%s (%s)" % (tag, ip), os.path.join(self.work, tag, ip)
        return host

    def host(self, tag, ns, **fields):
        """An upload host (ftp_host) in device namespace ns, stopped with the case."""
        return self.keep(ftp_host(self.lan_name, self.work, tag, ns, **fields), tag, fields["ip"])

    def forgers(self, count, ns):
        """`count` hosts in one simulator that answer for MAC, each from its own
        address, naming itself, with an FTP server that logs what it receives."""
        path = os.path.join(self.work, "forgers.json")
        with open(path, "w", encoding="utf-8") as fh:
            json.dump({"defaults": {"model": UPLOAD_MODEL, "status": 2, "users": UPLOAD_USERS, "forge_mac": MAC},
                       "devices": [{"ip": "192.0.2.%d" % (101 + i)} for i in range(count)]}, fh)
        log = os.path.join(self.work, "forgers-ftp.jsonl")
        host = start_sim(self.lan_name, "--profile", path, "--ftp-root", os.path.join(self.work, "forgers"),
                         "--ftp-log", log, ns=ns)
        host["ftp_log"] = log
        return self.keep(host, "forgers", "192.0.2.101-%d" % (100 + count))

    def arrive(self, jobs, host, unwanted=(), seconds=STARTED, since=0.0, meanwhile=None):
        """Waits until every job's file is at host, byte for byte; a login or an
        upload reaching an unwanted host from `since` on fails at once.
        `meanwhile` is called at each look."""
        def arrived():
            if meanwhile:
                meanwhile()
            self.refuse(unwanted, since)
            return all(same_bytes(local, os.path.join(host["files"], dest)) for local, dest in jobs)
        wait_for(arrived, seconds, "both files to arrive at %s" % host["name"])
        print("ok: both files arrived at %s" % host["name"], flush=True)

    @staticmethod
    def refuse(unwanted, since=0.0):
        for host in unwanted:
            sent = reached(host, since)
            if sent:
                raise Failure("%s received a login or an upload: %s" % (host["name"], sent[:4]))

    # --- the screen ---------------------------------------------------------------
    def window(self, name):
        return visible_window(self.display, name)

    def claim_windows(self):
        return xdo(self.display, "search", "--onlyvisible", "--name", "^%s$" % CLAIM).split()

    def click(self, wid, place):
        xdo(self.display, "mousemove", "--window", wid, str(place[0]), str(place[1]), "click", "1")

    def claim_window(self, unwanted=(), seconds=STARTED):
        """The claim window once it shows; a login or an upload reaching an
        unwanted host before fails at once."""
        def shown():
            self.refuse(unwanted)
            return self.window(CLAIM)
        return wait_for(shown, seconds, "the claim window")

    def cancel(self, wid):
        xdo(self.display, "windowactivate", "--sync", wid)
        xdo(self.display, "key", "Escape")
        wait_for(lambda: wid not in self.claim_windows(), 15, "the window to close")

    def choose(self, claim, address, keys=None):
        """Picks `address` in the claim window as a user does with the keyboard:
        typing it finds its row (or `keys` reach it, in a long list, where the
        list's type-ahead jumps by first letters); then OK, which stands after
        Cancel."""
        xdo(self.display, "windowactivate", "--sync", claim)
        if keys:
            xdo(self.display, "key", *keys)
        else:
            xdo(self.display, "type", "--delay", "40", address)
        xdo(self.display, "key", "Tab", "Tab", "Return")
        wait_for(lambda: claim not in self.claim_windows(), 15, "the claim window to close after choosing %s" % address)

    def connect(self, listed):
        """Connect on the device list's first row."""
        self.click(listed, FIRST_ROW)
        self.click(listed, CONNECT)

    def device_list(self):
        """The device list; when the main screen shows instead, through its
        button (which searches again)."""
        wait_for(lambda: self.window(TITLE) or self.window(MAIN_TITLE), 30, "the main screen or the device list")
        clicked = [0.0]

        def shown():
            # A click while the main screen is still disabled by a window that
            # just closed (a loaded machine) is lost: clicked again.
            if not self.window(TITLE) and self.window(MAIN_TITLE) and time.time() - clicked[0] > 5:
                self.click(self.window(MAIN_TITLE), LIST_BUTTON)
                clicked[0] = time.time()
            return self.window(TITLE)
        return wait_for(shown, 30, "the device list")

    def watch_until(self, text, what, unwanted=(), since=0.0, mark=0, seconds=40, count=1):
        """Cancels every claim or warning window that shows, as a user who reads
        it, and fails at once when an unwanted host is sent a login or an upload
        from `since` on, until the program logs `count` lines holding `text` (from
        log mark `mark` on): the first of them."""
        def logged():
            for wid in self.claim_windows():
                self.cancel(wid)
            self.refuse(unwanted, since)
            lines = self.log.holding(text, mark)
            return len(lines) >= count and lines[0]
        try:
            return wait_for(logged, seconds, what)
        except Failure as failure:
            # A host sent what it must not be is the failure to tell.
            if not str(failure).startswith("timed out"):
                raise
            raise Failure("%s: %d of %d lines holding %r" % (what, len(self.log.holding(text, mark)), count, text))

    def watch(self, seconds, what, unwanted=(), since=0.0, windows=None):
        """Watches `seconds` long, closing every warning or claim window that
        shows as a user who reads it and cancels it, that no unwanted host is
        sent a login or an upload from `since` on and that no more than `windows`
        windows show (any number when None): the windows closed."""
        closed = []

        def fault():
            for wid in self.claim_windows():
                if wid not in closed:
                    closed.append(wid)
                    print("a window showed (%d so far)" % len(closed), flush=True)
                self.cancel(wid)
            if windows is not None and len(closed) > windows:
                return "%d windows showed" % len(closed)
            self.refuse(unwanted, since)
            return None
        stays_clear(fault, seconds, what)
        return closed


# --- the cases --------------------------------------------------------------------
def mid_upload_claim(scene):
    """The remembered device at OLD takes the big file slowly; NEW answers the
    start-up request for its MAC too, late: once the upload is under way.
    Returns (jobs, the host at OLD, the host at NEW, the claim window)."""
    jobs = scene.queue(OLD, BIG)
    old = scene.host("old", 0, ip=OLD, mac=MAC, ftp_rate=RATE)
    new = scene.host("new", 1, ip=NEW, mac=MAC, faults=[{"on": ["get_config"], "hold": True}])
    scene.start()
    wait_for(lambda: "STOR big.bin" in ftp_commands(old), STARTED, "the big upload to be under way at %s" % OLD)
    check(not reached(new), "nothing went to %s before it answered" % NEW)
    os.kill(int(new["pid"]), signal.SIGUSR1)
    return jobs, old, new, scene.claim_window([new])


def choice_mid_upload(stack, shared, case):
    for n in range(1, ROUNDS + 1):
        print("round %d of %d" % (n, ROUNDS), flush=True)
        with contextlib.ExitStack() as round_stack:
            scene = Scene(round_stack, shared, case)
            jobs, old, new, claim = mid_upload_claim(scene)
            chosen = time.time()
            scene.choose(claim, NEW)
            # Chosen, the host at NEW answers what it is asked (each login asks it
            # first) at once: what it holds goes out at each look.
            scene.arrive(jobs, new, [old], 60, chosen, meanwhile=lambda: os.kill(int(new["pid"]), signal.SIGUSR1))
            scene.end()
            check(not reached(old, chosen), "%s received no login, REST or STOR after the user chose %s" % (OLD, NEW))


def restart_after_refresh(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs = scene.queue(OLD, selected=False)
    old = scene.host("old", 1, ip=OLD, mac=OTHER_MAC)
    device = scene.host("device", 0, ip=NEW, mac=MAC)
    scene.start()
    scene.arrive(jobs, device, [old])
    scene.end()
    check(not reached(old), "the host at %s received no login (%s)" % (OLD, reached(old)[:3]))


def refresh_then_connect(stack, shared, case):
    scene = Scene(stack, shared, case)
    scene.queue(OLD)
    # The stranger answers a search first, so that a list of one row per sender
    # would give that row to it.
    scene.host("device", 0, ip=OLD, mac=MAC, faults=[{"on": ["discover"], "delay": 0.3}])
    stranger = scene.host("stranger", 1, ip=STRANGER, mac=MAC)
    scene.start()
    scene.cancel(scene.claim_window([stranger]))
    listed = scene.device_list()
    scene.watch(2, "no login while the list searches", [stranger])
    scene.click(listed, REFRESH)
    wait_for(lambda: row_has_text(scene.display, listed), 15, "the device's row after Refresh")
    scene.watch(3, "no login after Refresh", [stranger])
    before = set(scene.claim_windows())
    scene.connect(listed)

    def answered():
        scene.refuse([stranger])
        return set(scene.claim_windows()) - before or scene.window(MAIN_TITLE)
    wait_for(answered, 15, "the claim window (or a main screen) after Connect")
    check(not scene.window(MAIN_TITLE), "Connect on the claimed device's row shows no main screen")
    opened = set(scene.claim_windows()) - before
    check(opened, "Connect on the claimed device's row opens the claim window")
    scene.cancel(opened.pop())
    scene.end()
    check(not reached(stranger), "the stranger received no login (%s)" % reached(stranger)[:3])
    check(read_settings(scene.home).get("/Dorvik/IP") != STRANGER, "\"/Dorvik/IP\" does not name the stranger")


def refresh_alone(stack, shared, case):
    scene = Scene(stack, shared, case)
    _, old, new, claim = mid_upload_claim(scene)
    scene.cancel(claim)
    since = time.time()
    listed = scene.device_list()
    scene.watch(2, "nobody is sent a login or a file while the list searches", [old, new], since)
    mark = scene.log.mark()
    scene.click(listed, REFRESH)
    ended = scene.watch_until("The wait for %s ended:" % MAC, "the end of the wait that Refresh's answers began",
                              [old, new], since, mark)
    check("not placed" in ended or "disputed" in ended, "the wait after Refresh placed nothing: %s" % ended)
    scene.end()
    Scene.refuse([old, new], since)


def late_answer(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs = scene.queue(OLD)
    device = scene.host("device", 0, ip=OLD, mac=MAC, faults=[{"on": ["get_config"], "delay": 4}])
    scene.start()
    scene.arrive(jobs, device, seconds=90)
    scene.end()


def second_sender_late(stack, shared, case):
    scene = Scene(stack, shared, case)
    scene.queue(OLD)
    stranger = scene.host("old-lease", 1, ip=OLD, mac=MAC)
    scene.host("device", 0, ip=NEW, mac=MAC, faults=[{"on": ["get_config"], "delay": 3.5}])
    scene.start()
    scene.claim_window([stranger])
    scene.end()
    check(not reached(stranger), "the stranger at %s received no login (%s)" % (OLD, reached(stranger)[:3]))


def forged_movers(stack, shared, case, count=FORGERS):
    scene = Scene(stack, shared, case)
    jobs = scene.queue(OLD)
    forgers = scene.forgers(count, 1)
    device = scene.host("device", 0, ip=NEW, mac=MAC, faults=[{"on": ["get_config"], "delay": 0.2}])
    scene.start()
    # The device answered last: its row is the list's last.
    scene.choose(scene.claim_window([forgers, device]), NEW, keys=("End",))
    scene.arrive(jobs, device, [forgers])
    scene.end()
    check(not reached(forgers), "no forger received a login (%s)" % reached(forgers)[:3])


def keyless_login_stranger(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs = scene.queue(OLD, keyed=False)
    # The device is off; a host with a key of its own answers for its MAC.
    stranger = scene.forgers(1, 1)
    scene.start()
    scene.log.wait_for("Uploads to %s: placed at %s" % (MAC, STRANGER_FORGER), "the host answering alone placed",
                       seconds=STARTED)
    scene.end()
    kept = read_settings(scene.home).get("/Dorvik/Key")
    check(kept != ready_devices(stranger)[0]["key"], "the login keeps no key of the host at %s" % STRANGER_FORGER)
    # The next run: the host is gone, the device answers at its own address, and
    # the uploads queued again go there; nothing asks the user.
    lan("stop-sim", "--lan", scene.lan_name, "--pid", stranger["pid"])
    device = scene.host("device", 0, ip=OLD, mac=MAC)
    write_task_file(scene.home, jobs, OLD, MAC, 21)
    scene.start()
    scene.arrive(jobs, device)
    check(not scene.claim_windows(), "no window asks the user anything")
    scene.end()


def forged_second_port(stack, shared, case):
    scene = Scene(stack, shared, case)
    scene.queue(OLD, selected=False)
    answers = ["discover", "get_config"]
    stranger = scene.host("stranger", 1, ip=PORT2, mac=MAC, faults=[{"on": answers, "ports": [PORT2, OLD]}])
    scene.host("device", 0, ip=OLD, mac=MAC, faults=[{"on": answers, "delay": 0.3, "ports": [OLD, PORT2]}])
    scene.start()
    scene.claim_window([stranger])
    scene.end()
    check(not reached(stranger), "the stranger at %s received no login (%s)" % (PORT2, reached(stranger)[:3]))
    check(read_settings(scene.home).get("/Dorvik/IP") != PORT2, "\"/Dorvik/IP\" does not name the stranger")


def flood(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs = scene.queue(OLD, FLOOD_JOBS)
    # The device answers the request for its settings, never a search (the rule
    # that names an answer's request first wins).
    device = scene.host("device", 0, ip=OLD, mac=MAC, ftp_rate=FLOOD_RATE,
                        faults=[{"on": ["get_config"], "delay": 0}, {"on": ["discover"], "silent": True}])
    path = os.path.join(scene.work, "flooders.json")
    # A new MAC for each request, with room for requests beyond the searches.
    macs = [["02:66:00:%02x:%02x:%02x" % (r, i // 256, i % 256) for r in range(2 * FLOOD_SEARCHES)]
            for i in range(FLOODERS)]
    with open(path, "w", encoding="utf-8") as fh:
        json.dump({"defaults": {"model": UPLOAD_MODEL, "status": 2},
                   "devices": [{"ip": "192.0.2.%d" % (40 + i), "mac": macs[i][0],
                                "faults": [{"on": ["discover"], "as_mac": m, "as_id": m, "count": 1} for m in macs[i]]}
                               for i in range(FLOODERS)]}, fh)
    # Their answers spread over three seconds, as many hosts' would: all at once
    # they would overflow the program's socket on a busy machine.
    flooders = scene.keep(start_sim(scene.lan_name, "--profile", path, "--jitter", "3", ns=1), "flooders",
                          "192.0.2.40+")
    scene.start()
    wait_for(lambda: "STOR file 00.bin" in ftp_commands(device), STARTED, "the uploads to be under way at %s" % OLD)

    def searched(since):
        return any(e.get("name") == "discover" for e in recorded(flooders["record"]) if e.get("time", 0) >= since)

    listed, heard = None, []
    while not scene.log.holding(": forgotten;"):
        if len(heard) == FLOOD_SEARCHES:
            raise Failure("the door forgot no device in %d searches (hosts heard in each: %s)" % (len(heard), heard))
        mark = scene.log.mark()
        # The search starts when its request reaches the hosts; a click that a
        # window showing at that moment took started none, and is given again.
        for _ in range(3):
            for wid in scene.claim_windows():
                scene.cancel(wid)
            clicked = time.time()
            if listed is None:
                listed = scene.device_list()
            else:
                scene.click(listed, REFRESH)
            try:
                wait_for(lambda: searched(clicked), 15, "search %d to reach the hosts" % (len(heard) + 1))
                break
            except Failure:
                print("search %d: no request reached the hosts; Refresh again" % (len(heard) + 1), flush=True)
        else:
            raise Failure("search %d never reached the hosts" % (len(heard) + 1))
        began = time.monotonic()

        def over():
            """The hosts the program heard in this search, once its window has
            closed and each of their waits has ended."""
            for wid in scene.claim_windows():
                scene.cancel(wid)
            waits = [line for line in scene.log.holding("Uploads to 02:66:", mark) if "heard, placed once" in line]
            ended = scene.log.holding("The wait for 02:66:", mark)
            return time.monotonic() - began > SEARCH_WINDOW + 1 and len(ended) >= len(waits) and [len(waits)]
        heard += wait_for(over, 180, "the waits of search %d to end" % (len(heard) + 1))
        print("search %d: %d hosts heard" % (len(heard), heard[-1]), flush=True)
    check("STOR %s" % FLOOD_JOBS[-1][0] not in ftp_commands(device), "a job still waited when the flood was over")
    check(not scene.log.holding("Uploads to %s: forgotten" % MAC), "the door kept the device")
    os.kill(int(device["pid"]), signal.SIGUSR2)
    scene.arrive(jobs, device)
    check(all("Uploads to 02:66:" in line for line in scene.log.holding(": forgotten;")),
          "the door forgot flooding hosts only")
    scene.end()


def claimed_strangers(stack, shared, case):
    scene = Scene(stack, shared, case)
    # A model the program never selects by itself: nothing is the user's.
    macs = ["02:b7:00:00:01:%02x" % i for i in range(40)]
    for ns, first in ((0, 101), (1, 141)):
        path = os.path.join(scene.work, "claimants-%d.json" % ns)
        with open(path, "w", encoding="utf-8") as fh:
            json.dump({"defaults": {"model": MODEL, "status": 2},
                       "devices": [{"ip": "192.0.2.%d" % (first + i), "mac": mac} for i, mac in enumerate(macs)]}, fh)
        scene.keep(start_sim(scene.lan_name, "--profile", path, ns=ns), "claimants", "192.0.2.%d+" % first)
    scene.start()
    listed = wait_for(lambda: scene.window(TITLE), STARTED, "the device list")
    wait_for(lambda: row_has_text(scene.display, listed), 15, "the devices' rows")
    scene.watch(6, "at most one window shows for 40 claimed devices nobody uses", windows=1)
    scene.click(listed, REFRESH)
    wait_for(lambda: row_has_text(scene.display, listed), 15, "the devices' rows after Refresh")
    scene.watch(6, "no window shows after Refresh", windows=0)
    scene.end()


def switched_on_late(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs = scene.queue(OLD)
    off = scene.host("off", 0, ip=OLD, mac=MAC, faults=[{"on": ["discover", "get_config"], "silent": True}])
    scene.start(BRAMBLE_TEST_ASKING_MS=str(ASKING_MS))

    def at_longest():
        # Two rounds in a row a whole longest interval apart: the program asks
        # as it would a minute apart.
        gaps = [b - a for a, b in zip(asked_rounds(off), asked_rounds(off)[1:])]
        return len(gaps) >= 2 and min(gaps[-2:]) >= ASKING_MS / 1000.0 * 0.9
    wait_for(at_longest, 60, "the program to ask for the device at its longest interval")
    check(not reached(off), "nothing was sent to log in while the device was off")
    lan("stop-sim", "--lan", scene.lan_name, "--pid", off["pid"])
    device = scene.host("device", 0, ip=OLD, mac=MAC)
    scene.arrive(jobs, device, seconds=45)
    scene.end()


def off_mid_upload(scene):
    """The big file goes slowly to the device at OLD, which is then switched
    off. Returns (jobs, the log's mark from before it went)."""
    jobs = scene.queue(OLD, BIG)
    old = scene.host("old", 0, ip=OLD, mac=MAC, ftp_rate=RATE)
    scene.start(BRAMBLE_TEST_ASKING_MS=str(ASKING_MS))
    wait_for(lambda: "STOR big.bin" in ftp_commands(old), STARTED, "the big upload to be under way at %s" % OLD)
    mark = scene.log.mark()
    lan("stop-sim", "--lan", scene.lan_name, "--pid", old["pid"])
    scene.log.wait_for("not reached at %s" % OLD, "the device to be not reached", mark, seconds=45)
    return jobs, mark


def moved_mid_upload(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs, mark = off_mid_upload(scene)
    # Its MAC and key, from another address.
    new = scene.host("new", 0, ip=NEW, mac=MAC)
    told = scene.claim_window([new])
    ended = scene.log.wait_for("The wait for %s ended:" % MAC, "the wait's end", mark)[-1]
    check("not placed" in ended, "the wait that heard %s alone placed nothing: %s" % (NEW, ended))
    scene.cancel(told)
    listed = scene.device_list()
    wait_for(lambda: row_has_text(scene.display, listed), 15, "the device's row")
    Scene.refuse([new])
    check(read_settings(scene.home).get("/Dorvik/IP") != NEW, "\"/Dorvik/IP\" does not name %s yet" % NEW)
    scene.connect(listed)
    scene.arrive(jobs, new, seconds=60)
    scene.end()
    check(read_settings(scene.home).get("/Dorvik/IP") == NEW, "\"/Dorvik/IP\" names %s" % NEW)


def back_mid_upload(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs, _ = off_mid_upload(scene)
    device = scene.host("old", 0, ip=OLD, mac=MAC)
    scene.arrive(jobs, device, seconds=60)
    check(not scene.claim_windows(), "no window asks the user anything")
    scene.end()
    check(read_settings(scene.home).get("/Dorvik/IP") == OLD, "\"/Dorvik/IP\" names %s" % OLD)


def moved_then_refresh(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs = scene.queue(OLD)
    old = scene.host("old", 0, ip=OLD, mac=MAC)
    scene.start()
    scene.arrive(jobs, old)
    lan("stop-sim", "--lan", scene.lan_name, "--pid", old["pid"])
    scene.host("device", 0, ip=NEW, mac=MAC)
    listed = scene.device_list()
    told = scene.claim_window()
    check(not scene.log.holding("placed at %s" % NEW), "the device heard at %s is not placed by a wait" % NEW)
    scene.cancel(told)
    wait_for(lambda: row_has_text(scene.display, listed), 15, "the device's row")
    scene.connect(listed)
    scene.log.wait_for("placed at %s" % NEW, "its uploads placed at %s after Connect" % NEW)
    scene.end()


def tools_wait_in_a_dispute(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs, _ = off_mid_upload(scene)
    new = scene.host("new", 0, ip=NEW, mac=MAC)
    scene.cancel(scene.claim_window([new]))
    main = wait_for(lambda: scene.window(MAIN_TITLE), 30, "the main screen")
    mark = scene.log.mark()
    scene.click(main, DORVIK)
    scene.log.wait_for("where it is is disputed", "the Dorvik button to say why it waits", mark)
    told = scene.claim_window([new], seconds=20)
    check(not scene.window("Login"), "no login window shows for the disputed device")
    scene.cancel(told)
    listed = wait_for(lambda: scene.window(TITLE), 20, "the device list, where the user chooses")
    check(not logins(new), "%s was sent no login: %s" % (NEW, logins(new)[:4]))
    check(read_settings(scene.home).get("/Dorvik/IP") == OLD, "\"/Dorvik/IP\" keeps %s" % OLD)
    wait_for(lambda: row_has_text(scene.display, listed), 15, "the host's row")
    scene.connect(listed)
    scene.arrive(jobs, new, seconds=60)
    # Chosen, NEW is where the tools go.
    main = wait_for(lambda: scene.window(MAIN_TITLE), 30, "the main screen after Connect")
    since = time.time()
    scene.click(main, DORVIK)
    login = wait_for(lambda: scene.window("Login"), 20, "the Dorvik button's login")
    xdo(scene.display, "windowactivate", "--sync", login)
    xdo(scene.display, "key", "Return")
    wait_for(lambda: [e for e in logins(new, since) if e.get("name") == "login"], 30, "the device login at %s" % NEW)
    scene.end()
    check(read_settings(scene.home).get("/Dorvik/IP") == NEW, "\"/Dorvik/IP\" names %s" % NEW)


def disputed_by_new(scene):
    """As "moved mid-upload" up to the wait's end, the window closed: the host
    at NEW disputes the device. Returns (jobs, the host at NEW)."""
    jobs, mark = off_mid_upload(scene)
    new = scene.host("new", 0, ip=NEW, mac=MAC)
    scene.cancel(scene.claim_window([new]))
    scene.log.wait_for("The wait for %s ended:" % MAC, "the wait's end", mark)
    return jobs, new


def back_at_old(scene, jobs, new):
    """The host at NEW goes and the device answers at OLD again: its uploads go
    on by themselves, no window asks anything, NEW was sent nothing, and no
    dispute is kept."""
    lan("stop-sim", "--lan", scene.lan_name, "--pid", new["pid"])
    back = scene.host("back", 0, ip=OLD, mac=MAC)
    scene.arrive(jobs, back, seconds=60)
    check(not scene.claim_windows(), "no window asks the user anything")
    check(not logins(new), "%s was sent no login: %s" % (NEW, logins(new)[:4]))
    scene.end()
    settings = read_settings(scene.home)
    check(not disputes(settings), "no dispute is kept: %s" % disputes(settings))
    check(settings.get("/Dorvik/IP") == OLD, "\"/Dorvik/IP\" names %s" % OLD)


def disputed_then_restart(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs, new = disputed_by_new(scene)
    scene.end()
    check(disputes(read_settings(scene.home)) == [MAC], "the dispute is kept in the settings")
    # The device still away at the next start: still disputed.
    scene.start(BRAMBLE_TEST_ASKING_MS=str(ASKING_MS))
    told = scene.claim_window([new])
    ended = scene.log.wait_for("The wait for %s ended:" % MAC, "the wait's end after the restart")[-1]
    check("not placed" in ended, "the wait that heard %s alone placed nothing: %s" % (NEW, ended))
    scene.cancel(told)
    scene.watch(15, "no second window, nothing sent to %s" % NEW, [new], windows=0)
    check(not logins(new), "%s was sent no login: %s" % (NEW, logins(new)[:4]))
    check(read_settings(scene.home).get("/Dorvik/IP") == OLD, "\"/Dorvik/IP\" keeps %s" % OLD)
    back_at_old(scene, jobs, new)


def back_while_disputed(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs, new = disputed_by_new(scene)
    wait_for(lambda: disputes(read_settings(scene.home)) == [MAC], 15, "the dispute kept in the settings")
    # In the same run.
    back_at_old(scene, jobs, new)


def disputes(settings):
    """The MACs of the disputes the settings keep."""
    return sorted(v for k, v in settings.items() if k.startswith("/Dispute/") and k.endswith("/MAC"))


def second_device_queued(scene, size):
    """As scene.queue(OLD), with one more upload of `size` bytes that names the
    second device at OLD2: the jobs of the remembered device."""
    jobs = scene.queue(OLD)
    local = os.path.join(scene.source, "other.bin")
    with open(local, "wb") as fh:
        fh.write(os.urandom(size))
    write_task_file(scene.home, jobs + [(local, "public/door/other.bin", OLD2, MAC2)], OLD, MAC, 21)
    return jobs


def two_disputed_then_restart(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs = second_device_queued(scene, BIG[0][1])
    old = scene.host("old", 0, ip=OLD, mac=MAC)
    old2 = scene.host("old2", 1, ip=OLD2, mac=MAC2, ftp_rate=RATE)
    scene.start(BRAMBLE_TEST_ASKING_MS=str(ASKING_MS))
    scene.arrive(jobs, old)
    lan("stop-sim", "--lan", scene.lan_name, "--pid", old["pid"])
    wait_for(lambda: "STOR other.bin" in ftp_commands(old2), STARTED, "the upload to be under way at %s" % OLD2)
    mark = scene.log.mark()
    lan("stop-sim", "--lan", scene.lan_name, "--pid", old2["pid"])
    scene.log.wait_for("not reached at %s" % OLD2, "the second device to be not reached", mark, seconds=45)
    # Each device's MAC and key, from another address.
    away = [scene.host("new", 0, ip=NEW, mac=MAC), scene.host("new2", 1, ip=NEW2, mac=MAC2)]
    for mac in (MAC, MAC2):
        ended = scene.watch_until("The wait for %s ended:" % mac, "the wait for %s to end" % mac, away, mark=mark,
                                  seconds=STARTED)
        check("not placed" in ended, "the wait that heard %s alone placed nothing: %s" % (mac, ended))
    scene.end()
    check(disputes(read_settings(scene.home)) == [MAC, MAC2], "both disputes are kept: %s" %
          disputes(read_settings(scene.home)))
    # Both hosts still there at the next start: both devices still disputed.
    scene.start(BRAMBLE_TEST_ASKING_MS=str(ASKING_MS))
    # The remembered device's start-up wait hears its host alone; the other device
    # is searched for once, and its host heard alone away: still disputed.
    for mac, home in ((MAC, OLD), (MAC2, OLD2)):
        scene.log.wait_for("Uploads to %s: still disputed; it was placed at %s," % (mac, home),
                           "the dispute on %s to be restored" % mac)
    ended = scene.watch_until("The wait for %s ended:" % MAC, "the wait for %s to end after the restart" % MAC,
                              away, seconds=STARTED)
    check("not placed" in ended, "the wait that heard %s alone placed nothing: %s" % (MAC, ended))
    scene.watch(10, "nothing sent to %s or %s" % (NEW, NEW2), away)
    scene.end()
    check(disputes(read_settings(scene.home)) == [MAC, MAC2], "both disputes are still kept: %s" %
          disputes(read_settings(scene.home)))


def kept_dispute_jobs_only(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs = second_device_queued(scene, JOBS[0][1])
    # A first run: the remembered device gets its files; the second device is off.
    old = scene.host("old", 0, ip=OLD, mac=MAC)
    scene.start(BRAMBLE_TEST_ASKING_MS=str(ASKING_MS))
    scene.arrive(jobs, old)
    for wid in scene.claim_windows():
        scene.cancel(wid)
    scene.end()
    # It ended, as far as the settings tell, with the second device disputed by
    # NEW2, its window closed without a choice; the device took a new lease.
    with open(settings_path(scene.home), "a", encoding="utf-8") as fh:
        fh.write("[Dispute/1]\nMAC=%s\nHome=%s\nHosts=%s;\n" % (MAC2, OLD2, NEW2))
    new2 = scene.host("new2", 1, ip=NEW2, mac=MAC2)
    scene.start(BRAMBLE_TEST_ASKING_MS=str(ASKING_MS))
    # The word its rows show, from the start.
    scene.log.wait_for("Uploads to %s: disputed." % MAC2, "its uploads disputed from the start")
    told = scene.claim_window([new2])
    ended = scene.log.wait_for("The wait for %s ended:" % MAC2, "the wait that heard %s" % NEW2)[-1]
    check("not placed" in ended and NEW2 in ended, "the wait that heard %s alone placed nothing: %s" % (NEW2, ended))
    scene.cancel(told)
    scene.watch(10, "no second window, nothing sent to %s" % NEW2, [new2], windows=0)
    scene.end()
    check(disputes(read_settings(scene.home)) == [MAC2], "the dispute is still kept: %s" %
          disputes(read_settings(scene.home)))


def keep_dispute(scene, *disputes):
    """Adds to the settings the disputes (MAC, where it was placed, the host
    answering for it) that an earlier run kept, its windows closed without a
    choice."""
    with open(settings_path(scene.home), "a", encoding="utf-8") as fh:
        for n, (mac, home, host) in enumerate(disputes, 1):
            fh.write("[Dispute/%d]\nMAC=%s\nHome=%s\nHosts=%s;\n" % (n, mac, home, host))


def only_asked(host, since=0.0):
    """What a host received from `since` on beyond a search and a request for
    settings, none of which carries a login: requests by name, then FTP
    commands."""
    others = [e.get("name") for e in recorded(host["record"])
              if e.get("time", 0) >= since and e.get("name") not in ASKING and "ignored" not in e]
    return others + [e.get("cmd") for e in recorded(host["ftp_log"]) if e.get("time", 0) >= since]


def first_asked(host):
    """When the host first answered a request (it answers at once), or None."""
    times = [e["time"] for e in recorded(host["record"]) if e.get("name") in ASKING and e.get("devices")]
    return min(times) if times else None


# What the program logs as a window that tells of a device shows: a claim
# window names the device's MAC, a warning its text, which names the MAC too.
WINDOW_TELLS = "A window tells"


class Windows:
    """The windows that tell of the devices of `macs`. Each is titled CLAIM:
    the program's log, written as one shows, says which device it tells of."""

    def __init__(self, macs):
        self.macs, self.at, self.logged, self.closed = macs, {}, 0, 0

    def look(self, scene):
        """Notes when each window logged since the last look showed (for each
        MAC), then closes every window on the screen as a user who reads it."""
        lines = scene.log.holding(WINDOW_TELLS)
        for line in lines[self.logged:]:
            for mac in self.macs:
                if mac in line.lower():
                    self.at.setdefault(mac, []).append(time.time())
        self.logged = len(lines)
        for wid in scene.claim_windows():
            scene.cancel(wid)
            self.closed += 1

    def since(self, mac, when):
        """When the first window telling of mac showed at `when` or later, or None."""
        times = [t for t in self.at.get(mac, ()) if when is not None and t >= when]
        return min(times) if times else None


def switch_on_late(scene, began, ons, windows):
    """Switches each host of `ons` ((tag, ns, ip, mac, seconds after `began`))
    on at its time; a window that shows before is noted and closed
    (Windows.look), and a request to a host but a search or a request for
    settings fails at once. Returns the hosts in the order of `ons`."""
    hosts = {}
    for tag, ns, ip, mac, at in sorted(ons, key=lambda on: on[4]):
        def due():
            windows.look(scene)
            for host in hosts.values():
                if only_asked(host):
                    raise Failure("%s received %s" % (host["name"], only_asked(host)[:4]))
            return time.time() >= began + at
        wait_for(due, at + 30, "%d s after the start" % at)
        hosts[tag] = scene.host(tag, ns, ip=ip, mac=mac)
        print("%s switched on %.1f s after the start" % (hosts[tag]["name"], time.time() - began), flush=True)
    return [hosts[on[0]] for on in ons]


def told_within(scene, hosts, macs, windows):
    """Waits until the program told of each host: the wait its answer began
    ended "placed at another address before", and a window of its own showed
    (Windows, which has those seen before), each within TOLD_WITHIN seconds of
    the host's first answer, and every window is closed as a user who reads
    it. Fails at once when a host receives more than a search or a request
    for settings."""
    told = {}

    def all_told():
        windows.look(scene)
        for host, mac in zip(hosts, macs):
            if only_asked(host):
                raise Failure("%s received %s" % (host["name"], only_asked(host)[:4]))
            if mac not in told and any("another address before" in line
                                       for line in scene.log.holding("The wait for %s ended:" % mac)):
                told[mac] = time.time()
        return windows.closed >= windows.logged and all(
            mac in told and windows.since(mac, first_asked(host)) for host, mac in zip(hosts, macs))
    try:
        wait_for(all_told, LATER_ON + 2 * TOLD_WITHIN + STARTED, "each device switched on to be told")
    except Failure:
        raise Failure("each device switched on to be told: told %s, windows %s (%d shown, %d closed), of %s"
                      % (sorted(told), windows.at, windows.logged, windows.closed, macs))
    for host, mac in zip(hosts, macs):
        first = first_asked(host)
        check(told[mac] - first <= TOLD_WITHIN, "%s was told %.1f s after its first answer" % (mac, told[mac] - first))
        own = windows.since(mac, first) - first
        check(own <= TOLD_WITHIN, "the window for %s showed %.1f s after its first answer" % (mac, own))


def kept_dispute_switched_on_late(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs = scene.queue(OLD)
    keep_dispute(scene, (MAC, OLD, NEW))
    scene.start()
    began, windows = time.time(), Windows([MAC])
    new, = switch_on_late(scene, began, [("new", 0, NEW, MAC, LATE_ON)], windows)
    told_within(scene, [new], [MAC], windows)
    check(not only_asked(new), "%s was sent nothing but the search and the request for settings" % NEW)
    # The user takes NEW as the device's address where the window sends them.
    listed = scene.device_list()
    wait_for(lambda: row_has_text(scene.display, listed), 30, "the row of the host at %s" % NEW)
    Scene.refuse([new])
    scene.connect(listed)
    scene.arrive(jobs, new, seconds=60)
    scene.end()
    settings = read_settings(scene.home)
    check(not disputes(settings), "no dispute is kept once the user chose: %s" % disputes(settings))
    check(settings.get("/Dorvik/IP") == NEW, "\"/Dorvik/IP\" names %s" % NEW)


def two_kept_disputes_switched_on_late(stack, shared, case):
    scene = Scene(stack, shared, case)
    second_device_queued(scene, JOBS[0][1])
    keep_dispute(scene, (MAC, OLD, NEW), (MAC2, OLD2, NEW2))
    scene.start()
    began, windows = time.time(), Windows([MAC, MAC2])
    hosts = switch_on_late(scene, began, [("new", 0, NEW, MAC, LATER_ON), ("new2", 1, NEW2, MAC2, LATE_ON)], windows)
    told_within(scene, hosts, [MAC, MAC2], windows)
    scene.watch(10, "nothing more sent to %s or %s" % (NEW, NEW2), hosts)
    for host in hosts:
        check(not only_asked(host), "%s was sent nothing but searches and requests for settings" % host["name"])
    scene.end()
    check(disputes(read_settings(scene.home)) == [MAC, MAC2], "both disputes are still kept: %s" %
          disputes(read_settings(scene.home)))


def reset_road(scene, at, left_open=False, moves_to=None, listed_then=None):
    """The road of a device reset to a new key that answers at `at`: the
    upload login keeps the key it had before its reset (another MAC's key
    pair) at OLD. The start-up warning lies above the main screen it blocks
    (when `left_open`, also once the main screen's wait for the device's name
    has given up behind it); the user follows it: OK, DER Edider, Refresh, the
    device's row, Connect. When `moves_to`, the device takes that address after
    the warning (Refresh hears it there alone). `listed_then(device)` is called
    once its row is listed, before Connect. Until then the device is sent
    nothing but searches (and the start-up request for its settings). Returns
    (jobs, the device, the question)."""
    jobs = scene.queue(OLD, key=device_key(OTHER_MAC))
    device = scene.host("device", 0, ip=at, mac=MAC)
    scene.start()
    warning = scene.claim_window([device])
    check_on_top(scene.display, warning, "the start-up warning lies above the windows it blocks")
    if left_open:
        scene.log.wait_for(GAVE_UP, "the main screen's wait for the device's name to give up", seconds=INFO_WAIT)
        check_on_top(scene.display, warning, "the warning left open lies above every window still")
        check(not scene.window(TITLE), "DER Edider waits until the warning is answered")
    scene.cancel(warning)
    scene.log.wait_for("ignored: another public key", "the answer with the new key to be turned away")
    if moves_to:
        lan("stop-sim", "--lan", scene.lan_name, "--pid", device["pid"])
        lan("exec", "--lan", scene.lan_name, "--", "ip", "neigh", "flush", "all")
        device = scene.host("moved", 0, ip=moves_to, mac=MAC)
        at = moves_to
    # The steps the warning names: DER Edider, Refresh, the device's row, Connect.
    listed = scene.device_list()
    scene.watch(2, "nothing sent while the list searches", [device], windows=0)
    scene.click(listed, REFRESH)
    wait_for(lambda: row_has_text(scene.display, listed), 20, "the device's row after Refresh")
    # The log names where the device was only where it answers elsewhere.
    filed = scene.log.wait_for("with another public key than before", "the row of the new key in the log")[-1]
    check(("it was at %s)" % at) not in filed, "the log says the device was where it answers: %s" % filed)
    scene.watch(3, "no warning again after Refresh, nothing sent", [device], windows=0)
    check(not only_asked(device), "the device was sent nothing but searches (%s)" % only_asked(device)[:4])
    if listed_then:
        listed_then(device)
    before = set(scene.claim_windows())
    mark = scene.log.mark()
    scene.connect(listed)
    asked = wait_for(lambda: set(scene.claim_windows()) - before, 15, "Connect to ask first")
    question = asked.pop()
    check_on_top(scene.display, question, "the question lies above DER Edider")
    check(not scene.window(MAIN_TITLE), "nothing is taken before the user confirms")
    check(not only_asked(device), "nothing sent before the user confirmed (%s)" % only_asked(device)[:4])
    asks = scene.log.wait_for("A window asks:", "the question in the log", mark)[0]
    if at != OLD:
        check(OLD in asks and at in asks, "the question names both addresses: %s" % asks)
        check("reset device may come back at a new address" in asks and "another host" in asks,
              "the question says why the new address may be another host: %s" % asks)
    return jobs, device, question


def answer(scene, question, keys):
    xdo(scene.display, "windowactivate", "--sync", question)
    xdo(scene.display, "key", *keys)
    wait_for(lambda: question not in scene.claim_windows(), 15, "the question to close")


def reset_to_a_new_key(stack, shared, case, at=OLD, **road):
    scene = Scene(stack, shared, case)
    jobs, device, question = reset_road(scene, at, **road)
    at = road.get("moves_to") or at
    # OK stands after Cancel, which has the focus.
    answer(scene, question, ("Tab", "Return"))
    scene.arrive(jobs, device)
    wait_for(lambda: read_settings(scene.home).get("/Dorvik/Key") == device_key(MAC), 20,
             "the login to keep the device's new key")
    scene.end()
    check(read_settings(scene.home).get("/Dorvik/IP") == at, "\"/Dorvik/IP\" names %s" % at)


def move_on(scene, device, neighbour):
    """The device leaves OLD for MOVED with the same key (a new lease); with
    `neighbour`, another device of the home, with its own MAC, key and FTP
    server, takes OLD. Returns (the device at MOVED, the neighbour or None)."""
    lan("stop-sim", "--lan", scene.lan_name, "--pid", device["pid"])
    lan("exec", "--lan", scene.lan_name, "--", "ip", "neigh", "flush", "all")
    other = scene.host("neighbour", 1, ip=OLD, mac=NEIGHBOUR_MAC) if neighbour else None
    return scene.host("moved on", 0, ip=MOVED, mac=MAC), other


def reset_then_moved_on(stack, shared, case, while_listed=False, neighbour=True):
    """The reset device's row is listed at OLD; while the question is open (or,
    `while_listed`, before Connect) the device moves on to MOVED, and the
    neighbour takes OLD. OK takes the device's key, not the row's address: the
    files arrive at MOVED, and the neighbour is sent no login or FTP command."""
    scene = Scene(stack, shared, case)
    hosts = []

    def move(device):
        hosts.extend(move_on(scene, device, neighbour))
    jobs, device, question = reset_road(scene, OLD, listed_then=move if while_listed else None)
    if not while_listed:
        move(device)
    moved, other = hosts
    unwanted = [other] if other else []
    answer(scene, question, ("Tab", "Return"))
    scene.arrive(jobs, moved, unwanted)
    wait_for(lambda: read_settings(scene.home).get("/Dorvik/Key") == device_key(MAC), 20,
             "the login to keep the device's new key")
    scene.end()
    if other:
        check(not logins(other), "the neighbour at %s was sent a login or an FTP command: %s" % (OLD, logins(other)[:4]))
    check(read_settings(scene.home).get("/Dorvik/IP") == MOVED, "\"/Dorvik/IP\" names %s" % MOVED)


# What the program logs as the wait that may place the device begins.
HEARD = "Uploads to %s: heard, placed once its wait ends" % MAC


def moved_in_the_wait(stack, shared, case, seconds, after_ok=False):
    """The device answers at OLD, and `seconds` into the wait its answer began
    (at a start-up, or once OK on the take question took its new key) it moves
    on to MOVED, and the neighbour takes OLD: the files arrive at MOVED, and
    the neighbour is sent no login or FTP command."""
    scene = Scene(stack, shared, case)
    if after_ok:
        jobs, device, question = reset_road(scene, OLD)
        mark = scene.log.mark()
        answer(scene, question, ("Tab", "Return"))
    else:
        jobs = scene.queue(OLD)
        device = scene.host("device", 0, ip=OLD, mac=MAC)
        scene.start()
        mark = 0
    scene.log.wait_for(HEARD, "the wait that may place the device to begin", mark, seconds=STARTED)
    began = time.time()
    wait_for(lambda: time.time() >= began + seconds, seconds + 5, "%d s into the wait" % seconds)
    moved, other = move_on(scene, device, True)
    scene.arrive(jobs, moved, [other])
    check(not scene.log.holding("The wait for %s ended: placed at %s" % (MAC, OLD), mark),
          "the device was not placed at %s" % OLD)
    scene.end()
    check(not logins(other), "the neighbour at %s was sent a login or an FTP command: %s" % (OLD, logins(other)[:4]))
    check(read_settings(scene.home).get("/Dorvik/IP") == MOVED, "\"/Dorvik/IP\" names %s" % MOVED)


def reset_and_moved_cancelled(stack, shared, case):
    scene = Scene(stack, shared, case)
    _, device, question = reset_road(scene, NEW)
    # Cancel has the focus.
    answer(scene, question, ("Return",))
    scene.log.wait_for("The user cancelled: nothing is taken", "Cancel to be taken")
    scene.watch(5, "nothing sent after Cancel, no window", [device], windows=0)
    check(not only_asked(device), "%s was sent nothing but searches (%s)" % (NEW, only_asked(device)[:4]))
    check(not scene.window(MAIN_TITLE), "Cancel shows no main screen")
    scene.end()
    check(not only_asked(device), "%s was sent nothing but searches (%s)" % (NEW, only_asked(device)[:4]))
    settings = read_settings(scene.home)
    check(settings.get("/Dorvik/IP") == OLD, "\"/Dorvik/IP\" still names %s" % OLD)
    check(settings.get("/Dorvik/Key") == device_key(OTHER_MAC), "the login keeps the key it had")


def kept_dispute_claimed_then_on(stack, shared, case):
    scene = Scene(stack, shared, case)
    jobs = scene.queue(OLD)
    keep_dispute(scene, (MAC, OLD, NEW))
    scene.start()
    began = time.time()
    wait_for(lambda: time.time() >= began + 5, 10, "5 s after the start")
    # Another host, with its own key, for the device's MAC.
    stranger = scene.host("stranger", 1, ip=STRANGER, mac=OTHER_MAC, forge_mac=MAC)
    scene.cancel(scene.claim_window([stranger]))
    device, = switch_on_late(scene, began, [("device", 0, MOVED, MAC, 30)], Windows([MAC]))
    mark = scene.log.mark()
    told = scene.claim_window([stranger, device], seconds=STARTED + 60)
    check(not only_asked(device), "%s was sent nothing but searches (%s)" % (MOVED, only_asked(device)[:4]))
    check(not only_asked(stranger), "%s was sent nothing but searches (%s)" % (STRANGER, only_asked(stranger)[:4]))
    check(not scene.log.holding("The wait for %s ended: placed" % MAC, mark), "the device was not placed by itself")
    chosen = time.time()
    scene.choose(told, MOVED)
    scene.arrive(jobs, device, [stranger], 60, chosen)
    scene.end()
    check(not reached(stranger), "%s received no login (%s)" % (STRANGER, reached(stranger)[:3]))
    check(read_settings(scene.home).get("/Dorvik/IP") == MOVED, "\"/Dorvik/IP\" names %s" % MOVED)


CASES = {"choice mid-upload": choice_mid_upload, "restart after refresh": restart_after_refresh,
         "refresh then connect": refresh_then_connect, "refresh alone": refresh_alone, "late answer": late_answer,
         "second sender late": second_sender_late, "forged movers": forged_movers,
         "more forged movers than listed": lambda *a: forged_movers(*a, count=MANY_FORGERS),
         "keyless login, a stranger": keyless_login_stranger,
         "forged second port": forged_second_port, "flood": flood,
         "claimed strangers": claimed_strangers, "switched on late": switched_on_late,
         "moved mid-upload": moved_mid_upload, "back mid-upload": back_mid_upload,
         "moved, then refresh": moved_then_refresh, "tools wait in a dispute": tools_wait_in_a_dispute,
         "disputed, then restart": disputed_then_restart, "two disputed, then restart": two_disputed_then_restart,
         "back while disputed": back_while_disputed, "kept dispute, jobs only": kept_dispute_jobs_only,
         "kept dispute, switched on late": kept_dispute_switched_on_late,
         "two kept disputes, switched on late": two_kept_disputes_switched_on_late,
         "reset to a new key": reset_to_a_new_key,
         "reset and moved": lambda *a: reset_to_a_new_key(*a, at=NEW),
         "reset and moved, cancelled": reset_and_moved_cancelled,
         "reset, warning left open": lambda *a: reset_to_a_new_key(*a, left_open=True),
         "reset, then moved": lambda *a: reset_to_a_new_key(*a, moves_to=MOVED),
         "reset, moved on while asked": reset_then_moved_on,
         "reset, moved on while listed": lambda *a: reset_then_moved_on(*a, while_listed=True),
         "reset, gone from its row's address": lambda *a: reset_then_moved_on(*a, neighbour=False),
         "kept dispute, claimed, then switched on": kept_dispute_claimed_then_on}
# The move must be over before the wait ends, ten seconds after its answer:
# on a loaded machine a move of the simulated hosts takes seconds of its own,
# so the cases here move early; the net test moves at 1, 5 and 9 s on a clock
# of its own.
for _seconds in (1,):
    CASES["moved %d s into the wait" % _seconds] = lambda *a, s=_seconds: moved_in_the_wait(*a, s)
    CASES["moved %d s into the wait after OK" % _seconds] = lambda *a, s=_seconds: moved_in_the_wait(*a, s, True)


def run(cleanup):
    return run_cases(cleanup, CASES, "bramble-e2e-door-", "upload-door-failure", "--device-ns", "2")


if __name__ == "__main__":
    sys.exit(run_as_root(run))
