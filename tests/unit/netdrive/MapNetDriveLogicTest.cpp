// The network-drive dialog's choices: listed shares, drives per share, and
// the drive a combo value or a row names.
#include "netdrive/MapNetDriveLogic.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace
{
// Takes narrow literals as UTF-8, so a table row can spell its shares inline; an empty list gives
// an empty array.
wxArrayString List(std::initializer_list<const char*> texts)
{
    wxArrayString list;
    for (const char* t : texts)
        list.push_back(wxString::FromUTF8(t));
    return list;
}
}

TEST(MapNetDrive, ListsReadWriteAndReadOnlySharesInOrder)
{
    // Only an exact "rw" or "r" after the name passes: write-only "w", a missing access part,
    // uppercase "RW" and a second comma drop the entry, while ",r" stays as an empty name.
    EXPECT_EQ(KTBMappableShares(List({"public,rw", "photo,r", "admin,w", "music", "video,RW", "a,b,rw", ",r"})),
              List({"public", "photo", ""}));
    EXPECT_TRUE(KTBMappableShares(List({})).empty());
}

TEST(MapNetDrive, DrivesGoToTheShareTheirPathEndsWith)
{
    const wxArrayString shares = List({"public", "photo"});
    const struct
    {
        const char* what;
        wxArrayString entries;
        // One text per share, in the order of shares, empty where no drive matches; letters follow
        // entry order, each after a space, so Z then Y gives " Z Y".
        wxArrayString texts;
    } cases[] = {
        {"no drives (this platform)", List({}), List({"", ""})},
        {"two drives on one share", List({"Z: \\\\192.0.2.21\\photo", "Y: \\\\192.0.2.21\\photo"}), List({"", " Z Y"})},
        {"another host", List({"Z: \\\\192.0.2.99\\public"}), List({"", ""})},
        {"a share not listed", List({"Z: \\\\192.0.2.21\\music"}), List({"", ""})},
        {"a drive without a path", List({"X:"}), List({"", ""})},
        {"name compared exactly", List({"Z: \\\\192.0.2.21\\Public"}), List({"", ""})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KTBShareDriveTexts(shares, c.entries, "192.0.2.21"), c.texts) << c.what;
}

TEST(MapNetDrive, DriveNamedByAComboValueOrARow)
{
    const struct
    {
        const char* text;
        const char* comboDrive;
        // The first word, colon kept if present: " Z Y" gives "Z", though comboDrive is empty
        // there for lack of a colon.
        const char* firstDrive;
    } cases[] = {
        {"", "", ""}, {"Z:", "Z:", "Z:"}, {"Z: \\\\192.0.2.21\\photo", "Z:", "Z:"}, {" Z Y", "", "Z"}, {" Z", "", "Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KTBDrivePart(c.text), c.comboDrive) << "'" << c.text << "'";
        EXPECT_EQ(KTBFirstDrive(c.text), c.firstDrive) << "'" << c.text << "'";
    }
}
