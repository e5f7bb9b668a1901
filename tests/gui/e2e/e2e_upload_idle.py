#!/usr/bin/env python3
"""The day-long road: the program left open in the tray after its uploads,
while the device is switched off, moves, and another device of the home takes
its address. A login goes only to a device that answered right before it.

The whole program runs beside simulated hosts (as e2e_upload_door.py, same
arguments and helpers, and the tests' drag source as in e2e_drop.py); each case
has its own HOME and hosts. The uploads queued at the start go to the device at
OLD, and the program sits idle until it has closed its connection there. Then:

- "idle, moved": the device takes a new lease (NEW, the same MAC and key), and
  another device of the home, with a MAC and key of its own and an FTP server
  that knows the upload account, takes OLD. A file dropped then sends that
  neighbour no login and no FTP command: the device, asked once the
  neighbour's server greeted, answers from NEW instead: two hosts have
  answered for it, and a window asks the user which is the device's. Picked
  there, NEW gets the file.
- "idle, switched off": the device is switched off and nobody holds OLD. A
  file dropped then waits, the main screen saying "Looking for the device";
  once the device is switched on at OLD again, the file arrives there by
  itself, and no window asks anything.

    e2e_upload_idle.py <program> <lan.py> <screenshot-dir> <dnd_probe>

E2E_CASE=<name> runs one case alone (by hand). Needs root (network
namespaces); exits 77 (skipped) without it.
"""
import os
import random
import sys
import time

from e2e_drop import SOURCE_AT, make_file
from e2e_upload_door import ASKING_MS, MAC, NEIGHBOUR_MAC, NEW, OLD, Scene, ftp_commands, reached
from harness import (MAIN_TITLE, STARTED, Probe, arguments, check, lan, logins, read_settings, run_as_root,
                     run_cases, same_bytes, settings_path, status_is_green, wait_for, window_centre)

# The drop window below the main screen (750 x 550 in the middle), so that the
# drag does not cross it.
DROP_AT = (920, 665)
# The dropped file, and where the device keeps it (a dated folder of public).
DROPPED = "dropped after a day.bin"


class IdleScene(Scene):
    shot = "upload-idle-"

    def queue_with_drop_window(self):
        """The uploads queued for the device at OLD, with the drop window shown
        at DROP_AT."""
        jobs = self.queue(OLD)
        path = settings_path(self.home)
        with open(path, encoding="utf-8") as fh:
            text = fh.read()
        with open(path, "w", encoding="utf-8") as fh:
            fh.write(text.replace("[Dorvik]\n", "[Dorvik]\nx=%d\ny=%d\n" % DROP_AT))
        return jobs

    def idle_after_uploads(self):
        """The queued uploads arrive at the device at OLD; the program then sits
        idle until it has closed its connection there. Returns the device."""
        jobs = self.queue_with_drop_window()
        device = self.host("device", 0, ip=OLD, mac=MAC)
        self.start(BRAMBLE_TEST_ASKING_MS=str(ASKING_MS))
        self.arrive(jobs, device)
        wait_for(lambda: "QUIT" in ftp_commands(device), 60, "the program to close its idle connection")
        return device

    def drop(self, probe):
        """Drops a new file on the drop window: its local path."""
        path = os.path.join(self.source, DROPPED)
        make_file(path, 40000, random.Random(20261218))
        bucket = wait_for(lambda: self.window("Dorvik"), 15, "the drop window")
        source = Probe(probe, "source", [path], self.display, SOURCE_AT)
        self.stack.callback(source.stop)
        verdict = source.drop_on(window_centre(self.display, bucket))
        check(verdict == "copy", "the drop is taken (%s)" % verdict)
        return path

    def looking_on_the_main_screen(self):
        """The main screen stops showing the device online (green) once its
        uploads look for it."""
        main = wait_for(lambda: self.window(MAIN_TITLE), 30, "the main screen")
        wait_for(lambda: not status_is_green(self.display, main), 30, "the main screen to stop showing it online")

    def arrived_at(self, host, local):
        """Waits until the dropped file is at host, whatever dated folder it
        took."""
        def found():
            for folder, _, names in os.walk(host["files"]):
                if DROPPED in names and same_bytes(local, os.path.join(folder, DROPPED)):
                    return True
            return False
        wait_for(found, STARTED, "the dropped file to arrive at %s" % host["name"])
        print("ok: the dropped file arrived at %s" % host["name"], flush=True)


def idle_moved(stack, shared, case):
    scene = IdleScene(stack, shared, case)
    device = scene.idle_after_uploads()
    lan("stop-sim", "--lan", scene.lan_name, "--pid", device["pid"])
    lan("exec", "--lan", scene.lan_name, "--", "ip", "neigh", "flush", "all")
    neighbour = scene.host("neighbour", 1, ip=OLD, mac=NEIGHBOUR_MAC)
    moved = scene.host("moved", 0, ip=NEW, mac=MAC)
    mark = scene.log.mark()
    since = time.time()
    local = scene.drop(arguments().more[0])
    # The worker connects to OLD, where the neighbour's server greets, and asks
    # the device: it answers from NEW, where its uploads do not go. No login goes
    # out; the window that asks which host is the device's shows (after the one
    # that says where passwords are kept, read and closed), and the user picks NEW.
    def asked():
        Scene.refuse([neighbour, moved], since)
        told = scene.log.holding("A window tells of the hosts answering for %s" % MAC, mark)
        for wid in scene.claim_windows():
            # The windows show one after the other: once the log names the
            # question, the window shown is it.
            if told:
                return wid
            scene.cancel(wid)
        return None
    scene.choose(wait_for(asked, STARTED, "the window that asks which host is the device's"), NEW)
    scene.arrived_at(moved, local)
    scene.end()
    check(not logins(neighbour), "the neighbour at %s was sent a login or an FTP command: %s"
          % (OLD, logins(neighbour)[:4]))
    check(read_settings(scene.home).get("/Dorvik/IP") == NEW, "\"/Dorvik/IP\" names %s" % NEW)


def idle_switched_off(stack, shared, case):
    scene = IdleScene(stack, shared, case)
    device = scene.idle_after_uploads()
    lan("stop-sim", "--lan", scene.lan_name, "--pid", device["pid"])
    mark = scene.log.mark()
    local = scene.drop(arguments().more[0])
    # (The first drop of a run without a secret store says once where passwords are kept.)
    scene.watch_until("Uploads to %s: not placed" % MAC, "its uploads to look for the device", mark=mark,
                      seconds=STARTED)
    scene.looking_on_the_main_screen()
    back = scene.host("device again", 0, ip=OLD, mac=MAC)
    since = time.time()
    scene.arrived_at(back, local)
    check(not scene.claim_windows(), "no window asks the user anything")
    check(len([e for e in reached(back, since) if e.get("cmd") == "USER"]) >= 1, "the file went on a new login")
    scene.end()


CASES = {"idle, moved": idle_moved, "idle, switched off": idle_switched_off}


def run(cleanup):
    return run_cases(cleanup, CASES, "bramble-e2e-idle-", "upload-idle-failure", "--device-ns", "2")


if __name__ == "__main__":
    sys.exit(run_as_root(run))
