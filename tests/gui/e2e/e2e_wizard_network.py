#!/usr/bin/env python3
"""The wizard's network step, driven as a person drives it, against a simulated device.

The real program starts with an uninitialised device remembered, opens the wizard
from the main screen's "Run Initialization Wizard" button, logs in as admin, takes
the manual configuration and goes through the Ethernet and PPPoE pages three times
(DHCP, a static address, PPPoE) up to the page after the network check. What the
device received is read from its request log and compared with what is written out
here by hand; the PPPoE password is the one the device decrypted with its own key.

    e2e_wizard_network.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_startup import (PROGRAM, SHOTS, Failure, check, lan, region_pixels, screenshot,  # noqa: E402
                         start_xvfb, visible_window, wait_for, xdo)

WIZARD = "Initialized Wizard"
MAIN = "NAS Bramble Utility"
MAC = "02:42:c0:00:02:0a"     # the simulator makes it from the address 192.0.2.10
# The footer of a page (English layout): Next and Login share one place.
NEXT = (517, 379)
LOGIN = NEXT


def network_requests(record):
    out = []
    if os.path.exists(record):
        for line in open(record, encoding="utf-8"):
            try:
                entry = json.loads(line)
            except ValueError:
                continue
            if entry.get("name") == "network":
                out.append(entry)
    return out


def click(display, wid, x, y):
    xdo(display, "mousemove", "--window", wid, str(x), str(y), "click", "1")
    time.sleep(0.3)


def type_into(display, wid, x, y, text):
    """Clicks a text box, selects what it holds and types over it."""
    click(display, wid, x, y)
    # Keys go to the focused box through the X server (events sent to a window are ignored).
    xdo(display, "key", "ctrl+a")
    if text:
        xdo(display, "type", "--delay", "15", text)
    else:
        xdo(display, "key", "BackSpace")
    time.sleep(0.2)


def page(display, other_than=()):
    """The wizard page shown now (each page is a window of its own)."""
    return wait_for(lambda: (lambda w: w if w and w not in other_than else None)(visible_window(display, WIZARD)),
                    20, "a wizard page other than %s" % (other_than,))


def run_path(display, record, shots, ethernet, pppoe):
    """Opens the wizard and goes through one manual path; returns the request the device got."""
    main = wait_for(lambda: visible_window(display, MAIN), 20, "the main screen")
    click(display, main, 636, 186)                      # "Run Initialization Wizard"
    start = page(display)
    type_into(display, start, 200, 111, "admin")
    type_into(display, start, 200, 136, "admin")
    click(display, start, *LOGIN)
    wiz_type = page(display, (start,))
    click(display, wiz_type, 22, 228)                  # "manual configuration"
    click(display, wiz_type, *NEXT)
    eth = page(display, (start, wiz_type))
    ethernet(eth)
    screenshot(display, shots + "-ethernet")
    click(display, eth, *NEXT)
    ppp = page(display, (start, wiz_type, eth))
    pppoe(ppp)
    screenshot(display, shots + "-pppoe")
    before = len(network_requests(record))
    click(display, ppp, *NEXT)
    sent = wait_for(lambda: network_requests(record)[before:], 10, "the network-settings request")
    check(len(sent) >= 1, "one network-settings request went out")
    # The device's answer moves the wizard past the check page by itself: the page
    # that stays is one without the check page's loading animation.
    def settled():
        wid = visible_window(display, WIZARD)
        if not wid or wid in (start, wiz_type, eth, ppp):
            return None
        time.sleep(1.0)
        if visible_window(display, WIZARD) != wid:
            return None
        spinner = [p for p in region_pixels(display, wid, 290, 150, 50, 50) if sum(p[2]) < 600]
        return None if spinner else wid
    after = wait_for(settled, 20, "the page after the network check")
    screenshot(display, shots + "-after-check")
    click(display, after, 577, 379)                    # Cancel ends the wizard
    wait_for(lambda: not visible_window(display, WIZARD), 10, "the wizard to close")
    return sent[0]


def expect_request(entry, fields, items, what):
    check(entry.get("fields") == fields, "%s: the request's fields %r" % (what, entry.get("fields")))
    got = [tuple(i) for i in entry.get("items", [])]
    check(got == items, "%s: the request's text items %r" % (what, got))
    check(entry.get("error") is None, "%s: the device read the request without complaint" % what)


def main():
    if os.geteuid() != 0:
        print("skipped: needs root for network namespaces")
        return 77
    os.makedirs(SHOTS, exist_ok=True)
    st = json.loads(lan("up", "--format", "json"))
    name, ns = st["name"], st["program_ns"]
    home = tempfile.mkdtemp(prefix="bramble-e2e-")
    xvfb, display, procs = None, None, []
    try:
        # An uninitialised device without a volume: the main screen offers the wizard.
        profile = os.path.join(home, "device.json")
        with open(profile, "w", encoding="utf-8") as fh:
            json.dump({"defaults": {"model": "RVM170", "status": 5, "raid_type": ""},
                       "devices": [{"ip": "192.0.2.10"}]}, fh)
        sim = dict(line.split("=", 1) for line in lan("sim", "--lan", name, "--", "--profile", profile).split())
        record = sim["record"]
        os.makedirs(os.path.join(home, ".KTB"), mode=0o700)
        with open(os.path.join(home, ".KTB", "KTB.conf"), "w", encoding="utf-8") as fh:
            fh.write("[Selected]\nMAC1=%s\nModelID=RVM170\n" % MAC)
        xvfb, display = start_xvfb()
        procs.append(subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        env = dict(os.environ, DISPLAY=display, HOME=home,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=0"))
        env.pop("XAUTHORITY", None)
        program = subprocess.Popen(["ip", "netns", "exec", ns, PROGRAM], env=env, stdin=subprocess.DEVNULL)
        procs.append(program)

        identity = [("DEV_ID", "2.1.0"), ("MOD_ID", "RVM170"), ("URL", "http://192.0.2.10"), ("ERROR", "")]

        # 1. Address and DNS from DHCP; the boxes still show the device's values and are sent.
        def dhcp(eth):
            click(display, eth, 102, 127)      # "Automatically get IP address"
            click(display, eth, 102, 257)      # "Use from DHCP server"
        entry = run_path(display, record, "wizard-net-1-dhcp", dhcp, lambda ppp: None)
        expect_request(entry, {"device_mac": MAC, "dhcp": 1, "host_name": "nas-1", "ip": "192.0.2.10",
                               "mask": "255.255.255.0", "gateway": "0.0.0.0", "auto_dns": 1,
                               "dns1": "0.0.0.0", "dns2": "0.0.0.0"},
                       identity + [("DDNS", "1")], "DHCP")

        # 2. A static address with DNS by hand; the secondary DNS box left empty.
        def static(eth):
            click(display, eth, 102, 152)      # "Manually assignIP address"
            type_into(display, eth, 390, 180, "192.0.2.20")
            type_into(display, eth, 390, 205, "255.255.255.0")
            type_into(display, eth, 390, 230, "192.0.2.1")
            type_into(display, eth, 390, 310, "192.0.2.53")
            type_into(display, eth, 390, 335, "")
        entry = run_path(display, record, "wizard-net-2-static", static, lambda ppp: None)
        expect_request(entry, {"device_mac": MAC, "dhcp": 0, "host_name": "nas-1", "ip": "192.0.2.20",
                               "mask": "255.255.255.0", "gateway": "192.0.2.1", "auto_dns": 0,
                               "dns1": "192.0.2.53", "dns2": "255.255.255.255"},
                       identity + [("DDNS", "0")], "static")
        # Header, device MAC, DHCP 0, host name, address, mask, gateway, DNS by hand, DNS 1,
        # and the empty secondary DNS as inet_addr gives it (all ones), as the protocol lays it out.
        binary = ("0242c000020a" "00" "6e61732d31" + "00" * 11 + "c0000214" "ffffff00" "c0000201" "00"
                  "c0000235" "ffffffff")
        check(entry["hex"][:20] == "0042020502b000000001" and entry["hex"][24:24 + len(binary)] == binary,
              "static: header and binary part byte for byte (%s)" % entry["hex"][:24 + len(binary)])

        # 3. PPPoE: the password reaches the device encrypted and the device reads it back.
        def keep(eth):
            pass

        def with_pppoe(ppp):
            click(display, ppp, 25, 137)       # "Enable PPPoE Connection"
            type_into(display, ppp, 238, 165, "isp-user")
            type_into(display, ppp, 238, 190, "pa ss!word")
            type_into(display, ppp, 238, 215, "pa ss!word")
        entry = run_path(display, record, "wizard-net-3-pppoe", keep, with_pppoe)
        items = [tuple(i) for i in entry.get("items", [])]
        check(items[:2] == [("PPPoE_Enable", "1"), ("PPPoE_ID", "isp-user")], "PPPoE: enabled, the user name")
        check(items[2][0] == "PPPoE_PW" and "pa ss" not in items[2][1], "PPPoE: the password is not sent in plain")
        notes = entry.get("notes", {}).get(MAC, {})
        check(notes.get("decrypted", {}).get("PPPoE_PW") == "pa ss!word",
              "PPPoE: the device decrypted the password as typed (%r)" % notes)

        program.send_signal(signal.SIGTERM)
        check(program.wait(timeout=20) == 0, "the program ends normally")
        return 0
    except Failure as exc:
        print("FAILED:", exc, flush=True)
        if display:
            try:
                screenshot(display, "wizard-net-failure")
            except Exception:
                pass
        return 1
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        lan("down", "--lan", name)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
