#include "wizard/DeviceSettingsLogic.h"

#include "device/NAS.h"
#include "tests/support/Catalogue.h"

#include <gtest/gtest.h>
#include <wx/translation.h>

#include <locale>

namespace
{
const char* const kPictures = "NAS_Bramble_Utility.app/Contents/MacOS/resource/";

// The German catalogue of the build for the length of a test.
struct German : TestCatalogue
{
    German() : TestCatalogue(BRAMBLE_TEST_BUNDLE_DIR, "de") {}
};

// A number format with "," as decimal separator, in force for the C++ streams.
struct CommaDecimal : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
};
}   // namespace

// ---------------------------------------------------------------------------
// Disk volume

TEST(VolumeChoices, ByDiskCount)
{
    struct Case
    {
        int disks;
        std::vector<const char*> texts;
        std::vector<const char*> pictures;
    };
    const std::vector<const char*> four = {"Individual Disks", "JBOD", "RAID 0", "RAID 1 - recommended"};
    const std::vector<const char*> fourPictures = {"hdd_individual.png", "hdd_jbod.png", "hdd_raid0.png",
                                                   "hdd_raid1.png"};
    const Case cases[] = {
        {0, {}, {}},
        {1, {"JBOD"}, {"hdd_jbod.png"}},
        {2, four, fourPictures},
        {3, four, fourPictures},
        {4, four, fourPictures},
        {-1, four, fourPictures},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disks);
        const VolumeChoices choices = GetVolumeChoices(c.disks);
        ASSERT_EQ(c.texts.size(), choices.texts.size());
        ASSERT_EQ(c.pictures.size(), choices.imagePaths.size());
        for (size_t i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(c.texts[i], choices.texts[i]);
            EXPECT_EQ(wxString(kPictures) + c.pictures[i], choices.imagePaths[i]);
        }
    }
}

TEST(VolumeSettings, FieldsByEntryDiskCountAndSlotOneSize)
{
    struct Case
    {
        int index;
        int disks;
        const char* disk1Size;
        const char* disk;
        const char* raid;
    };
    const Case cases[] = {
        {3, 2, "1048576", "disk1 disk2", "RAID1"},   // the preselected entry
        {2, 2, "1048576", "disk1 disk2", "RAID0"},
        {1, 2, "1048576", "disk1 disk2", "JBOD"},
        {0, 2, "0", "disk1 disk2", "Individual JBOD"},   // two disks: both, whatever slot 1 says
        {0, 4, "0", "disk1 disk2", "Individual JBOD"},
        {3, 4, "0", "disk1 disk2", "RAID1"},
        {0, 1, "0", "disk2", "Individual JBOD"},   // the one disk sits in slot 2
        {0, 1, "524288", "disk1", "Individual JBOD"},
        {0, 1, "", "disk1", "Individual JBOD"},   // only the exact text "0" means slot 2
        {0, 1, "00", "disk1", "Individual JBOD"},
        {0, 1, " 0", "disk1", "Individual JBOD"},
        {0, 0, "0", "disk2", "Individual JBOD"},
        {-1, 2, "1048576", "", ""},   // nothing chosen
        {4, 2, "1048576", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.disks << " '" << c.disk1Size << "'");
        NAS working;
        working.SetRaidType("None");   // what the manual path starts from
        StoreVolumeSettings(working, GetVolumeSettings(c.index, c.disks, c.disk1Size));
        EXPECT_EQ("/dev/md0", working.GetDevNode());
        EXPECT_EQ("Internal", working.GetInterface());
        EXPECT_EQ("XFS", working.GetFSType());
        EXPECT_EQ(c.disk, working.GetDisk());
        EXPECT_EQ(c.raid, working.GetRaidType());
    }
}

TEST(VolumeSettings, UntranslatedInGerman)
{
    German german;
    ASSERT_TRUE(german.Loaded());
    EXPECT_EQ("RAID 1 - empfohlen", GetVolumeChoices(2).texts[3]);
    const VolumeSettings s = GetVolumeSettings(0, 1, "0");
    EXPECT_EQ("Individual JBOD", s.raidType);
    EXPECT_EQ("disk2", s.disk);
    EXPECT_EQ("RAID1", GetVolumeSettings(3, 2, "1").raidType);
}

TEST(VolumeCapacity, LabelsByEntryAndSizes)
{
    struct Case
    {
        int index;
        const char* disk1;
        const char* disk2;
        const char* slot1;
        const char* slot2;
        const char* total;
    };
    const Case cases[] = {
        {3, "2097152", "2097152", "2.0GB\n(Slot 1)", "2.0GB\n(Slot 2)", "2.0GB (Total Capacity)"},
        {0, "2097152", "2097152", "2.0GB\n(Slot 1)", "2.0GB\n(Slot 2)", "4.0GB (Total Capacity)"},
        {3, "1048576", "524288", "1.0GB\n(Slot 1)", "0.5GB\n(Slot 2)", "0.5GB (Total Capacity)"},
        {3, "524288", "1048576", "0.5GB\n(Slot 1)", "1.0GB\n(Slot 2)", "0.5GB (Total Capacity)"},
        {0, "1048576", "524288", "1.0GB\n(Slot 1)", "0.5GB\n(Slot 2)", "1.5GB (Total Capacity)"},
        {1, "1048576", "524288", "1.0GB\n(Slot 1)", "0.5GB\n(Slot 2)", "1.5GB (Total Capacity)"},
        {2, "1048576", "524288", "1.0GB\n(Slot 1)", "0.5GB\n(Slot 2)", "1.5GB (Total Capacity)"},
        {0, "0", "1048576", "0.0GB\n(Slot 1)", "1.0GB\n(Slot 2)", "1.0GB (Total Capacity)"},   // one disk, slot 2
        {1, "N/A", "", "0.0GB\n(Slot 1)", "0.0GB\n(Slot 2)", "0.0GB (Total Capacity)"},
        {2, "1048576 KB", "x1", "1.0GB\n(Slot 1)", "0.0GB\n(Slot 2)", "1.0GB (Total Capacity)"},
        {-1, "1048576", "1048576", "1.0GB\n(Slot 1)", "1.0GB\n(Slot 2)", "0.0GB (Total Capacity)"},
        {0, "3906250000", "104857", "3725.3GB\n(Slot 1)", "0.1GB\n(Slot 2)", "3725.4GB (Total Capacity)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.disk1 << " " << c.disk2);
        const VolumeCapacityLabels labels = GetVolumeCapacityLabels(c.index, c.disk1, c.disk2);
        EXPECT_EQ(c.slot1, labels.slot1);
        EXPECT_EQ(c.slot2, labels.slot2);
        EXPECT_EQ(c.total, labels.total);
    }
}

// The decimal separator is "." whatever number format is in force.
TEST(VolumeCapacity, PointAsDecimalSeparator)
{
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const wxString shown = FormatGigabytes(1572864);
    std::locale::global(saved);
    EXPECT_EQ("1.5", shown);

    German german;
    ASSERT_TRUE(german.Loaded());
    EXPECT_EQ(wxString::FromUTF8("1.5GB (Gesamtkapazit\xC3\xA4t)"),
              GetVolumeCapacityLabels(0, "1048576", "524288").total);
}

// ---------------------------------------------------------------------------
// Admin password

TEST(PasswordEntries, StoredOnlyWhenBothBoxesAgree)
{
    struct Case
    {
        const char* newPassword;
        const char* verify;
        PasswordEntryResult result;
        const char* stored;   // the new admin password afterwards
    };
    // The record holds the login password and a password from an earlier visit.
    const Case cases[] = {
        {"s3cret pw", "s3cret pw", PasswordEntryResult::NewPassword, "s3cret pw"},
        {"", "", PasswordEntryResult::KeepPassword, "login-pw"},   // emptied later: back to the login password
        {"Secret", "secret", PasswordEntryResult::Mismatch, "earlier"},
        {"secret", "secret ", PasswordEntryResult::Mismatch, "earlier"},
        {"secret", "", PasswordEntryResult::Mismatch, "earlier"},
        {"", "secret", PasswordEntryResult::Mismatch, "earlier"},
        {"p\xC3\xA4ss", "p\xC3\xA4ss", PasswordEntryResult::NewPassword, "p\xC3\xA4ss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.newPassword << "' '" << c.verify << "'");
        NAS working;
        working.SetAdminPassword(wxString("login-pw"));
        working.SetNewAdminPassword("earlier");
        EXPECT_EQ(c.result,
                  StorePasswordEntries(working, wxString::FromUTF8(c.newPassword), wxString::FromUTF8(c.verify)));
        EXPECT_EQ(wxString::FromUTF8(c.stored), working.GetNewAdminPassword());
        EXPECT_EQ("login-pw", working.GetAdminPassword());
    }
}

// ---------------------------------------------------------------------------
// Summary

TEST(ConfirmSummary, HddTextAndEraseWarningByRaidType)
{
    struct Case
    {
        const char* raid;
        const char* hdd;
        bool warning;
    };
    const Case cases[] = {
        {"Individual JBOD", "Individual Disks", true},
        {"JBOD", "JBOD", true},
        {"RAID0", "RAID0", true},
        {"RAID1", "RAID1", true},
        {"None", "None", false},
        {"", "", false},
        {"N/A", "N/A", true},
        {"none", "none", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raid);
        NAS working;
        working.SetRaidType(c.raid);
        const ConfirmSummaryTexts texts = GetConfirmSummary(working, "", false);
        EXPECT_EQ(c.hdd, texts.hdd);
        EXPECT_EQ(c.warning, ShowsEraseWarning(texts.hdd));
    }
}

TEST(ConfirmSummary, OtherLines)
{
    struct Case
    {
        unsigned char dhcp;
        bool password;
        const char* network;
        const char* passwordText;
    };
    const Case cases[] = {
        {1, true, "DHCP", "Yes"},
        {0, false, "Static IP", "No"},
        {2, false, "DHCP", "No"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.dhcp));
        NAS working;
        working.SetHostName("Bramble-01");
        working.SetDHCP(c.dhcp);
        const ConfirmSummaryTexts texts = GetConfirmSummary(working, "(GMT-07:00) Arizona", c.password);
        EXPECT_EQ("Bramble-01", texts.serverName);
        EXPECT_EQ("(GMT-07:00) Arizona", texts.timeZone);
        EXPECT_EQ(c.network, texts.network);
        EXPECT_EQ(c.passwordText, texts.password);
    }
}

TEST(ConfirmSummary, GermanTextsAndUntranslatedNone)
{
    German german;
    ASSERT_TRUE(german.Loaded());
    // The catalogue translates the word "None" ("Keine"); the summary shows the RAID type as stored.
    NAS working;
    working.SetDHCP(0);
    working.SetRaidType("None");
    ConfirmSummaryTexts texts = GetConfirmSummary(working, "", true);
    EXPECT_EQ("None", texts.hdd);
    EXPECT_FALSE(ShowsEraseWarning(texts.hdd));
    EXPECT_EQ("Statische IP", texts.network);
    EXPECT_EQ("Ja", texts.password);

    working.SetRaidType("Individual JBOD");
    texts = GetConfirmSummary(working, "", false);
    EXPECT_EQ("Einzelne Festplatten", texts.hdd);
    EXPECT_TRUE(ShowsEraseWarning(texts.hdd));
}

TEST(ConfirmSummary, DateAndTimeFromOneReading)
{
    struct Case
    {
        wxDateTime now;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {wxDateTime(31, wxDateTime::Dec, 2026, 23, 59, 59), "2026-12-31", "23:59:59"},
        {wxDateTime(2, wxDateTime::Jan, 2027, 7, 4, 5), "2027-01-02", "07:04:05"},
    };
    for (const Case& c : cases) {
        NAS working;
        StampDateTime(working, c.now);
        EXPECT_EQ(c.date, working.GetCurDate());
        EXPECT_EQ(c.time, working.GetCurTime());
    }
}
