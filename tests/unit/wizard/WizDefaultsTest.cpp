/*
 * Checks the values WizFillDefaults puts into the working record before the user edits them, and
 * the two helpers that read a disk size and derive a host name. The selected device supplies the
 * model, the number of disks and the first disk's size, while the working record receives the
 * results. Working fills that record with recognisable old values, so each test can tell a field
 * that was overwritten or cleared from one that was left alone.
 */
#include "core/KTBDefs.h"
#include "device/NAS.h"
#include "wizard/WizChain.h"

#include <gtest/gtest.h>

// Leading blanks and a sign are accepted and reading stops at the first character that is no
// digit: "12abc" counts as 12, while "0x10" stops at the x and gives 0. Text without leading
// digits also gives 0, and "-3" counts as non-zero.
TEST(WizDefaults, DiskSizeReadsLeadingDigits)
{
    struct Case
    {
        const char* text;
        bool zero;
    };
    const Case cases[] = {{"0", true},          {"", true},       {"abc", true},  {"x12", true},
                          {"976762584", false}, {"12abc", false}, {"  7", false}, {"+5", false},
                          {"-0", true},         {"-3", false},    {"000", true},  {"0x10", true}};
    for (const Case& c : cases)
        EXPECT_EQ(WizDiskSizeValue(c.text) == 0, c.zero) << '"' << c.text << '"';
    EXPECT_EQ(WizDiskSizeValue(" 42 KB"), 42u);
}

// Only the exact text "RVM590 v2" is changed, its blank becoming a hyphen. Another case or a
// trailing blank is enough to get the model back unchanged.
TEST(WizDefaults, HostNameFromModel)
{
    EXPECT_EQ(WizDefaultHostName("RVM590 v2"), "RVM590-v2");
    for (const char* same : {"RVM590", "rvm590 v2", "RVM590 V2", "RVM590 v2 ", "", "RVX940"})
        EXPECT_EQ(WizDefaultHostName(same), same);
}

namespace
{
// The "keep-" values reveal whether the volume fields were touched; the network and PPPoE values
// are there to be cleared.
NAS Working(const char* model)
{
    NAS n;
    n.SetModelID(wxString(model));
    n.SetIP("192.0.2.7");
    n.SetMask("255.255.255.0");
    n.SetGateway("192.0.2.1");
    n.SetDNS1("192.0.2.53");
    n.SetDNS2("192.0.2.54");
    n.SetDHCP(false);
    n.SetAutoDNS(false);
    n.SetHostName("old-name");
    n.SetPPPoEEnable(true);
    n.SetPPPoEUserID(wxString("isp-user"));
    n.SetPPPoEPassword(wxString("isp-secret"));
    n.SetDevNode("keep-node");
    n.SetDisk("keep-disk");
    n.SetInterface("keep-if");
    n.SetFSType("keep-fs");
    n.SetRaidType("keep-raid");
    n.SetNewAdminPassword("typed");
    return n;
}

// Sets just the three inputs that decide the volume layout and the host name.
NAS Selected(const char* model, long disks, const char* disk1Size)
{
    NAS n;
    n.SetModelID(wxString(model));
    n.SetHDAmount(disks);
    n.SetDisk1Size(disk1Size);
    return n;
}
}

// Two disks give RAID1. With one disk, a non-zero size for disk 1 means it sits in the first bay,
// otherwise disk2 is used; other counts leave disk and RAID type empty. The exact model "KRL900"
// keeps four fields and gets "None" as its RAID type, while "krl900" follows the common path.
TEST(WizDefaults, VolumeLayoutFollowsDisks)
{
    struct Case
    {
        const char* model;
        long disks;
        const char* size;
        const char* node;
        const char* disk;
        const char* iface;
        const char* fs;
        const char* raid;
    };
    const Case cases[] = {
        {"RVM590", 2, "0", "/dev/md0", "disk1 disk2", "Internal", "XFS", "RAID1"},
        {"RVM590", 1, "976762584", "/dev/md0", "disk1", "Internal", "XFS", "Individual JBOD"},
        {"RVM590", 1, "12abc", "/dev/md0", "disk1", "Internal", "XFS", "Individual JBOD"},
        {"RVM590", 1, "0", "/dev/md0", "disk2", "Internal", "XFS", "Individual JBOD"},
        {"RVM590", 1, "", "/dev/md0", "disk2", "Internal", "XFS", "Individual JBOD"},
        {"RVM590", 1, "abc", "/dev/md0", "disk2", "Internal", "XFS", "Individual JBOD"},
        {"RVM590", 0, "0", "/dev/md0", "", "Internal", "XFS", ""},
        {"RVM590", 3, "5", "/dev/md0", "", "Internal", "XFS", ""},
        {"KRL900", 2, "5", "keep-node", "keep-disk", "keep-if", "keep-fs", "None"},
        {"krl900", 2, "5", "/dev/md0", "disk1 disk2", "Internal", "XFS", "RAID1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wxString::Format("%s %ld \"%s\"", c.model, c.disks, c.size).ToStdString());
        NAS working = Working(c.model);
        WizFillDefaults(working, Selected(c.model, c.disks, c.size), 0);
        EXPECT_EQ(working.GetDevNode(), c.node);
        EXPECT_EQ(working.GetDisk(), c.disk);
        EXPECT_EQ(working.GetInterface(), c.iface);
        EXPECT_EQ(working.GetFSType(), c.fs);
        EXPECT_EQ(working.GetRaidType(), c.raid);
    }
}

TEST(WizDefaults, NetworkHostNamePPPoEAndTimeZone)
{
    NAS working = Working("RVM590 v2");
    // Any row but 0 will do here, because 0 is also the fallback and would hide a row that was
    // ignored.
    const int row = 40;
    WizFillDefaults(working, Selected("RVM590 v2", 1, "1"), row);
    EXPECT_EQ(working.GetIP(), "");
    EXPECT_EQ(working.GetMask(), "");
    EXPECT_EQ(working.GetGateway(), "");
    EXPECT_EQ(working.GetDNS1(), "");
    EXPECT_EQ(working.GetDNS2(), "");
    EXPECT_TRUE(working.GetDHCP());
    EXPECT_TRUE(working.GetAutoDNS());
    EXPECT_EQ(working.GetHostName(), "RVM590-v2");
    EXPECT_FALSE(working.GetPPPoEEnable());
    EXPECT_EQ(working.GetPPPoEUserID(), "");
    EXPECT_EQ(working.GetPPPoEPassword(), "");
    EXPECT_EQ(working.GetTimeZone(), TimeZoneList[row].displayName);
    EXPECT_EQ(working.GetTZData(), TimeZoneList[row].tzName);
    EXPECT_EQ(working.GetNewAdminPassword(), "typed");   // not the defaults' business

    // The host name follows the selected device, not the working copy.
    NAS other = Working("RVX940");
    // The two models differ, so a name taken from the working record would come out as "RVX940".
    WizFillDefaults(other, Selected("RVM590", 2, "0"), 0);
    EXPECT_EQ(other.GetHostName(), "RVM590");

    // A row outside the table falls back to the first row.
    for (int bad : {-1, TIME_ZONE_ROWS - 1, 500}) {
        // TIME_ZONE_ROWS - 1 is among the bad values: the last index already falls back, so the
        // highest usable row is TIME_ZONE_ROWS - 2.
        NAS n = Working("RVM590");
        WizFillDefaults(n, Selected("RVM590", 2, "0"), bad);
        EXPECT_EQ(n.GetTimeZone(), TimeZoneList[0].displayName) << bad;
    }
}
