/*
 * Builds the two page routes as tables of links and writes the default route's settings into a
 * record. Each row holds a page, its neighbours and its step, and WizApplyChain later walks the
 * rows in order to set them on the pages. Nothing is kept between calls: a route is returned by
 * value, and the settings go only into the record passed in.
 */
#include "wizard/WizChain.h"

#include "core/KTBDefs.h"
#include "device/NAS.h"

#include <cstdlib>

std::vector<WizChainLink> WizDefaultChain()
{
    // The type page's WIZ_PAGE_NONE keeps the previous link that CreateWizardPages gave it, so
    // Back still reaches the welcome page.
    return {
        {WIZ_PAGE_WIZTYPE, WIZ_PAGE_NONE, WIZ_PAGE_CHECKNET, 0, 0},
        {WIZ_PAGE_CHECKNET, WIZ_PAGE_WIZTYPE, WIZ_PAGE_PASSWD, 1, 3},
        {WIZ_PAGE_PASSWD, WIZ_PAGE_CHECKNET, WIZ_PAGE_CONFIRM, 2, 3},
        {WIZ_PAGE_CONFIRM, WIZ_PAGE_PASSWD, WIZ_PAGE_GOSETUP, 3, 3},
        {WIZ_PAGE_GOSETUP, WIZ_PAGE_CONFIRM, WIZ_PAGE_FINAL, 0, 0},
        {WIZ_PAGE_FINAL, WIZ_PAGE_GOSETUP, WIZ_PAGE_NONE, 0, 0},
    };
}

std::vector<WizChainLink> WizManualChain(bool withDisks)
{
    // The choice must be made on both sides of the gap: here for the way forward, and in the
    // password row's previous page for the way back.
    const WizPageId afterCheck = withDisks ? WIZ_PAGE_VOL : WIZ_PAGE_PASSWD;
    std::vector<WizChainLink> chain = {
        {WIZ_PAGE_WIZTYPE, WIZ_PAGE_NONE, WIZ_PAGE_SETUPETH, 0, 0},
        {WIZ_PAGE_SETUPETH, WIZ_PAGE_WIZTYPE, WIZ_PAGE_SETUPPPPOE, 1, 4},
        {WIZ_PAGE_SETUPPPPOE, WIZ_PAGE_SETUPETH, WIZ_PAGE_CHECKNET, 1, 4},
        {WIZ_PAGE_CHECKNET, WIZ_PAGE_SETUPETH, afterCheck, 1, 4},
    };
    if (withDisks)
        chain.push_back({WIZ_PAGE_VOL, WIZ_PAGE_CHECKNET, WIZ_PAGE_PASSWD, 0, 0});
    chain.push_back({WIZ_PAGE_PASSWD, withDisks ? WIZ_PAGE_VOL : WIZ_PAGE_CHECKNET, WIZ_PAGE_GENERAL, 2, 4});
    chain.push_back({WIZ_PAGE_GENERAL, WIZ_PAGE_PASSWD, WIZ_PAGE_CONFIRM, 3, 4});
    chain.push_back({WIZ_PAGE_CONFIRM, WIZ_PAGE_GENERAL, WIZ_PAGE_GOSETUP, 4, 4});
    chain.push_back({WIZ_PAGE_GOSETUP, WIZ_PAGE_CONFIRM, WIZ_PAGE_FINAL, 0, 0});
    chain.push_back({WIZ_PAGE_FINAL, WIZ_PAGE_GOSETUP, WIZ_PAGE_NONE, 0, 0});
    return chain;
}

wxString WizDefaultHostName(const wxString& model)
{
    return model == "RVM590 v2" ? wxString("RVM590-v2") : model;
}

unsigned long WizDiskSizeValue(const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    // Only zero or non-zero matters to WizFillDefaults: "0 GB" gives 0, while a number too large
    // gives ULONG_MAX and so counts as a disk.
    return std::strtoul(bytes.data(), nullptr, 10);
}

void WizFillDefaults(NAS& working, const NAS& selected, int timeZoneRow)
{
    working.SetIP(wxEmptyString);
    working.SetMask(wxEmptyString);
    working.SetGateway(wxEmptyString);
    working.SetDHCP(true);
    working.SetAutoDNS(true);
    working.SetDNS1(wxEmptyString);
    working.SetDNS2(wxEmptyString);
    working.SetHostName(WizDefaultHostName(selected.GetModelID()));
    working.SetPPPoEEnable(false);
    working.SetPPPoEUserID(wxString());
    working.SetPPPoEPassword(wxString());

    // This test reads the working record's own model, so that must be set before the call; for
    // KRL900 the other volume fields stay as they were.
    if (working.GetModelID() == "KRL900") {
        working.SetRaidType("None");
    } else {
        wxString disk, raid;
        switch (selected.GetHDAmount()) {
        case 2:
            disk = "disk1 disk2";
            raid = "RAID1";
            break;
        case 1:
            // A single disk is taken to be disk 2 when disk 1's size reads as 0; disk 2's own size
            // is not looked at.
            disk = WizDiskSizeValue(selected.GetDisk1Size()) != 0 ? "disk1" : "disk2";
            raid = "Individual JBOD";
            break;
        // Any other disk count leaves the disk list and RAID type empty, though the device node,
        // interface and file system are still written.
        default:
            break;
        }
        working.SetDevNode("/dev/md0");
        working.SetDisk(disk);
        working.SetInterface("Internal");
        working.SetFSType("XFS");
        working.SetRaidType(raid);
    }

    // A negative row, such as -1, falls back to row 0, and so does the table's last row or
    // anything beyond it.
    if (timeZoneRow < 0 || timeZoneRow >= TIME_ZONE_ROWS - 1)
        timeZoneRow = 0;
    working.SetTimeZone(TimeZoneList[timeZoneRow].displayName);
    working.SetTZData(TimeZoneList[timeZoneRow].tzName);
}
