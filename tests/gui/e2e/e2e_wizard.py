#!/usr/bin/env python3
"""The wizard's first part, driven as a person drives it, against a simulated device.

One program start with an uninitialised device remembered. The wizard is opened
from the main screen's configuration menu (and once from its "Run Initialization
Wizard" button): a refused password, the admin login, then four routes up to the
password page, each ended with Cancel: the default configuration, and the manual
one with DHCP, with a static address and with PPPoE. What the device received is
read from its request log and compared with what is written out here by hand; the
PPPoE password is the one the device decrypted with its own key.

    e2e_wizard.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import sys
import time

from harness import WIZARD_DEVICE_MAC as DEVICE_MAC, WIZARD_MODEL as MODEL, WizardSession, check, run_script, text_items

# The header every request from the program's first adapter starts with: magic,
# version 2, code 5 (network settings), the adapter's MAC; then the length.
HEADER = "0042" "02" "05" "02b000000001"
IDENTITY = [("DEV_ID", "2.1.0"), ("MOD_ID", MODEL), ("URL", "http://192.0.2.10"), ("ERROR", "")]


def expect_network(entry, binary, fields, items, what):
    """The request as the device logged it: header, binary part byte for byte,
    the fields it read from them, the text items; read without complaint."""
    got = entry.get("hex", "")
    check(got[:20] == HEADER and got[24:24 + len(binary)] == binary,
          "%s: header and binary part byte for byte (%s)" % (what, got[:24 + len(binary)]))
    check(entry.get("fields") == fields, "%s: the fields the device read %r" % (what, entry.get("fields")))
    check(text_items(entry) == items, "%s: the request's text items %r" % (what, text_items(entry)))
    check(entry.get("error") is None, "%s: the device read the request without complaint" % what)


def manual_route(s, shots, ethernet, pppoe, by_button=False):
    """Opens the wizard, takes the manual configuration and goes through the
    network pages and the volume page to the password page, then Cancel;
    returns the network request the device got."""
    s.open_wizard(by_button)
    s.login("admin", "admin")
    s.click(22, 228)                                    # "manual configuration"
    s.next("ethernet")
    ethernet()
    s.screenshot(shots + "-ethernet")
    s.next("pppoe")
    pppoe()
    s.screenshot(shots + "-pppoe")
    t = time.time()
    s.next("volume", via=("check",))
    sent = s.requests("network", t - 0.5)
    check(len(sent) == 1, "%s: one network-settings request went out" % shots)
    s.next("password")
    s.screenshot(shots + "-password")
    s.end_wizard()
    return sent[0]


def run(s):
    s.start_device()
    s.start_program()

    # A wrong password: the device refuses, the page says so and stays.
    s.open_wizard()
    s.screenshot("wizard-01-welcome")
    t0 = time.time()
    s.login("admin", "not-the-password", then=None)
    s.warning("wizard-02-wrong-password")
    entry = s.wait_for_request("login", t0)
    # Byte for byte: code 0x41, length 18 + 62, the device's MAC, the account as typed,
    # and neither the share list nor FTP access asked for.
    text = "USERNAME:admin\tPASSWORD:not-the-password\tSHARE_REQ:0\tFTP_REQ:0"
    login = "0042" "02" "41" "02b000000001" "0050" "0242c000020a" + text.encode("ascii").hex()
    check(entry.get("hex") == login, "the login request byte for byte, share-list and FTP flags off (%s)"
          % entry.get("hex"))
    check(s.visible("Initialized Wizard") == s.current[1], "the welcome page stays after a refused login")

    # The device's admin: the type page follows.
    s.login("admin", "admin")
    s.screenshot("wizard-03-type")

    # Default configuration: the settings go out at once; the device's answer
    # moves the check page on to the password page.
    t1 = time.time()
    s.next("password", via=("check",))
    s.screenshot("wizard-04-default-password")
    sent = s.requests("network", t1 - 0.5)
    check(len(sent) == 1, "default: one network-settings request went out")
    # Device MAC, DHCP on, host name "RVM170" in 16 bytes, the address, mask
    # and gateway the default leaves empty (inet_addr of "": all ones), DNS
    # from the server, both DNS boxes empty.
    expect_network(sent[0], "0242c000020a" "01" "52564d313730" + "00" * 10 + "ffffffff" * 3 + "01" + "ffffffff" * 2,
                   {"device_mac": DEVICE_MAC, "dhcp": 1, "host_name": MODEL, "ip": "255.255.255.255",
                    "mask": "255.255.255.255", "gateway": "255.255.255.255", "auto_dns": 1,
                    "dns1": "255.255.255.255", "dns2": "255.255.255.255"},
                   IDENTITY + [("DDNS", "1")], "default")
    s.end_wizard()

    # Manual, DHCP: the boxes show the device's values, as it answered after
    # the default configuration (which named it after its model), and are sent
    # as they are. Opened with the main screen's button this time.
    def dhcp():
        s.click(102, 127)      # "Automatically get IP address"
        s.click(102, 257)      # "Use from DHCP server"
    entry = manual_route(s, "wizard-05-dhcp", dhcp, lambda: None, by_button=True)
    expect_network(entry, "0242c000020a" "01" "52564d313730" + "00" * 10 + "c000020a" "ffffff00" "00000000" "01"
                   "00000000" "00000000",
                   {"device_mac": DEVICE_MAC, "dhcp": 1, "host_name": MODEL, "ip": "192.0.2.10",
                    "mask": "255.255.255.0", "gateway": "0.0.0.0", "auto_dns": 1,
                    "dns1": "0.0.0.0", "dns2": "0.0.0.0"},
                   IDENTITY + [("DDNS", "1")], "DHCP")

    # Manual, a static address with DNS by hand; the secondary DNS box emptied.
    def static():
        s.click(102, 152)      # "Manually assign IP address"
        s.type_into(390, 180, "192.0.2.20")
        s.type_into(390, 205, "255.255.255.0")
        s.type_into(390, 230, "192.0.2.1")
        s.type_into(390, 310, "192.0.2.53")
        s.type_into(390, 335, "")
    entry = manual_route(s, "wizard-06-static", static, lambda: None)
    # DHCP off, its host name, 192.0.2.20, 255.255.255.0, 192.0.2.1, DNS by
    # hand, 192.0.2.53, and the empty secondary DNS as inet_addr gives it.
    expect_network(entry, "0242c000020a" "00" "52564d313730" + "00" * 10 + "c0000214" "ffffff00" "c0000201" "00"
                   "c0000235" "ffffffff",
                   {"device_mac": DEVICE_MAC, "dhcp": 0, "host_name": MODEL, "ip": "192.0.2.20",
                    "mask": "255.255.255.0", "gateway": "192.0.2.1", "auto_dns": 0,
                    "dns1": "192.0.2.53", "dns2": "255.255.255.255"},
                   IDENTITY + [("DDNS", "0")], "static")

    # Manual, PPPoE on the settings the device has now: the password reaches
    # the device encrypted, and the device reads it back with its key.
    def with_pppoe():
        s.click(25, 137)       # "Enable PPPoE Connection"
        s.type_into(238, 165, "isp-user")
        s.type_into(238, 190, "pa ss!word")
        s.type_into(238, 215, "pa ss!word")
    entry = manual_route(s, "wizard-07-pppoe", lambda: None, with_pppoe)
    items = text_items(entry)
    check(items[:2] == [("PPPoE_Enable", "1"), ("PPPoE_ID", "isp-user")], "PPPoE: enabled, the user name (%r)" % items)
    check(items[2][0] == "PPPoE_PW" and "pa ss" not in items[2][1], "PPPoE: the password is not sent in plain")
    notes = entry.get("notes", {}).get(DEVICE_MAC, {})
    check(notes.get("decrypted", {}).get("PPPoE_PW") == "pa ss!word",
          "PPPoE: the device decrypted the password as typed (%r)" % notes)
    check(entry.get("error") is None, "PPPoE: the device read the request without complaint")
    s.stop_program()


if __name__ == "__main__":
    sys.exit(run_script(run, "wizard-failure", WizardSession))
