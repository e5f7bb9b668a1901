#!/usr/bin/env python3
"""A device that answers but will not take files is named, and given up on
once its refusals have gone on for the give-up time; one that is switched off
is waited for.

The whole program runs beside a simulated device on a test LAN, with the device
remembered and uploads queued for it (as e2e_upload_door.py). The cases, each
with its own HOME and device:

- "FTP port closed": the device answers every search from its address, but
  nothing listens at its FTP port. While its jobs wait the program says why
  (the device refused the connection to its FTP server); it is tried again
  after growing pauses, and once the refusals there have gone on for the
  give-up time (shortened here) the jobs end in error naming that cause, each
  said in the log. The
  upload queue's rows (opened from the main screen's Dorvik button) name the
  cause while the jobs wait, and the time of the next try, and in red once
  they failed. The user selects the
  job and presses Resume: it is tried again.
- "FTP port drops connections": the device answers every search from its
  address, but its FTP port takes no connection (a hung server whose backlog
  is full: the kernel answers no opening). Each try runs into the time-out
  (shortened here); where the device answered since the last try, it counts
  as a refusal, and the jobs end in error once the refusals have gone on for
  the give-up time, their time-outs counted: after fewer tries than a port
  that refuses at once. The rows name the cause while the jobs wait and while they
  are tried, and say that they stopped once they failed.
- "PASV names a dead port": the device's FTP server takes the login, but its
  PASV names a port where nothing listens. The same: the cause said, an error
  after the same tries, no file stored.
- "switched off mid-upload": the device's link goes down while it takes the
  first file (slowly). The transfer stalls until the time-out (shortened
  here): the job only waits for its device, no refusal is counted, and once
  the link is up again the jobs go on by themselves, the files arriving whole.
- "switched off": the device answers nothing. The program keeps asking for it,
  longer than the refusing device took to be given up on, and its jobs keep
  waiting: no error.

    e2e_upload_refused.py <program> <lan.py> <screenshot-dir>

E2E_CASE=<name> runs one case alone (by hand). Needs root (network namespaces);
exits 77 (skipped) without it.
"""
import os
import subprocess
import sys
import time

from harness import (ProgramScene, MAIN_TITLE, STARTED, UPLOAD_MODEL, Failure, asked_rounds, check, ftp_host, lan,
                     program_windows, recorded, region_pixels, remembered_with_uploads, run_as_root, run_cases,
                     saved_destinations, screenshot, set_text_pixels, start_sim, upload_host_profile, visible_window,
                     wait_for, xdo)

DEVICE, MAC = "192.0.2.10", "02:b7:00:00:00:61"
JOBS = [("first.bin", 30000), ("second.bin", 20000)]
# The device's answers to PASV: a port of its own where nothing listens.
DEAD_PASV = "227 Entering Passive Mode (192,0,2,10,0,9)"
# The longest interval at which the program asks for a device its uploads wait
# for (a minute, shortened here).
ASKING_MS = 2000
# The pause after a device's first refusal (5 s, shortened here): the pauses
# after it grow up to 12 times it, and the program gives up on a refusing
# device once its refusals have gone on for 60 times it by the clock, the tries
# included: at the ninth where each is refused at once, sooner where each waits
# out its time-out; a device that is switched off is asked for longer.
REFUSAL_PAUSE_MS = 500
TRIES = 9
REFUSING_GIVEN_UP_S = 60 * REFUSAL_PAUSE_MS // 1000
# How long the program waits for a connection to the device's FTP server (30
# s, shortened here).
FTP_TIMEOUT_MS = 2000
# A server whose backlog is full, at the address and port given: it listens
# with the smallest backlog, never accepts, and fills it with a connection of
# its own; it says "ready", and holds until its input closes.
HUNG_FTP = """
import socket, sys
address = (sys.argv[1], int(sys.argv[2]))
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(address)
server.listen(0)
filler = socket.create_connection(address)
print("ready", flush=True)
sys.stdin.read()
"""
# The device's upload rate, bytes/s, while its link goes down mid-upload: the
# first file takes several seconds.
UPLOAD_RATE = 5000
# What the program logs.
WAITS = "waits for its device: "
REFUSED_FTP = "the device refused the connection to its FTP server"
NO_DATA = "no data connection could be made at the port that the device's PASV named"
NO_CONNECTION = "its FTP port took no connection within the time limit"
GIVEN_UP = "failed: its device answers at %s but refused it " % DEVICE   # then how many times in a row
IN_A_ROW = "refused it %d times in a row" % TRIES
# In the upload queue (client coordinates, English layout): the first row,
# Resume, and where the rows' status texts stand (rows ROW_HEIGHT apart), set
# in the list's face and size.
FIRST_ROW, RESUME = (120, 155), (136, 99)
# The main screen's Dorvik button (client coordinates).
DORVIK = (182, 362)
STATUS_CELL, ROW_HEIGHT = (22, 148, 290, 16), 22
LIST_FACE, LIST_SIZE = "Liberation-Sans", 14


def text_width(columns):
    """The width of the first text among the columns that hold ink (in the
    text's own colour, black or red: not the list's light grid lines): up to the
    first gap wider than a word's space, where the next column's text begins."""
    cols = sorted(set(columns))
    if not cols:
        return 0
    end = cols[0]
    for x in cols[1:]:
        if x - end > 8:
            break
        end = x
    return end - cols[0] + 1


def list_text_width(text):
    """Ink width of text set as the upload queue's rows set it."""
    return text_width(x for x, _, rgb in set_text_pixels(text, LIST_FACE, LIST_SIZE) if sum(rgb) < 350)


class Scene(ProgramScene):
    """One case on the shared LAN and display: its folder, HOME, device and
    program, all gone with `stack`."""
    shot = "upload-refused-"

    def __init__(self, stack, shared, case):
        super().__init__(stack, shared, case)
        self.queue = None
        self.jobs, self.task_file = remembered_with_uploads(
            self.home, self.source, ["public/refused/" + n for n, _ in JOBS], 20261214, MAC, UPLOAD_MODEL, DEVICE,
            [size for _, size in JOBS])

    def device(self, ftp=True, **fields):
        """The device at DEVICE: with an FTP server (ftp_host) or without one."""
        if ftp:
            host = ftp_host(self.lan_name, self.work, "device", 0, ip=DEVICE, mac=MAC, **fields)
        else:
            host = start_sim(self.lan_name, "--profile",
                             upload_host_profile(self.work, "device", ip=DEVICE, mac=MAC, **fields))
        self.stack.callback(lan, "stop-sim", "--lan", self.lan_name, "--pid", host["pid"])
        return host


    def attempts(self, since=0):
        """The attempts of the first job that did not complete, from log mark `since` on."""
        return self.log.holding("Job 1, %s, did not complete" % self.jobs[0][0], since)

    def given_up(self, cause, seconds=90, only_refusals=True):
        """Waits until the first job waited, saying `cause`, then ended in
        error after TRIES tries (unless `only_refusals`: then each try waits
        out its time-out, which counts too, and tries that reached nothing
        come between: 2 at least), and so did the second; returns when they
        were given up on."""
        self.log.wait_for(WAITS + cause, "the job to wait, naming the cause", seconds=max(30, seconds // 3))
        self.log.wait_for(GIVEN_UP, "both jobs given up on after the give-up time", count=len(JOBS), seconds=seconds)
        # The job in the worker's hands and the others waiting with it end
        # together, in either order: each job's own line is looked for.
        lines = self.log.holding(GIVEN_UP)
        for name, _ in self.jobs:
            line = next((l for l in lines if name in l), "no line names %s" % name)
            check(name in line and line.endswith(cause + ". Resume tries again.") and
                  (IN_A_ROW in line or not only_refusals), "each job's error is said, naming the cause: %s" % line)
        tries = len(self.attempts())
        check(tries == TRIES if only_refusals else tries >= 2, "%d tries before the error (%d)" % (TRIES, tries))
        return time.monotonic()

    def open_queue(self):
        """The user opens the upload queue: the main screen's Dorvik button,
        then OK on the login it offers (the saved one)."""
        main = wait_for(lambda: visible_window(self.display, MAIN_TITLE), STARTED, "the main screen")
        before = program_windows(self.display, self.program.pid)

        def drawn():
            # The new window whose list shows white below its rows (the
            # toolkit makes others beside it that show nothing).
            for wid in program_windows(self.display, self.program.pid) - before:
                if xdo(self.display, "getwindowname", wid) in ("Login", "Warning"):
                    continue
                pixels = region_pixels(self.display, wid, 30, 440, 100, 10)
                if pixels and all(rgb == (255, 255, 255) for _, _, rgb in pixels):
                    return wid
            return None
        xdo(self.display, "mousemove", "--window", main, str(DORVIK[0]), str(DORVIK[1]), "click", "1")
        login = wait_for(lambda: visible_window(self.display, "Login"), 60, "the login for the upload queue")
        xdo(self.display, "windowactivate", "--sync", login)
        xdo(self.display, "key", "Return")
        self.queue = wait_for(drawn, 60, "the upload queue to open")

    def row(self, n):
        """Row n's status as drawn: the ink width of its text, and whether it is red."""
        x, y, w, h = STATUS_CELL
        pixels = region_pixels(self.display, self.queue, x, y + n * ROW_HEIGHT, w, h)
        reds = [x for x, _, (r, g, b) in pixels if r > 150 and g < 90 and b < 90]
        return text_width([x for x, _, rgb in pixels if sum(rgb) < 350] + reds), len(reds) > 20

    def row_says(self, n, text, red):
        """Row n shows text, or one of the texts (its width within 3 pixels of
        the text's own), red or not. A warning that covers the queue (the
        login's password kept in the settings folder, where no secret store is)
        is read and closed first."""
        warning = visible_window(self.display, "Warning")
        if warning:
            xdo(self.display, "windowactivate", "--sync", warning)
            xdo(self.display, "key", "Return")
            return False
        width, is_red = self.row(n)
        texts = [text] if isinstance(text, str) else text
        return any(abs(width - list_text_width(t)) <= 3 for t in texts) and is_red == red

    def resume_first(self):
        """The user selects the first job in the upload queue and presses Resume."""
        xdo(self.display, "windowactivate", "--sync", self.queue)
        xdo(self.display, "mousemove", "--window", self.queue, str(FIRST_ROW[0]), str(FIRST_ROW[1]), "click", "1")
        wait_for(self.first_row_selected, 60, "the first row to be drawn selected")
        xdo(self.display, "mousemove", "--window", self.queue, str(RESUME[0]), str(RESUME[1]), "click", "1")
        screenshot(self.display, "upload-refused-resumed")

    def first_row_selected(self):
        """The first row drawn selected: behind its status text the selection's
        colour, where a row that is not selected is white but for its text."""
        x, y, w, h = STATUS_CELL
        pixels = region_pixels(self.display, self.queue, x, y, w, h)
        return bool(pixels) and len([1 for _, _, rgb in pixels if rgb != (255, 255, 255)]) > len(pixels) // 2


def ftp_port_closed(stack, shared, case):
    scene = Scene(stack, shared, case)
    scene.device(ftp=False)
    scene.start(BRAMBLE_TEST_REFUSAL_PAUSE_MS=str(REFUSAL_PAUSE_MS))
    scene.open_queue()
    # The second job's row: the first may carry the list's focus frame. Both
    # wait for the device, and fail with it.
    shown = "FTP connection refused"
    rows_name_the_cause(scene, shown, REFUSED_FTP)
    mark = scene.log.mark()
    scene.resume_first()
    scene.log.wait_for(WAITS + REFUSED_FTP, "Resume to try the job again", since=mark, seconds=40)
    check(not scene.log.holding(GIVEN_UP, mark), "after Resume, a few tries again before an error")
    scene.end()


def rows_name_the_cause(scene, shown, cause, seconds=90, only_refusals=True):
    """The second job's row (the first may carry the list's focus frame)
    names the cause, `shown`, and the time of the next try while the jobs
    wait; they are given up on for `cause` (Scene.given_up), and the row says
    in red that the job stopped."""
    stopped = "Stopped: " + shown
    # The time's digits are as wide as each other: the ink ends with the last one.
    waiting = ["%s, retry at 00:00:0%d" % (shown, d) for d in range(10)]
    try:
        wait_for(lambda: scene.row_says(1, waiting, red=False) and not scene.log.holding(GIVEN_UP), seconds,
                 "the waiting job's row to name the cause and the time of the next try")
        print("ok: the waiting job's row names the cause and the time of the next try", flush=True)
        scene.given_up(cause, seconds, only_refusals)
        wait_for(lambda: scene.row_says(1, stopped, red=True), 60,
                 "the failed job's row to say in red that it stopped for the cause")
        print("ok: the failed job's row says in red that it stopped for the cause", flush=True)
    except Failure as exc:
        raise Failure("%s (drawn: %s; %r: %d wide, %r: %d wide)" % (exc, scene.row(1), waiting[0],
                                                                     list_text_width(waiting[0]), stopped,
                                                                     list_text_width(stopped)))


def ftp_port_drops(stack, shared, case):
    scene = Scene(stack, shared, case)
    scene.device(ftp=False)
    hung = subprocess.Popen(["ip", "netns", "exec", shared["device_ns"][0], sys.executable, "-c", HUNG_FTP, DEVICE,
                             "21"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    stack.callback(hung.wait, timeout=10)
    stack.callback(hung.stdin.close)
    check(hung.stdout.readline().strip() == "ready", "a server whose backlog is full at the device's FTP port")
    scene.start(BRAMBLE_TEST_REFUSAL_PAUSE_MS=str(REFUSAL_PAUSE_MS), BRAMBLE_TEST_FTP_TIMEOUT_MS=str(FTP_TIMEOUT_MS),
                BRAMBLE_TEST_ASKING_MS=str(ASKING_MS))
    scene.open_queue()
    # No row says "Uploading" while nothing is sent: the rows name the cause
    # while the jobs are tried, too.
    rows_name_the_cause(scene, "FTP server not answering", NO_CONNECTION, seconds=400, only_refusals=False)
    check(not scene.log.holding("Uploads to %s: disputed" % MAC), "the device stays where it answers")
    mark = scene.log.mark()
    scene.resume_first()
    scene.log.wait_for(WAITS + NO_CONNECTION, "Resume to try the job again", since=mark, seconds=60)
    check(not scene.log.holding(GIVEN_UP, mark), "after Resume, a few tries again before an error")
    scene.end()


def switched_off_mid_upload(stack, shared, case):
    scene = Scene(stack, shared, case)
    device = scene.device(ftp_rate=UPLOAD_RATE)
    scene.start(BRAMBLE_TEST_REFUSAL_PAUSE_MS=str(REFUSAL_PAUSE_MS), BRAMBLE_TEST_FTP_TIMEOUT_MS=str(FTP_TIMEOUT_MS),
                BRAMBLE_TEST_ASKING_MS=str(ASKING_MS))
    wait_for(lambda: "STOR" in [e.get("cmd") for e in recorded(device["ftp_log"])], 60, "the first file to be sent")
    link = ["ip", "-n", shared["device_ns"][0], "link", "set", "eth0"]
    mark = scene.log.mark()
    subprocess.run(link + ["down"], check=True)
    stack.callback(subprocess.run, link + ["up"])
    scene.log.wait_for("Job 1, %s, waits for its device: it goes on once the device is found" % scene.jobs[0][0],
                       "the job to wait for its device", since=mark, seconds=60)
    scene.log.wait_for("Uploads to %s: not placed (not reached at %s)" % (MAC, DEVICE), "the device to be looked for",
                       since=mark, seconds=60)
    subprocess.run(link + ["up"], check=True)
    wait_for(lambda: not saved_destinations(scene.task_file), 120, "the jobs to go on and complete")
    for local, remote in scene.jobs:
        with open(local, "rb") as mine, open(os.path.join(scene.work, "device", DEVICE, remote), "rb") as theirs:
            check(mine.read() == theirs.read(), "%s arrived whole" % remote)
    for refusal in ("waits for its device: its FTP", "refused it", "failed:"):
        check(not scene.log.holding(refusal, mark), "no refusal counted for a device switched off (%s)" % refusal)
    scene.end()


def dead_pasv_port(stack, shared, case):
    scene = Scene(stack, shared, case)
    device = scene.device(faults=[{"on": ["pasv"], "ftp_reply": DEAD_PASV}])
    scene.start(BRAMBLE_TEST_REFUSAL_PAUSE_MS=str(REFUSAL_PAUSE_MS))
    scene.given_up(NO_DATA)
    commands = [e.get("cmd") for e in recorded(device["ftp_log"])]
    check(commands.count("PASV") >= TRIES and "STOR" not in commands,
          "the device was asked for a data connection %d times, and sent no STOR (%s)" % (TRIES, commands[-6:]))
    scene.end()


def switched_off(stack, shared, case):
    scene = Scene(stack, shared, case)
    off = scene.device(ftp=False, faults=[{"on": ["discover", "get_config"], "silent": True}])
    scene.start(BRAMBLE_TEST_ASKING_MS=str(ASKING_MS))

    def asked_long():
        rounds = asked_rounds(off)
        return len(rounds) >= 2 and rounds[-1] - rounds[0] >= REFUSING_GIVEN_UP_S + 10
    wait_for(asked_long, 90, "the program to ask for the device longer than a refusing one is tried")
    check(not scene.log.holding("did not complete") and not scene.log.holding("failed:"),
          "no try and no error for a device that is not heard")
    check(len(saved_destinations(scene.task_file)) == len(JOBS), "the jobs still wait in the task file")
    scene.end()


CASES = {"FTP port closed": ftp_port_closed, "FTP port drops connections": ftp_port_drops,
         "PASV names a dead port": dead_pasv_port, "switched off mid-upload": switched_off_mid_upload,
         "switched off": switched_off}


def run(cleanup):
    return run_cases(cleanup, CASES, "bramble-e2e-refused-", "upload-refused-failure")


if __name__ == "__main__":
    sys.exit(run_as_root(run))
