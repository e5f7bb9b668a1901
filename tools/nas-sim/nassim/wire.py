"""Datagram layout of the device protocol, as a device reads and writes it.

Written from the protocol tables on its own; nothing here is shared with the
program's encoders, so a mistake on either side shows up as a failing test.
"""
import socket
import struct

MAGIC = 0x0042
HEADER_SIZE = 12
PACKET_SIZE = 4312
UDP_PORT = 50127

# Request codes a device receives, and the answer codes it sends.
DISCOVER = 0x01
DISCOVER_RESP = 0x02
SETTINGS = 0x03
SETTINGS_RESP = 0x04
NETWORK = 0x05
NETWORK_RESP = 0x06
INIT = 0x07
INIT_RESP = 0x08
PROGRESS = 0x09
LOGIN = 0x41
LOGIN_RESP = 0x42
WIZARD = 0x49
WIZARD_RESP = 0x4A
GET_CONFIG = 0x91

REQUEST_NAMES = {
    DISCOVER: "discover", SETTINGS: "settings", NETWORK: "network", INIT: "init",
    LOGIN: "login", WIZARD: "wizard", GET_CONFIG: "get_config",
}

TWO_PORT_MODELS = ("RVM-8601", "QD-HUB4")


# ---- field encodings -------------------------------------------------------

def mac_bytes(text):
    parts = text.split(":")
    if len(parts) != 6:
        raise ValueError("bad MAC text: %r" % text)
    return bytes(int(p, 16) for p in parts)


def mac_text(raw):
    return ":".join("%02x" % b for b in raw)


def addr_bytes(text):
    return socket.inet_aton(text or "0.0.0.0")


def addr_text(raw):
    return socket.inet_ntoa(raw)


def addr_number(text):
    """a.b.c.d as the decimal of a + b*2^8 + c*2^16 + d*2^24."""
    return str(struct.unpack("<I", addr_bytes(text))[0])


def addr_from_number(value):
    try:
        n = int(value.strip() or "0") & 0xFFFFFFFF
    except ValueError:
        n = 0
    return addr_text(struct.pack("<I", n))


def addr_big_endian(text):
    """a.b.c.d as the decimal of a*2^24 + b*2^16 + c*2^8 + d."""
    return str(struct.unpack(">I", addr_bytes(text))[0])


def split_mac(text):
    b = mac_bytes(text)
    hi = (b[0] << 16) | (b[1] << 8) | b[2]
    lo = (b[3] << 16) | (b[4] << 8) | b[5]
    return "%d@%d" % (hi, lo)


def mac_from_split(value):
    hi, _, lo = value.partition("@")

    def three(t):
        try:
            n = int(t.strip() or "0") & 0xFFFFFF
        except ValueError:
            n = 0
        return [n >> 16, (n >> 8) & 0xFF, n & 0xFF]
    return mac_text(bytes(three(hi) + three(lo)))


def flag(value):
    return "1" if value else "0"


def list_text(items):
    return "".join("%s;" % i for i in items)


def name_field(text):
    raw = text.encode("utf-8")
    if len(raw) >= 16:
        return raw[:16]
    return raw + b"\0" * (16 - len(raw))


def name_from_field(raw):
    return raw.split(b"\0", 1)[0].decode("utf-8", "replace")


def text_part(items):
    """items: list of (key, value) or None for an empty item (a lone TAB)."""
    out = []
    for item in items:
        out.append("" if item is None else "%s:%s" % item)
    return "\t".join(out).encode("utf-8")


def parse_text(raw):
    """Key-value items in order; empty items are skipped, a zero byte ends the text."""
    raw = raw.split(b"\0", 1)[0]
    items = []
    for chunk in raw.split(b"\t"):
        if not chunk:
            continue
        text = chunk.decode("utf-8", "replace")
        if ":" in text:
            key, value = text.split(":", 1)
        else:
            key, value = text, text
        items.append([key, value])
    return items


def wizard_groups(items):
    """The groups of a wizard apply as the device reads them from its text items:
    the volume to set up (only with a device node), the time settings, the users
    to add and the new admin password, which this request carries as plain text.
    A group the request leaves out is None."""
    keys = {k: v for k, v in items}
    volume = None
    if keys.get("DEVNODE"):
        volume = {name.lower(): keys.get(name) for name in
                  ("DEVNODE", "DISK", "INTERFACE", "FSTYPE", "RAIDTYPE")}
    time_group = {name.lower(): keys.get(name) for name in ("TZCITY", "TZDATA", "CURDATE", "CURTIME")}
    users = None
    if "AddedUsers" in keys:
        users = [u for u in keys["AddedUsers"].split(";") if u]
    return {"volume": volume, "time": time_group, "added_users": users,
            "admin_password": keys.get("ADMIN_PW")}


# ---- header ------------------------------------------------------------------

def header(version, code, mac, length):
    return struct.pack(">HBB6sH", MAGIC, version, code, mac, length)


def packet(version, code, mac, body):
    return header(version, code, mac, HEADER_SIZE + len(body)) + body


class Request:
    """A received request, checked against the bytes that actually arrived."""

    # Fixed binary part per request code: list of (name, size, kind).
    BINARY = {
        DISCOVER: [("host_ip", 4, "addr"), ("host_mask", 4, "addr")],
        GET_CONFIG: [("device_mac", 6, "mac")],
        LOGIN: [("device_mac", 6, "mac")],
        NETWORK: [("device_mac", 6, "mac"), ("dhcp", 1, "byte"), ("host_name", 16, "name"),
                  ("ip", 4, "addr"), ("mask", 4, "addr"), ("gateway", 4, "addr"),
                  ("auto_dns", 1, "byte"), ("dns1", 4, "addr"), ("dns2", 4, "addr")],
        SETTINGS: [("device_mac", 6, "mac"), ("current_ip", 4, "addr"), ("dhcp", 1, "byte"),
                   ("host_name", 16, "name"), ("ip", 4, "addr"), ("mask", 4, "addr"),
                   ("gateway", 4, "addr"), ("auto_dns", 1, "byte"), ("dns1", 4, "addr"),
                   ("dns2", 4, "addr")],
        WIZARD: [("device_mac", 6, "mac"), ("dhcp", 1, "byte"), ("host_name", 16, "name"),
                 ("ip", 4, "addr"), ("mask", 4, "addr"), ("gateway", 4, "addr"),
                 ("auto_dns", 1, "byte"), ("dns1", 4, "addr"), ("dns2", 4, "addr")],
        INIT: [("device_mac", 6, "mac"), ("init_hdd", 1, "byte")],
    }
    HAS_TEXT = (LOGIN, NETWORK, SETTINGS, WIZARD, INIT)

    def __init__(self, data):
        self.data = bytes(data)
        self.error = None
        self.magic = self.version = self.code = self.length = None
        self.mac = None
        self.fields = {}
        self.items = []
        self._decode()

    def _decode(self):
        d = self.data
        if len(d) < HEADER_SIZE:
            self.error = "shorter than a header"
            return
        self.magic, self.version, self.code, mac, self.length = struct.unpack(">HBB6sH", d[:12])
        self.mac = mac
        if self.magic != MAGIC:
            self.error = "bad magic"
            return
        if self.length < HEADER_SIZE:
            self.error = "length below header size"
            return
        if self.length != len(d):
            self.error = "header length %d, received %d" % (self.length, len(d))
            return
        layout = self.BINARY.get(self.code)
        if layout is None:
            return
        need = HEADER_SIZE + sum(size for _, size, _ in layout)
        if len(d) < need:
            self.error = "shorter than its binary part"
            return
        pos = HEADER_SIZE
        for name, size, kind in layout:
            raw = d[pos:pos + size]
            pos += size
            if kind == "addr":
                self.fields[name] = addr_text(raw)
            elif kind == "mac":
                self.fields[name] = mac_text(raw)
            elif kind == "name":
                self.fields[name] = name_from_field(raw)
            else:
                self.fields[name] = raw[0]
        if self.code in self.HAS_TEXT:
            self.items = parse_text(d[pos:])

    @property
    def ok(self):
        return self.error is None

    def keys(self):
        """Last occurrence of each key wins."""
        return {k: v for k, v in self.items}

    def describe(self):
        out = {
            "hex": self.data.hex(),
            "received": len(self.data),
        }
        if self.code is not None:
            out.update({"code": self.code, "version": self.version, "length": self.length,
                        "header_mac": mac_text(self.mac),
                        "name": REQUEST_NAMES.get(self.code, "unknown")})
        if self.error:
            out["error"] = self.error
        out["fields"] = self.fields
        out["items"] = self.items
        if self.code == WIZARD and self.ok:
            out["wizard"] = wizard_groups(self.items)
        return out
