"""Per-device RSA key pairs and password decryption through the openssl tool.

Keys are made with `openssl genpkey` and kept in a cache folder (one PEM file
per device MAC), so restarting many devices does not generate keys again.
"""
import base64
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor

OPENSSL = os.environ.get("NAS_SIM_OPENSSL", "openssl")
TIMEOUT = 60


def default_key_dir():
    """NAS_SIM_KEY_DIR when set, else the user's cache folder
    ($XDG_CACHE_HOME, or ~/.cache), so that nothing is left in a shared /tmp."""
    given = os.environ.get("NAS_SIM_KEY_DIR")
    if given:
        return given
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(cache, "nas-sim", "keys")


class DeviceKey:
    def __init__(self, pem_path, public_b64):
        self.pem_path = pem_path
        self.public_b64 = public_b64   # Base64 of the DER RSAPublicKey (PKCS#1)

    def decrypt(self, value_b64):
        """Base64 OAEP (SHA-1) ciphertext -> (plaintext bytes or None, error text)."""
        try:
            cipher = base64.b64decode(value_b64.encode("ascii"), validate=True)
        except (ValueError, UnicodeEncodeError):
            return None, "not base64"
        if not cipher:
            return None, "empty"
        try:
            res = subprocess.run(
                [OPENSSL, "pkeyutl", "-decrypt", "-inkey", self.pem_path,
                 "-pkeyopt", "rsa_padding_mode:oaep",
                 "-pkeyopt", "rsa_oaep_md:sha1", "-pkeyopt", "rsa_mgf1_md:sha1"],
                input=cipher, capture_output=True, timeout=TIMEOUT, check=False)
        except (OSError, subprocess.TimeoutExpired) as exc:
            return None, "openssl: %s" % exc
        if res.returncode != 0:
            return None, "decryption failed"
        return res.stdout, None


def _make_key(path, bits):
    """Makes the key file at path unless another process made it first: devices
    started at once each make one, and the first one made is the one all of them
    keep (a device decrypts with the file, so it must never change under it)."""
    tmp = "%s.%d.tmp" % (path, os.getpid())
    try:
        subprocess.run([OPENSSL, "genpkey", "-algorithm", "RSA", "-pkeyopt",
                        "rsa_keygen_bits:%d" % bits, "-out", tmp],
                       check=True, capture_output=True, timeout=TIMEOUT)
        os.chmod(tmp, 0o600)
        try:
            os.link(tmp, path)
        except FileExistsError:
            pass
    finally:
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass


def _public_der(path):
    res = subprocess.run([OPENSSL, "rsa", "-in", path, "-RSAPublicKey_out", "-outform", "DER"],
                         check=True, capture_output=True, timeout=TIMEOUT)
    return base64.b64encode(res.stdout).decode("ascii")


def load_keys(requests, key_dir, jobs=4):
    """requests: list of (name, bits). Returns {name: DeviceKey}."""
    os.makedirs(key_dir, mode=0o700, exist_ok=True)

    def one(req):
        name, bits = req
        path = os.path.join(key_dir, "%s-%d.pem" % (name.replace(":", ""), bits))
        if not os.path.exists(path):
            _make_key(path, bits)
        return name, DeviceKey(path, _public_der(path))

    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        return dict(pool.map(one, requests))
