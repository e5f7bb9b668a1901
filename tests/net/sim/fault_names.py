"""What a device profile's fault applies to ("on") as the simulated device
reads it, over a real socket on loopback: one name given as a string is that
name (a greeting fault greets with its reply), as a list of names is; anything
else is refused at start with a message naming the fault's "on", never dropped
in silence.

    fault_names.py <nas-sim>   (run with an interpreter that has pyftpdlib)
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

BUSY = "421 Too many connections (8) from this IP"
# A bound that a loaded machine meets: a start makes the device's keys once.
START_S = 120


def profile(on):
    return {"devices": [{"ip": "127.0.0.1", "ftp_port": 0,
                         "faults": [{"on": on, "ftp_reply": BUSY, "count": 1}]}]}


def run(sim, on, folder):
    """(greeting or None, exit code or None, the sim's messages) of a device
    started with a fault on `on`."""
    path = os.path.join(folder, "profile.json")
    ready = os.path.join(folder, "ready.json")
    with open(path, "w", encoding="utf-8") as fh:
        json.dump(profile(on), fh)
    log = open(os.path.join(folder, "sim.log"), "w+", encoding="utf-8")
    proc = subprocess.Popen([sys.executable, sim, "--profile", path, "--port", "0", "--no-web",
                             "--ftp-root", os.path.join(folder, "root"), "--ready-file", ready],
                            stdout=log, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + START_S
        while not os.path.exists(ready) and proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if proc.poll() is not None or not os.path.exists(ready):
            proc.wait(timeout=START_S)
            log.seek(0)
            return None, proc.returncode, log.read()
        with open(ready, encoding="utf-8") as fh:
            port = json.load(fh)["devices"][0]["ftp_port"]
        with socket.create_connection(("127.0.0.1", port), timeout=START_S) as s:
            greeting = s.makefile("r", encoding="utf-8", newline="\r\n").readline().rstrip("\r\n")
        return greeting, None, ""
    finally:
        if proc.poll() is None:
            proc.terminate()
            proc.wait(timeout=START_S)
        log.close()
        if os.path.exists(ready):
            os.unlink(ready)


def main(args):
    sim = args[0]
    faults = []
    cases = [
        # (on, the greeting expected, or None: refused at start)
        ("greeting", BUSY),
        (["greeting"], BUSY),
        (["user", "greeting"], BUSY),
        ("user", "220"),
        (5, None),
        (["greeting", 5], None),
        ({"greeting": True}, None),
    ]
    for on, expected in cases:
        with tempfile.TemporaryDirectory() as folder:
            greeting, code, messages = run(sim, on, folder)
        said = "on=%s: " % json.dumps(on)
        if expected is None:
            if code is None:
                faults.append(said + "started, greeting %r; expected a refused profile" % greeting)
            elif code != 2 or "bad profile" not in messages or '"on"' not in messages:
                faults.append(said + "ended %s saying %r; expected 2 and a bad profile naming \"on\"" %
                              (code, messages.strip()))
        elif greeting is None:
            faults.append(said + "did not start (%s): %s" % (code, messages.strip()))
        elif not greeting.startswith(expected):
            faults.append(said + "greeted %r; expected %r" % (greeting, expected))
    for fault in faults:
        print(fault)
    print("%d of %d cases as expected" % (len(cases) - len(faults), len(cases)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
