"""Device profiles: what each simulated device is and how it misbehaves."""
import copy
import ipaddress
import json

# Every field a device profile may set, with its default.
DEFAULTS = {
    "mac": None,                 # port 1 MAC, "02:42:c0:00:02:0a"
    "mac2": "00:00:00:00:00:00",
    "nas_id": None,              # device id; defaults to the port 1 MAC
    "version": 2,                # header version of the answers (1 or 2)
    "model": "RVM170",
    "firmware": "2.1.0",
    "status": 1,                 # DeviceStatus byte
    "host_name": None,           # defaults to "nas-<n>"
    "ip": None, "mask": "255.255.255.0", "gateway": "0.0.0.0", "dhcp": False,
    "ip2": "0.0.0.0", "mask2": "0.0.0.0", "gateway2": "0.0.0.0", "dhcp2": False,
    "iface": "eth0", "iface2": None,  # where the port addresses live
    "auto_dns": False, "dns1": "0.0.0.0", "dns2": "0.0.0.0",
    "device_num": 1, "dual_port_mode": 0, "web_gui_port": "80",
    "url": "", "error": "",
    "customer": "",
    "hd_amount": 2, "total_vol_size": "1953514584", "total_used_size": "104857600",
    "disk1_size": "976762292", "disk2_size": "976762292", "raid_type": "RAID1",
    "revision": "1", "wireless": False, "time_zone": "", "ftp_port": 21, "ftp_pasv_address": None, "ftp_rate": 0,
    "ftp_data_timeout": 300, "bay_num": 2,
    "pkg_installed": [], "hdd_exist": True, "init_hdd": False,
    "pppoe_enable": False, "pppoe_user": "", "pppoe_password": "",
    "pppoe_ip": "0.0.0.0", "pppoe_mask": "0.0.0.0", "pppoe_dns": "0.0.0.0",
    "users": [{"name": "admin", "password": "admin", "admin": True,
               "shares": ["public,rw", "music,rw", "photo,rw", "video,rw"]}],
    "key_bits": 1024,
    "answer_style": "decoder",   # "decoder": the keys the program reads; "builder": the device writer's order
    "web": "listen",             # "listen", "refuse" (nothing listens), "drop" (SYNs vanish),
                                 # "close" (each connection is accepted and closed at once) or
                                 # "stall" (a login gets its status line and cookie, then silence)
    "web_port": 80,
    "web_hold": 8.0,             # seconds a "stall" keeps the login's connection open at most
    "net_tag": "WizardNetworkSetting",  # ERROR text of the network-settings answer
    "wizard_result": 0,
    "progress_steps": [[1, 10], [2, 25], [3, 40], [4, 55], [5, 70], [6, 85], [7, 95]],
    "progress_interval": 0.1,
    "reply": "unicast",          # "unicast" to the request's source, or "broadcast"
    "apply_address": True,       # move the device's address when new settings change it
    "forge_mac": None,           # a forger: answers every request for this MAC as that device
                                 # (and device id), from its own address with its own key
    "faults": [],
}

KNOWN_FAULT_KEYS = {"on", "silent", "hold", "delay", "truncate", "malformed", "source", "as_id",
                    "as_mac", "header_mac", "repeat", "status", "error_code", "version",
                    "count", "skip", "drop_after", "drop_reply", "drop_unread", "ftp_reply", "final_reply", "end_early", "keep", "disk_full_after",
                    "timeout_reply",
                    "hold_after", "ports", "without", "with_folder", "long_form", "dos_form"}


class ProfileError(Exception):
    pass


# Fault keys that hold names: one name may be given as a string, which is read
# as a list of that one name.
NAME_LIST_FAULT_KEYS = ("on", "ports")


def _check_fault(fault):
    """Refuses a fault that is not one; makes each name list a list."""
    if not isinstance(fault, dict):
        raise ProfileError("a fault must be an object: %r" % (fault,))
    unknown = set(fault) - KNOWN_FAULT_KEYS
    if unknown:
        raise ProfileError("unknown fault keys: %s" % ", ".join(sorted(unknown)))
    for key in NAME_LIST_FAULT_KEYS:
        if key not in fault:
            continue
        names = fault[key]
        if isinstance(names, str):
            fault[key] = [names]
        elif not isinstance(names, list) or not all(isinstance(n, str) for n in names):
            raise ProfileError('a fault\'s "%s" must be a name or a list of names: %s' % (key, json.dumps(names)))


def auto_address(index, base_ip, second_base):
    """The index-th address from base_ip up to .254 of its /24, then from second_base."""
    first = ipaddress.IPv4Address(base_ip)
    room = 254 - int(first) % 256 + 1
    if index < room or not second_base:
        return str(first + index), False
    return str(ipaddress.IPv4Address(second_base) + (index - room)), True


def make_device(index, fields, base_ip, second_base=None, second_iface="eth1"):
    dev = copy.deepcopy(DEFAULTS)
    unknown = set(fields) - set(DEFAULTS)
    if unknown:
        raise ProfileError("unknown device keys: %s" % ", ".join(sorted(unknown)))
    dev.update(copy.deepcopy(fields))
    if dev["ip"] is None:
        dev["ip"], second = auto_address(index, base_ip, second_base)
        if second and "iface" not in fields:
            dev["iface"] = second_iface
    if dev["mac"] is None:
        dev["mac"] = "02:42:%02x:%02x:%02x:%02x" % tuple(ipaddress.IPv4Address(dev["ip"]).packed)
    if dev["nas_id"] is None:
        dev["nas_id"] = dev["mac"]
    if dev["host_name"] is None:
        dev["host_name"] = "nas-%d" % (index + 1)
    if not dev["url"]:
        dev["url"] = "http://%s" % dev["ip"]
    for f in dev["faults"]:
        _check_fault(f)
    for key in ("ip", "mask", "gateway", "ip2", "mask2", "gateway2", "dns1", "dns2"):
        ipaddress.IPv4Address(dev[key])
    if dev["web"] not in ("listen", "refuse", "drop", "close", "stall"):
        raise ProfileError("web must be listen, refuse, drop, close or stall")
    if dev["reply"] not in ("unicast", "broadcast"):
        raise ProfileError("reply must be unicast or broadcast")
    return dev


def load(profile_path, count, overrides, base_ip, common_faults, web_off_every,
         second_base=None, second_iface="eth1"):
    """Builds the device list from a profile file and/or command-line options."""
    defaults = {}
    listed = []
    if profile_path:
        with open(profile_path, encoding="utf-8") as fh:
            data = json.load(fh)
        if isinstance(data, list):
            listed = data
        else:
            defaults = data.get("defaults", {})
            listed = data.get("devices", [])
            count = count or data.get("count", 0)
    n = max(count or 0, len(listed), 1 if not listed and not count else 0)
    devices = []
    for i in range(n):
        fields = dict(defaults)
        fields.update(overrides)
        if i < len(listed):
            fields.update(listed[i])
        faults = list(fields.get("faults", [])) + list(common_faults)
        fields["faults"] = faults
        if web_off_every and (i % web_off_every) == web_off_every - 1 and "web" not in (
                listed[i] if i < len(listed) else {}):
            fields["web"] = "refuse"
        devices.append(make_device(i, fields, base_ip, second_base, second_iface))
    seen = set()
    for d in devices:
        if d["nas_id"] in seen and d["version"] != 1:
            raise ProfileError("two devices share the device id %s" % d["nas_id"])
        seen.add(d["nas_id"])
    return devices


def parse_fault_option(text):
    """"on=login,delay=0.5" -> {"on": ["login"], "delay": 0.5}."""
    fault = {}
    for part in text.split(","):
        if not part:
            continue
        key, eq, value = part.partition("=")
        key = key.strip()
        if not eq:
            fault[key] = True
            continue
        if key in ("on", "ports"):
            fault[key] = value.split("+")
        elif key in ("delay",):
            fault[key] = float(value)
        elif key in ("truncate", "repeat", "status", "error_code", "version", "count", "skip", "drop_after",
                     "end_early", "keep", "hold_after"):
            fault[key] = int(value, 0)
        else:
            fault[key] = value
    _check_fault(fault)
    return fault
