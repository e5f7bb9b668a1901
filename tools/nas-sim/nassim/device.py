"""One simulated device: its state, and its answer to each request."""
import struct

from . import wire as w


class Answer:
    """One datagram to send: the kind of answer, the code and the body (without header)."""

    def __init__(self, kind, code, body, after=0.0):
        self.kind = kind
        self.code = code
        self.body = body
        self.after = after  # seconds after the request (progress series)


class Device:
    def __init__(self, index, profile, key):
        self.index = index
        self.p = profile
        self.key = key
        self.pending_address_change = None

    # ---- identity ----
    @property
    def mac(self):
        return self.p["mac"]

    def owns_mac(self, text):
        text = text.lower()
        return text == self.p["mac"].lower() or (
            self.p["mac2"] != "00:00:00:00:00:00" and text == self.p["mac2"].lower())

    def answers_as(self, text):
        """The device answers requests for this MAC: its own, or the one it forges."""
        return self.owns_mac(text) or text.lower() == (self.p["forge_mac"] or "").lower()

    def addresses(self):
        out = [self.p["ip"]]
        if self.p["ip2"] != "0.0.0.0":
            out.append(self.p["ip2"])
        return out

    def admin_password(self):
        for u in self.p["users"]:
            if u.get("admin"):
                return u.get("password", "")
        return None

    # ---- binary parts ----
    def _discover_binary(self):
        p = self.p
        return (w.mac_bytes(p["mac"]) + bytes([p["status"] & 0xFF, 1 if p["dhcp"] else 0])
                + w.name_field(p["host_name"]) + w.addr_bytes(p["ip"]) + w.addr_bytes(p["mask"])
                + w.addr_bytes(p["gateway"]) + bytes([1 if p["auto_dns"] else 0])
                + w.addr_bytes(p["dns1"]) + w.addr_bytes(p["dns2"]))

    def _settings_binary(self, status=None):
        p = self.p
        st = p["status"] if status is None else status
        return (w.mac_bytes(p["mac"]) + bytes([st & 0xFF, 1 if p["dhcp"] else 0])
                + w.name_field(p["host_name"]) + w.addr_bytes(p["ip"]) + w.addr_bytes(p["mask"])
                + w.addr_bytes(p["gateway"]) + w.addr_bytes(p["dns1"]) + w.addr_bytes(p["dns2"]))

    def _port2_items(self, big_endian=False):
        p = self.p
        enc = w.addr_big_endian if big_endian else w.addr_number
        return [("IP_2", enc(p["ip2"])), ("MAC_2", w.split_mac(p["mac2"])),
                ("DHCP_2", w.flag(p["dhcp2"])), ("Mask_2", enc(p["mask2"])),
                ("Gateway_2", enc(p["gateway2"]))]

    def _pppoe_items(self):
        p = self.p
        return [("PPPoE_Enable", w.flag(p["pppoe_enable"])), ("PPPoE_IP", w.addr_number(p["pppoe_ip"])),
                ("PPPoE_MASK", w.addr_number(p["pppoe_mask"])),
                ("PPPoE_DNS", w.addr_number(p["pppoe_dns"])),
                ("PPPoE_UserID", p["pppoe_user"]), ("PPPoE_PassWd", p["pppoe_password"])]

    # ---- answers ----
    def discover_answer(self):
        if self.p["forge_mac"]:
            # Another device's MAC and id, with everything else its own.
            return Device(self.index, dict(self.p, mac=self.p["forge_mac"], nas_id=self.p["forge_mac"],
                                           forge_mac=None), self.key).discover_answer()
        p = self.p
        if p["answer_style"] == "builder":
            items = [("DEV_ID", p["firmware"]), ("MOD_ID", p["model"]), ("URL", p["url"]),
                     ("ERROR", p["error"])]
            if p["model"] in w.TWO_PORT_MODELS:
                items.append(None)
                items += self._port2_items(big_endian=True)
                items += [("DeviceNum", str(p["device_num"])), ("WebGUIPort", p["web_gui_port"]),
                          ("DualPortMode", str(p["dual_port_mode"])),
                          ("NAS_ID", w.split_mac(p["nas_id"]))]
            elif p["model"] in ("RVM-480", "RVM-480 PLUS", "RVM170"):
                items += self._pppoe_items()
            if p["model"] == "RVM170":
                items.append(("HDD_Exist", w.flag(p["hdd_exist"])))
            items += [("DiskNum", str(p["hd_amount"])), ("TotalSize", p["total_vol_size"]),
                      ("TotalAvailSize", p["total_used_size"]), ("KEY", self.key.public_b64)]
        else:
            items = [("DEV_ID", p["firmware"]), ("MOD_ID", p["model"]), ("URL", p["url"]),
                     ("ERROR", p["error"]), ("KEY", self.key.public_b64)]
            items += self._port2_items()
            items += [("DeviceNum", str(p["device_num"])), ("WebGUIPort", p["web_gui_port"]),
                      ("DualPortMode", str(p["dual_port_mode"])),
                      ("NAS_ID", w.split_mac(p["nas_id"]))]
            items += self._pppoe_items()
            items += [("HDD_Exist", w.flag(p["hdd_exist"])), ("hdAmount", str(p["hd_amount"])),
                      ("totalVolSize", p["total_vol_size"]),
                      ("totalUsedSize", p["total_used_size"]), ("ftpPort", str(p["ftp_port"])),
                      ("disk1Size", p["disk1_size"]), ("disk2Size", p["disk2_size"]),
                      ("raidType", p["raid_type"]), ("revision", p["revision"]),
                      ("isWireless", "Y" if p["wireless"] else "N"), ("PACKET_VER", "2"),
                      ("TimeZone", p["time_zone"])]
            if p["pkg_installed"]:
                items.append(("pkgInstalled", w.list_text(p["pkg_installed"])))
            items += [("customer", p["customer"]), ("bayNum", str(p["bay_num"]))]
        return Answer("discover", w.DISCOVER_RESP, self._discover_binary() + w.text_part(items))

    def login_answer(self, req):
        keys = req.keys()
        name = keys.get("USERNAME", "")
        password = keys.get("PASSWORD", "")
        user = next((u for u in self.p["users"] if u.get("name") == name), None)
        if user is None:
            code, text, shares, admin = 1, "No such user", [], False
        elif user.get("password", "") != password:
            code, text, shares, admin = 2, "Wrong password", [], False
        else:
            code, text, shares, admin = 0, "", user.get("shares", []), bool(user.get("admin"))
        items = [("ERRCODE", str(code)), ("ERRSTR", text), ("SHARELIST", w.list_text(shares)),
                 ("ISADMIN", "Yes" if admin else "No")]
        return Answer("login", w.LOGIN_RESP, w.text_part(items))

    def _decrypt(self, value, notes, key):
        plain, err = self.key.decrypt(value)
        if plain is None:
            notes.setdefault("decrypt_errors", {})[key] = err
            return None
        # The program sends the password's bytes and one terminating zero byte.
        if plain.endswith(b"\0"):
            plain = plain[:-1]
        else:
            notes.setdefault("decrypt_errors", {})[key] = "no terminating zero byte"
        text = plain.decode("utf-8", "replace")
        notes.setdefault("decrypted", {})[key] = text
        return text

    def _apply_port1(self, f):
        p = self.p
        old = p["ip"]
        p["dhcp"] = bool(f["dhcp"])
        p["host_name"] = f["host_name"]
        # With DHCP the address (and with auto DNS the DNS servers) come from the
        # network's server: there is none here, so the device keeps what it has.
        if not p["dhcp"]:
            p["ip"], p["mask"], p["gateway"] = f["ip"], f["mask"], f["gateway"]
        p["auto_dns"] = bool(f["auto_dns"])
        if not p["auto_dns"]:
            p["dns1"], p["dns2"] = f["dns1"], f["dns2"]
        if p["ip"] != old and p["ip"] != "0.0.0.0":
            self.pending_address_change = (old, p["ip"], p["mask"], p["iface"])
            p["url"] = "http://%s" % p["ip"]

    def network_answer(self, req, notes):
        p = self.p
        keys = req.keys()
        status = None
        if "PPPoE_Enable" in keys:
            pw = self._decrypt(keys.get("PPPoE_PW", ""), notes, "PPPoE_PW")
            if pw is None:
                status = 2
            else:
                p["pppoe_enable"] = keys["PPPoE_Enable"].strip() not in ("", "0")
                p["pppoe_user"] = keys.get("PPPoE_ID", "")
                p["pppoe_password"] = pw
        if status is None:
            self._apply_port1(req.fields)
            if p["status"] == 5:
                p["status"] = 6
            status = p["status"]
        items = [("DEV_ID", p["firmware"]), ("MOD_ID", p["model"]), ("URL", p["url"]),
                 ("ERROR", p["net_tag"]), ("InitHDD", w.flag(p["init_hdd"])),
                 ("DDNS", w.flag(p["auto_dns"]))]
        return Answer("network", w.NETWORK_RESP, self._settings_binary(status) + w.text_part(items))

    def settings_answer(self, req, notes):
        p = self.p
        keys = req.keys()
        status, error = None, p["error"]
        admin_pw = self._decrypt(keys.get("PASS", ""), notes, "PASS")
        if admin_pw is None:
            status, error = 2, "Cannot decrypt the password"
        elif admin_pw != self.admin_password():
            status, error = 2, "Wrong admin password"
        pppoe_pw = None
        if p["model"] not in w.TWO_PORT_MODELS and status is None:
            pppoe_pw = self._decrypt(keys.get("PPPoE_PW", ""), notes, "PPPoE_PW")
            if pppoe_pw is None:
                status, error = 2, "Cannot decrypt the password"
        if status is None:
            self._apply_port1(req.fields)
            if "IP_2" in keys:
                p["ip2"] = w.addr_from_number(keys["IP_2"])
                p["mask2"] = w.addr_from_number(keys.get("Mask_2", "0"))
                p["gateway2"] = w.addr_from_number(keys.get("Gateway_2", "0"))
                p["dhcp2"] = keys.get("DHCP_2", "0").strip() not in ("", "0")
            if p["model"] not in w.TWO_PORT_MODELS:
                p["pppoe_enable"] = keys.get("PPPoE_Enable", "0").strip() not in ("", "0")
                p["pppoe_user"] = keys.get("PPPoE_ID", "")
                p["pppoe_password"] = pppoe_pw
            p["time_zone"] = keys.get("TZCITY", p["time_zone"])
            p["status"] = 1
            status = 1
        items = [("DEV_ID", p["firmware"]), ("MOD_ID", p["model"]), ("URL", p["url"]),
                 ("ERROR", error), ("KEY", self.key.public_b64)]
        items += self._port2_items()
        items += [("DeviceNum", str(p["device_num"])), ("WebGUIPort", p["web_gui_port"]),
                  ("NAS_ID", w.split_mac(p["nas_id"])), ("DualPortMode", str(p["dual_port_mode"]))]
        if p["model"] not in w.TWO_PORT_MODELS:
            items += self._pppoe_items()
        items.append(("DDNS", w.flag(p["auto_dns"])))
        return Answer("settings", w.SETTINGS_RESP, self._settings_binary(status) + w.text_part(items))

    def wizard_answers(self, req, notes):
        """The progress series and the final result of a wizard apply."""
        p = self.p
        keys = req.keys()
        result = int(p["wizard_result"])
        self._apply_port1(req.fields)
        if keys.get("DEVNODE"):
            if keys.get("RAIDTYPE", "None") != "None":
                p["raid_type"] = keys.get("RAIDTYPE", "")
        p["time_zone"] = keys.get("TZCITY", p["time_zone"])
        if "AddedUsers" in keys:
            for name in keys["AddedUsers"].split(";")[:-1]:
                if name and not any(u.get("name") == name for u in p["users"]):
                    p["users"].append({"name": name, "password": "", "admin": False,
                                       "shares": ["public,rw"]})
        if keys.get("ADMIN_PW"):
            for u in p["users"]:
                if u.get("admin"):
                    u["password"] = keys["ADMIN_PW"]
        out = []
        t = 0.0
        step_interval = float(p["progress_interval"])
        for step, percent in p["progress_steps"]:
            t += step_interval
            body = (w.mac_bytes(p["mac"]) + bytes([7, int(percent) & 0xFF, int(step) & 0xFF])
                    + w.text_part([("ERROR", "")]))
            out.append(Answer("progress", w.PROGRESS, body, after=t))
        p["status"] = 1 if result == 0 else 2
        items = [("DEV_ID", p["firmware"]), ("MOD_ID", p["model"]), ("URL", p["url"]),
                 ("ERROR", p["error"]), ("KEY", self.key.public_b64),
                 ("NAS_ID", w.split_mac(p["nas_id"])), ("ERR_CODE", str(result))]
        out.append(Answer("result", w.WIZARD_RESP, self._settings_binary() + w.text_part(items),
                          after=t + step_interval))
        return out

    def init_answer(self, req):
        p = self.p
        body = (w.mac_bytes(p["mac"]) + bytes([p["status"] & 0xFF, 1 if p["init_hdd"] else 0])
                + w.text_part([("ERROR", p["error"])]))
        return Answer("init", w.INIT_RESP, body)

    def answers_for(self, req, notes):
        """The answers this device gives to a checked request (maybe none)."""
        code = req.code
        if code == w.DISCOVER:
            return [self.discover_answer()]
        target = req.fields.get("device_mac")
        if target is None or not self.answers_as(target):
            return []
        if code == w.GET_CONFIG:
            return [self.discover_answer()]
        if code == w.LOGIN:
            return [self.login_answer(req)]
        if code == w.NETWORK:
            return [self.network_answer(req, notes)]
        if code == w.SETTINGS:
            return [self.settings_answer(req, notes)]
        if code == w.WIZARD:
            return self.wizard_answers(req, notes)
        if code == w.INIT:
            return [self.init_answer(req)]
        return []


def apply_fault_bytes(fault, version, code, header_mac, body):
    """Builds the datagram for one answer under one fault rule (or none)."""
    if fault is None:
        return w.packet(version, code, header_mac, body)
    if "version" in fault:
        version = fault["version"]
    if "header_mac" in fault:
        header_mac = w.mac_bytes(fault["header_mac"])
    data = bytearray(w.packet(version, code, header_mac, body))
    kind = fault.get("malformed")
    if kind == "magic":
        data[0:2] = b"\x42\x00"
    elif kind == "short_length":
        data[10:12] = struct.pack(">H", 11)
    elif kind == "long_length":
        data[10:12] = struct.pack(">H", len(data) + 100)
    elif kind == "zero_length":
        data[10:12] = b"\0\0"
    elif kind == "header_only":
        data = bytearray(data[:12])
    elif kind == "garbage":
        data = bytearray((i * 37 + 11) & 0xFF for i in range(64))
    elif kind == "oversize":
        pad = b"\tPAD:" + b"x" * (w.PACKET_SIZE + 200 - len(data) - 5)
        data += pad
        data[10:12] = struct.pack(">H", len(data) & 0xFFFF)
    elif kind:
        raise ValueError("unknown malformation %r" % kind)
    if "truncate" in fault:
        data = data[:max(0, int(fault["truncate"]))]
    return bytes(data)
