"""Drag and drop between windows of a virtual display, as a hand makes it.

dnd_probe (tests/gui/e2e/dnd_probe.cpp) is the drag source, or a drop target
that prints what it receives; xdotool moves the real pointer, so the windows
speak XDND through GTK exactly as with a file manager.
"""
import os
import subprocess
import threading
import time

from e2e_startup import Failure, wait_for, xdo


class Probe:
    """A running dnd_probe and the lines it has printed so far."""

    def __init__(self, probe, mode, paths, display, title_pos):
        # No accessibility bridge: looking for its bus costs seconds at every start.
        env = dict(os.environ, DISPLAY=display, NO_AT_BRIDGE="1")
        env.pop("XAUTHORITY", None)
        self.proc = subprocess.Popen([probe, mode] + list(paths), env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, text=True)
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()
        wait_for(lambda: "ready" in self.lines, 15, "dnd_probe %s to show its window" % mode)
        title = "^dnd %s$" % mode
        self.wid = wait_for(lambda: xdo(display, "search", "--onlyvisible", "--name", title).split()[:1], 15,
                            "the dnd %s window" % mode)[0]
        xdo(display, "windowmove", "--sync", self.wid, str(title_pos[0]), str(title_pos[1]))
        self.display = display

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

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
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def window_centre(display, wid):
    """The middle of a window, in screen coordinates."""
    geometry = dict(line.split("=", 1) for line in
                    xdo(display, "getwindowgeometry", "--shell", wid).splitlines() if "=" in line)
    return (int(geometry["X"]) + int(geometry["WIDTH"]) // 2, int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2)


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
