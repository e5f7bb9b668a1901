#!/usr/bin/env python3
"""The wizard from the main screen's configuration menu against the simulated
device: a refused password, the admin login, the default configuration.

    e2e_wizard.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wizard_e2e import Failure, WizardSession, check  # noqa: E402

PROGRAM, LAN, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
MODEL = "RVM590"   # offers the wizard in its configuration menu


def main():
    if os.geteuid() != 0:
        print("skipped: needs root for network namespaces")
        return 77
    try:
        with WizardSession(PROGRAM, LAN, SHOTS, sim_args=["--model", MODEL]) as s:
            s.open_wizard()
            s.screenshot("wizard-01-welcome")

            # A wrong password: the device refuses, the page says so and stays.
            t0 = time.time()
            s.login("admin", "not-the-password", expect_page=None)
            popup = s.warning()
            s.screenshot("wizard-02-wrong-password")
            entry = s.wait_for_request("login", t0)
            items = entry.get("items") or {}
            items = dict(items) if isinstance(items, list) else items
            check(items.get("USERNAME") == "admin", "the login names the typed user (%r)" % items)
            s.close_warning(popup)
            s.wait_for_page("Welcome")

            # The device's admin: the type page follows.
            s.login("admin", "admin")
            s.screenshot("wizard-03-type")

            # Default configuration: the network settings go out at once, and
            # the network check waits for the device's answer.
            t1 = time.time()
            s.click_button("Next")
            s.wait_for_page("Check Network Connection")
            net = s.wait_for_request("network", t1)
            s.screenshot("wizard-04-check")
            fields = net.get("fields", {})
            check(fields.get("dhcp") == 1, "the default configuration asks for DHCP (%r)" % fields)
            check(fields.get("host_name") == MODEL, "the host name is the model's (%r)" % fields.get("host_name"))
            if os.environ.get("BRAMBLE_E2E_WIZARD_FULL"):
                s.wait_for_page("Change Admin Password", 30)
                s.screenshot("wizard-05-password")
        return 0
    except Failure as exc:
        print("FAILED:", exc, flush=True)
        return 1


if __name__ == "__main__":
    sys.exit(main())
