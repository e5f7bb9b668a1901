#!/usr/bin/env python3
"""Files and a folder dropped on the live drop window reach the device's shares.

The whole program runs beside a simulated device with its FTP server, as in
e2e_startup.py (same arguments, same helpers), with a saved importer login,
so its drop window is shown. The tests' drag source (dnd_probe) drags real
files onto that window through XDND, moved by xdotool as a hand moves the
mouse:

- a drop of files only is sorted by kind: a tagged mp3 into its performer and
  album folders of the music share (the tags' forbidden characters replaced),
  a picture and a video into dated folders of the photo and video shares,
  anything else into a dated folder of public; two pictures of one name from
  two cameras' folders both arrive, the second under a free name that the log
  names;
- a drop that holds a folder asks for the share, and the folder arrives there
  below a dated folder with its structure, hidden files included;
- a FIFO dropped first with the files is refused (nothing reads from it, so
  nothing waits on it): the files after it arrive, and SIGTERM at the end
  ends the program at once.

Every file must arrive byte-identical, and nothing else may arrive.

    e2e_drop.py <program> <lan.py> <screenshot-dir> <dnd_probe>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import base64
import os
import random
import subprocess
import sys
import time
import wave

from harness import (MAIN_TITLE, STARTED, Failure, Probe, arguments, check, end_by_signal, geometry, lan_and_folder,
                     program_starter, program_windows, ready_devices, remember, run_as_root, same_bytes, screenshot,
                     start_desktop, start_logged, start_sim, status_is_green, stop, visible_window, wait_for,
                     window_centre, xdo)

MODEL = "RVM590"
USER, PASSWORD = "admin", "admin"    # the simulated device's user, every share writable
SHARES = "public,rw;music,rw;photo,rw;video,rw;"
PERFORMER, ALBUM = "Some Band", "Live: Part 1?"
# The drop window and the drag source below the main screen (750 x 550 in the
# middle), so that the drag does not cross it: openbox keeps a dialog without
# a parent, as the main screen is, above the other windows of its program,
# stay-on-top ones included.
DROP_AT, SOURCE_AT = (920, 665), (20, 610)


def write_settings(home, mac, ip, key):
    """A remembered device with a saved importer login that keeps its key: the
    drop window shows at start, on top, at DROP_AT."""
    secret = base64.b64encode(PASSWORD.encode()).decode()
    remember(home, mac, MODEL, "[Dorvik]\nUsername=%s\nPassword=%s\nRememberMe=1\nMAC=%s\nIP=%s\nPort=21\n"
             "ShareList=%s\nKey=%s\nKeyMAC=%s\nx=%d\ny=%d\nStayOnTop=1\n"
             % (USER, secret, mac, ip, SHARES, key, mac, DROP_AT[0], DROP_AT[1]))


def drop_scene(cleanup, prefix):
    """A simulated device with its FTP server on a LAN of its own, the settings
    of write_settings in a new HOME, and a virtual display with a window
    manager, all gone with `cleanup`: (the LAN, HOME, the folder to drop files
    from, the folder the device keeps its files in, the display, the
    processes to stop at the end)."""
    st, work = lan_and_folder(cleanup, prefix)
    home, src, ftp = (os.path.join(work, d) for d in ("home", "source", "ftp"))
    os.makedirs(src)
    sim = start_sim(st["name"], "--print-devices", "--model", MODEL, "--ftp-root", ftp)
    device = ready_devices(sim)[0]
    write_settings(home, device["mac"].lower(), device["ip"], device["key"])
    procs = []
    xvfb, display = start_desktop(procs)
    cleanup.callback(stop, xvfb)
    cleanup.callback(lambda: [stop(p) for p in reversed(procs)])
    return st, home, src, os.path.join(ftp, device["ip"]), display, procs


def make_mp3(path, performer, album):
    wav = path + ".wav"
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(22050)
        w.writeframes(bytes(22050))
    subprocess.run(["lame", "--quiet", "--id3v2-only", "--id3v2-utf16", "--ta", performer, "--tl", album,
                    wav, path], check=True, timeout=60, env=dict(os.environ, LC_ALL="C.UTF-8"))
    os.remove(wav)


def make_file(path, size, rng):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as fh:
        fh.write(rng.randbytes(size))


def new_dialogs(display, pid, before):
    """The program's windows shown since before that are as tall as a dialog
    (a tool tip is not), but for its warnings: the first settings save of a
    run without a secret store says once where passwords are kept, whenever
    it comes."""
    return [wid for wid in program_windows(display, pid) - before
            if geometry(display, wid).get("HEIGHT", 0) >= 100 and xdo(display, "getwindowname", wid) != "Warning"]


def tool_tips(display, pid):
    """The program's tool tips on the screen."""
    def kind(wid):
        return subprocess.run(["xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"], env=dict(os.environ, DISPLAY=display),
                              capture_output=True, text=True, timeout=20).stdout
    return [wid for wid in program_windows(display, pid) if "_NET_WM_WINDOW_TYPE_TOOLTIP" in kind(wid)]


def served_files(root):
    """Every file below the device's FTP folder, as share-relative paths."""
    out = set()
    for folder, _, names in os.walk(root):
        for name in names:
            out.add(os.path.relpath(os.path.join(folder, name), root))
    return out


def arrived(served, expected):
    """True when every expected remote file is on the server, whole."""
    for remote, local in expected.items():
        path = os.path.join(served, remote)
        if not os.path.exists(path) or os.path.getsize(path) != os.path.getsize(local):
            return False
    return True


def dated(share, *rest, since=0.0):
    """The remote paths a dated upload may have: the date folder is the day of
    the job, somewhere between since and now."""
    days = {time.strftime("%Y-%m-%d", time.localtime(t)) for t in (since, time.time())}
    return ["/".join((share, day) + rest) for day in sorted(days)]


def wait_for_arrival(served, routes, known, what):
    """Waits until each local file of routes ({local: [possible remote paths]})
    is complete on the server at one of its paths, among the files not in
    known; returns {remote: local}."""
    def found():
        got = served_files(served) - known
        hits = {local: sorted(set(remotes) & got) for local, remotes in routes.items()}
        if not all(hits.values()):
            return None
        placed = {hit[0]: local for local, hit in hits.items()}
        return placed if arrived(served, placed) else None
    return wait_for(found, 30, what)


def run(cleanup):
    probe = arguments().more[0]   # the drag source
    st, work = lan_and_folder(cleanup, "bramble-e2e-drop-")
    name, ns = st["name"], st["program_ns"]
    home, src, ftp = (os.path.join(work, d) for d in ("home", "source", "ftp"))
    os.makedirs(src)
    sim = start_sim(name, "--print-devices", "--model", MODEL, "--ftp-root", ftp,
                    "--ftp-log", os.path.join(work, "ftp.jsonl"))
    device = ready_devices(sim)[0]
    served = os.path.join(ftp, device["ip"])
    write_settings(home, device["mac"].lower(), device["ip"], device["key"])

    # What is dropped: files of each kind, then a folder with a file beside it.
    rng = random.Random(20261213)
    song = os.path.join(src, "song one.mp3")
    make_mp3(song, PERFORMER, ALBUM)
    picture, video, other = (os.path.join(src, n) for n in ("IMG 0001.JPG", "clip.mp4", "notes \u00e4.txt"))
    # Two cameras number their pictures alike.
    cameras = [os.path.join(src, c, "IMG 0002.JPG") for c in ("cam1", "cam2")]
    for path, size in ((picture, 150000), (video, 700000), (other, 1200), (cameras[0], 40000), (cameras[1], 60000)):
        make_file(path, size, rng)
    trip = os.path.join(src, "Trip 2026")
    inside = ["day1/x.jpg", "day1/.keep", "y.mp3", "deeper/a/b/c.bin"]
    for rel in inside:
        make_file(os.path.join(trip, rel), rng.randrange(1, 90000), rng)
    beside = os.path.join(src, "z.pdf")
    make_file(beside, 5000, rng)
    # Named as a song, so that its tags would be read were it taken.
    fifo = os.path.join(src, "pipe.mp3")
    os.mkfifo(fifo)

    procs = []
    xvfb, display = start_desktop(procs)
    cleanup.callback(stop, xvfb)
    cleanup.callback(lambda: [stop(p) for p in reversed(procs)])
    program, log = start_logged(program_starter(display, home, ns, procs))
    try:
        main_wid = wait_for(lambda: visible_window(display, MAIN_TITLE), STARTED,
                            "the remembered device's main screen")
        # The device has answered (the status painted green, Online), so its share list is known.
        wait_for(lambda: status_is_green(display, main_wid), 30, "the device online on the main screen")
        bucket = wait_for(lambda: visible_window(display, "Dorvik"), 15, "the drop window")
        # Cut to its picture's outline (from the first tick on), not the picture's rectangle.
        def shaped():
            return "Window shape extents" in subprocess.run(
                ["xwininfo", "-shape", "-id", bucket], env=dict(os.environ, DISPLAY=display),
                capture_output=True, text=True, timeout=20).stdout
        wait_for(shaped, 10, "the drop window to take its outline")
        target = window_centre(display, bucket)
        screenshot(display, "drop-01-window")

        # Files only: sorted by kind, no share asked for.
        source = Probe(probe, "source", [fifo, song, picture, video, other] + cameras, display, SOURCE_AT)
        cleanup.callback(source.stop)
        before, t0 = program_windows(display, program.pid), time.time()
        verdict = source.drop_on(target)
        check(verdict == "copy", "the drop window takes the files (%s)" % verdict)
        check(not new_dialogs(display, program.pid, before), "a drop of files only asks for no share")
        routes = {song: ["music/%s/Live_ Part 1_/song one.mp3" % PERFORMER],
                  picture: dated("photo", "IMG 0001.JPG", since=t0),
                  video: dated("video", "clip.mp4", since=t0),
                  other: dated("public", "notes \u00e4.txt", since=t0)}
        sorted_files = wait_for_arrival(served, routes, set(), "the dropped files whole on the device")
        # The two pictures of one name: one under it, the other under the free
        # name, each whole, in the date folder of the drop's other picture.
        day = next(r for r, l in sorted_files.items() if l == picture).split("/")[1]
        pair = ["photo/%s/IMG 0002.JPG" % day, "photo/%s/IMG 0002 (2).JPG" % day]
        for remote in pair:
            wait_for(lambda: os.path.exists(os.path.join(served, remote)), 30, "%s on the device" % remote)
        for remote in pair:
            local = wait_for(lambda: next((c for c in cameras if same_bytes(os.path.join(served, remote), c)), None),
                             30, "%s whole on the device" % remote)
            sorted_files[remote] = local
        check(set(sorted_files[r] for r in pair) == set(cameras), "each picture of the name is on the device once")
        log.wait_for("this one goes there as IMG 0002 (2).JPG", "the log naming the second picture's name")
        check(served_files(served) == set(sorted_files),
              "each file lands once, routed by its kind (%s)" % sorted(served_files(served)))
        check(all(same_bytes(os.path.join(served, r), l) for r, l in sorted_files.items()),
              "the sorted files are byte-identical to their sources")
        # The pointer still rests on the drop window, seconds after the drop.
        check(not tool_tips(display, program.pid), "no tool tip stays up after the drop")

        # A folder and a file: the share chooser comes; its first writable share is taken.
        source.stop()
        warning = visible_window(display, "Warning")
        if warning:   # the word on where passwords are kept, answered so that it covers no drop
            xdo(display, "windowactivate", "--sync", warning, "key", "Return")
            wait_for(lambda: not visible_window(display, "Warning"), 60, "the warning answered")
        source = Probe(probe, "source", [trip, beside], display, SOURCE_AT)
        cleanup.callback(source.stop)
        before, t0 = program_windows(display, program.pid), time.time()
        chooser = []

        def answer_chooser():
            # The chooser offers the device's writable shares, the first one
            # chosen: its OK button, the right one of the two, takes it.
            if not chooser:
                chooser.extend(new_dialogs(display, program.pid, before))
                if chooser:
                    screenshot(display, "drop-02-share-chooser")
                    ok_x = geometry(display, chooser[0])["WIDTH"] - 55
                    xdo(display, "mousemove", "--window", chooser[0], str(ok_x), "145", "click", "1")
            return bool(chooser)
        verdict = source.drop_on(target, answer_chooser)
        check(chooser, "a drop with a folder asks for the share")
        check(not tool_tips(display, program.pid), "no tool tip covers the share chooser")
        check(verdict == "copy", "the drop window takes the folder (%s)" % verdict)
        routes = {os.path.join(trip, rel): dated("public", "Trip 2026", rel, since=t0) for rel in inside}
        routes[beside] = dated("public", "z.pdf", since=t0)
        folder_files = wait_for_arrival(served, routes, set(sorted_files), "the folder whole on the device")
        check(served_files(served) - set(sorted_files) == set(folder_files),
              "the folder arrives below the chosen share with its structure, nothing more (%s)"
              % sorted(served_files(served) - set(sorted_files)))
        check(all(same_bytes(os.path.join(served, r), l) for r, l in folder_files.items()),
              "the folder's files are byte-identical to their sources")
        screenshot(display, "drop-03-done")
        rc = end_by_signal(program, "after the drops")
        check(rc == 0, "SIGTERM ends the program through its shut-down (%s)" % rc)
    except Failure:
        screenshot(display, "drop-failure")
        raise
    return 0


if __name__ == "__main__":
    sys.exit(run_as_root(run))
