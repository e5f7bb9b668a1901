"""Runs the simulated device's web server on loopback for one test.

argv: nas-sim folder, record file, firmware, revision. Prints the port, then
serves until standard input closes. Every request is appended to the record
file as one JSON line.
"""
import json
import sys
import threading

sys.path.insert(0, sys.argv[1])
from nassim.web import DeviceWebServer  # noqa: E402


class Device:
    mac = "00:11:22:33:44:55"

    def __init__(self, firmware, revision):
        self.p = {"firmware": firmware, "revision": revision, "host_name": "sim", "model": "SIM",
                  "users": [{"name": "alice", "password": "p&w=1 +%", "admin": True}]}


class Recorder:
    def __init__(self, path):
        self.fh = open(path, "a", encoding="utf-8")

    def write(self, entry):
        self.fh.write(json.dumps(entry) + "\n")
        self.fh.flush()


srv = DeviceWebServer(Device(sys.argv[3], sys.argv[4]), "127.0.0.1", 0, recorder=Recorder(sys.argv[2]))
srv.timeout = None
print(srv.server_address[1], flush=True)
threading.Thread(target=srv.serve_forever, daemon=True).start()
sys.stdin.read()
srv.shutdown()
