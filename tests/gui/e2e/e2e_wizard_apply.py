#!/usr/bin/env python3
"""The wizard's apply, driven as a person drives it, against a simulated device.

One uninitialised device is set up five times in one program run: the default
configuration, then the manual one once per volume layout (individual disks,
JBOD, RAID 0, RAID 1); a second device reports a failure code once and then
falls silent after its progress reports. What the device received is read from
its request log: the apply request's volume and time groups, no added users,
the new admin password exactly as typed (this request carries it as plain
text; the next login uses it), and the settings request that Finish sends. The
completion page must not congratulate after a failure; while the silent device
is awaited the progress page's status line names the password step the device
reported, after the time-out it stays and Cancel ends the wizard. A third
device keeps reporting progress and never gives its result: Escape leaves the
waiting page with a warning and ends the wizard. The summary, progress and
completion pages are kept as screenshots.

    e2e_wizard_apply.py <program> <lan.py> <screenshot-dir>

Needs root (network namespaces); exits 77 (skipped) without it.
"""
import sys
import time

from harness import WIZARD_DEVICE_IP as DEVICE_IP, WIZARD_DEVICE_MAC as DEVICE_MAC, WIZARD_MODEL as MODEL
from harness import (MAIN_TITLE, WEB_PORT_TESTED, WizardSession, check, popup_by_click, program_windows, region_pixels,
                     run_script, title_width, utc_text, wait_for)

NEW_PASSWORD = "N\u00ebu pass:1"   # typed on the password page, sent in plain text
# Pixels between a long status line as the toolkit draws it and the same text set here
# (hinting adds up over 30 characters; the other step texts differ by far more).
LINE_TOLERANCE = 6
# Volume page entries (in the list's order) and the raid type each sends.
LAYOUTS = [("individual", "Individual JBOD"), ("jbod", "JBOD"), ("raid0", "RAID0"), ("raid1", "RAID1")]
# What the program logs of each progress report the device sends: taken while the
# wizard waits for the apply, turned away otherwise.
REPORT_TAKEN = "Progress report from %s taken" % DEVICE_IP
REPORT_IGNORED = "Progress report from %s ignored" % DEVICE_IP


def choose_layout(s, index):
    """The volume page's list: opened by its arrow, the entry chosen by key once
    its popup is up; returns when the popup is gone."""
    popup = popup_by_click(s.display, s.program.pid, s.current[1], 377, 118, "the volume list's popup")
    s.xdo("key", "Home", *(["Down"] * index), "Return")
    wait_for(lambda: not (program_windows(s.display, s.program.pid) & popup), 10,
             "the volume list's popup to close")


def to_progress(s, shots, password, layout=None, host_name=None):
    """From the main screen to the progress page, logged in with `password`:
    the default route, or the manual one with volume entry `layout` and `host_name`."""
    s.open_wizard()
    s.login("admin", password)
    if layout is None:
        s.next("password", via=("check",))
    else:
        s.click(22, 228)                                  # "manual configuration"
        s.next("ethernet")
        s.click(102, 127)                                 # "Automatically get IP address"
        s.click(102, 257)                                 # "Use from DHCP server"
        s.next("pppoe")
        s.next("volume", via=("check",))
        choose_layout(s, layout)
        s.screenshot(shots + "-volume")
        s.next("password")
    s.type_into(270, 111, NEW_PASSWORD)
    s.type_into(270, 136, NEW_PASSWORD)
    if layout is None:
        s.next("summary")
    else:
        s.next("general")
        s.type_into(200, 123, host_name)
        s.next("summary")
    s.screenshot(shots + "-summary")
    s.press("Next")


def expect_apply(s, shots, since, raid, host_name):
    """The one apply request the device received since `since`, group by group."""
    applied = s.requests("wizard", since)
    check(len(applied) == 1, "%s: one apply request (%d)" % (shots, len(applied)))
    entry = applied[0]
    groups = entry.get("wizard") or {}
    check(entry.get("error") is None and entry.get("fields", {}).get("device_mac") == DEVICE_MAC,
          "%s: the apply request names the device and reads cleanly" % shots)
    check(entry.get("fields", {}).get("host_name") == host_name,
          "%s: the host name %r" % (shots, entry.get("fields", {}).get("host_name")))
    check(groups.get("volume") == {"devnode": "/dev/md0", "disk": "disk1 disk2", "interface": "Internal",
                                   "fstype": "XFS", "raidtype": raid},
          "%s: the volume group for %s (%r)" % (shots, raid, groups.get("volume")))
    # The program runs in UTC: the first row at 0:00 (no zone name), and the
    # date and time the summary was shown, shortly before the request.
    when = groups.get("time") or {}
    stamps = {utc_text(entry["time"] - back) for back in range(0, 60)}
    check(when.get("tzcity") == "Casablanca" and when.get("tzdata") == ""
          and (when.get("curdate"), when.get("curtime")) in stamps,
          "%s: the time group (%r)" % (shots, when))
    check(groups.get("added_users") is None, "%s: no users added where none were given" % shots)
    check(groups.get("admin_password") == NEW_PASSWORD,
          "%s: the new admin password exactly as typed (%r)" % (shots, groups.get("admin_password")))


def finish(s, shots):
    """Finish on the completion page (the upload window not asked for): the
    device is asked for its settings, the main screen is back."""
    # "Run the importer" keeps what it was left at; ticked (blue), it is unticked.
    box = region_pixels(s.display, s.current[1], 20, 114, 12, 12)
    if any(b > 150 and r < 120 for _, _, (r, g, b) in box):
        s.click(26, 120)
    t = time.time()
    mark = s.log.mark()
    s.end_wizard("Finish")
    s.wait_for_request("get_config", t - 0.5, 10)
    # Its answer and the test of its web port that follows refresh the main
    # screen: the next run opens the wizard once they are done.
    s.log.wait_for(WEB_PORT_TESTED, "%s: the device's web port tested after Finish" % shots, since=mark, seconds=60)
    print("ok: %s: Finish asks the device for its settings" % shots, flush=True)


def route(s, shots, password, layout=None):
    """One wizard run to the progress page; the apply request checked."""
    host_name = MODEL if layout is None else "nas-" + LAYOUTS[layout][0]
    t = time.time()
    to_progress(s, shots, password, layout, host_name)
    s.wait_for_request("wizard", t, 10)
    expect_apply(s, shots, t, "RAID1" if layout is None else LAYOUTS[layout][1], host_name)


def run(s):
    # One device set up five times: the default route (its reports slow enough
    # to see the progress page at work), then the manual route once per volume
    # layout. The device took the password each time: the next login uses it.
    s.start_device(progress_interval=0.5)
    s.start_program()
    route(s, "wizard-apply-default", "admin")
    s.reach("progress")
    s.screenshot("wizard-apply-default-progress")
    s.reach("complete")
    s.screenshot("wizard-apply-default-complete")
    finish(s, "default")
    for index, (name, _) in enumerate(LAYOUTS):
        route(s, "wizard-apply-" + name, NEW_PASSWORD, index)
        s.reach("complete", via=("progress",))
        s.screenshot("wizard-apply-%s-complete" % name)
        finish(s, name)
    s.stop_program()
    s.stop_device()

    # A device that reports a failure code once, then falls silent after its reports;
    # it reports only its password step, so the silent run's status line keeps its text.
    s.start_device(["on=result,error_code=2,count=1", "on=result,silent"], progress_steps=[[1, 10]])
    s.start_program()
    # The failure: the warning, then a completion page that does not congratulate.
    route(s, "wizard-apply-failure", "admin")
    s.warning("wizard-apply-failure-warning")
    s.reach("incomplete", via=("progress",))
    s.screenshot("wizard-apply-failure-complete")
    finish(s, "failure")
    # Silence: after the time-out a warning, the page stays, and Cancel ends the wizard.
    route(s, "wizard-apply-silent", NEW_PASSWORD)
    s.reach("progress")
    # A new password was typed: the device's report of its password step says so.
    changing = title_width("Changing the password of admin...", "Liberation-Sans")
    seen = []
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and not (seen and abs(seen[-1] - changing) <= LINE_TOLERANCE):
        seen.append(s.status_width())
    check(abs(seen[-1] - changing) <= LINE_TOLERANCE,
          "silent: the status line says \"Changing the password of admin...\" (%d px wide; the line: %d)"
          % (changing, seen[-1]))
    s.warning("wizard-apply-silent-warning")
    check(s.visible("Initialized Wizard") == s.current[1], "silent: the progress page stays after the time-out")
    s.screenshot("wizard-apply-silent-timed-out")
    s.end_wizard("Cancel")
    s.stop_program()
    s.stop_device()

    # Reports that never end (one a second for ten minutes) and no result: the wait
    # does not hold the user. Escape on the waiting page says that the device may
    # still be at work (a warning), then the wizard ends and the main screen is back.
    s.start_device(["on=result,silent"], progress_steps=[[3, 40]] * 600, progress_interval=1.0)
    s.start_program()
    route(s, "wizard-apply-endless", "admin")
    s.reach("progress")
    s.log.wait_for(REPORT_TAKEN, "three progress reports taken on the waiting page", since=s.log.mark(), count=3,
                   seconds=30)
    check(s.visible("Initialized Wizard") == s.current[1], "endless: the progress page waits while reports come")
    s.xdo("windowactivate", "--sync", s.current[1])
    s.xdo("key", "Escape")
    s.warning("wizard-apply-endless-warning", seconds=10)
    wait_for(lambda: not s.visible("Initialized Wizard"), 10, "the wizard to close after Escape")
    wait_for(lambda: s.visible(MAIN_TITLE), 10, "the main screen back after Escape")
    s.log.wait_for(REPORT_IGNORED, "a later progress report turned away", since=s.log.mark(), seconds=15)
    check(not s.visible("Initialized Wizard"), "endless: later reports open no page")
    print("ok: endless: Escape leaves the waiting page with a warning", flush=True)
    s.current = (None, None)
    s.stop_program()
    s.stop_device()


if __name__ == "__main__":
    sys.exit(run_script(run, "wizard-apply-failure", WizardSession))
