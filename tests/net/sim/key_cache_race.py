"""Simulated devices of one MAC started at the same moment on a machine that
has no key for it yet (a fresh clone's test run starts many at once) must all
announce the key they decrypt with: the key file each makes is the one kept."""
import multiprocessing
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "nas-sim"))
from nassim import crypto  # noqa: E402

MAC = "02:42:c0:00:02:0a"
BITS = 1024
STARTS = 8


def start(key_dir, barrier, out):
    barrier.wait()
    key = crypto.load_keys([(MAC, BITS)], key_dir)[MAC]
    out.put((key.pem_path, key.public_b64))


def main():
    with tempfile.TemporaryDirectory() as key_dir:
        barrier = multiprocessing.Barrier(STARTS)
        out = multiprocessing.Queue()
        starts = [multiprocessing.Process(target=start, args=(key_dir, barrier, out)) for _ in range(STARTS)]
        for p in starts:
            p.start()
        announced = [out.get(timeout=120) for _ in starts]
        for p in starts:
            p.join()
        # Every device decrypts with the file under its path: what that file holds
        # now is the key each of them must have announced.
        kept = {path: crypto._public_der(path) for path, _ in announced}
        wrong = sum(1 for path, public in announced if public != kept[path])
        left = [n for n in os.listdir(key_dir) if n.endswith(".tmp")]
        print("%d devices started at once: %d announce a key other than the one they decrypt with; "
              "%d files left half-made" % (STARTS, wrong, len(left)))
        return 1 if wrong or left or any(p.exitcode for p in starts) else 0


if __name__ == "__main__":
    sys.exit(main())
