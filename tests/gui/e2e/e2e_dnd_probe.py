#!/usr/bin/env python3
"""The tests' drag source and drop target (dnd_probe) through a real XDND drag.

On a virtual display with openbox, files and a folder with awkward names
(a space, non-ASCII, "%" and "#", which the file list carries escaped) are
dragged with the real pointer from the source onto the target window: the
target gets every path as it is on disk, in order, and the source learns that
they were copied. A drag released beside the target delivers nothing.

    e2e_dnd_probe.py <dnd_probe> <lan.py> <screenshot-dir>
"""
import os
import sys
import tempfile

from harness import Failure, Probe, arguments, check, run_checked, screenshot, start_desktop, stop, wait_for


def run(cleanup):
    probe = arguments().program
    work = cleanup.enter_context(tempfile.TemporaryDirectory(prefix="bramble-dnd-"))
    paths = []
    for name in ("plain.txt", "with space \u00f6.jpg", "100% #1.txt"):
        paths.append(os.path.join(work, name))
        with open(paths[-1], "w", encoding="utf-8") as fh:
            fh.write(name)
    folder = os.path.join(work, "Trip dir")
    os.makedirs(os.path.join(folder, "day1"))
    paths.append(folder)

    procs = []
    xvfb, display = start_desktop(procs)
    cleanup.callback(stop, xvfb)
    for p in procs:
        cleanup.callback(stop, p)
    target = Probe(probe, "target", [], display, (600, 300))
    cleanup.callback(target.stop)
    source = Probe(probe, "source", paths, display, (50, 50))
    cleanup.callback(source.stop)
    try:
        verdict = source.verdict(source.drag_to(target.centre()))
        check(verdict == "copy", "the source learns that the target took a copy (%s)" % verdict)
        wait_for(lambda: "drop end" in target.lines, 10, "the target to report the drop")
        dropped = [l[len("dropped: "):] for l in target.lines if l.startswith("dropped: ")]
        check(dropped == paths, "the target receives every path as on disk, in order (%s)" % dropped)

        # Released on the bare desktop: nobody takes the files.
        before = len(target.lines)
        verdict = source.verdict(source.drag_to((400, 700)))
        check(verdict in ("none", "cancel"), "a drop beside the target is not taken (%s)" % verdict)
        check(len(target.lines) == before, "the target receives nothing from it")
    except Failure:
        screenshot(display, "dnd-probe-failure")
        raise
    return 0


if __name__ == "__main__":
    sys.exit(run_checked(run))
