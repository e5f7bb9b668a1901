/*
 * Pins constant tables row by row, so that a row inserted, dropped or moved shows up as a failure.
 * The time zone table has no count and is walked up to the first empty display name, while the
 * extension lists are walked by their counts. The tests only read the tables, so they can run in
 * any order.
 */
#include "core/KTBDefs.h"

#include <gtest/gtest.h>

TEST(TimeZoneList, OrderedRowsWhoseTextsMatchTheirOffsets)
{
    int rows = 0;
    // The empty display name is the only thing that stops this walk. With 92 rows the last zone is
    // row 91, and row 92 is the end mark.
    while (!TimeZoneList[rows].displayName.empty())
        ++rows;
    EXPECT_EQ(rows, 92);
    EXPECT_EQ(TimeZoneList[91].displayName, "Nuku'alofa");
    EXPECT_EQ(TimeZoneList[92].offset, wxTimeSpan(99, 0));
    EXPECT_TRUE(TimeZoneList[92].tzName.empty() && TimeZoneList[92].offsetText.empty());

    for (int i = 0; i < rows; ++i) {
        const _TimeZone& z = TimeZoneList[i];
        // Zones may share an offset, so equal neighbours are in order; only a step back fails.
        if (i > 0) {
            EXPECT_GE(z.offset, TimeZoneList[i - 1].offset) << i;
        }
        // "+HHMM"/"-HHMM" states the same span, minutes signed like the hours.
        ASSERT_EQ(z.offsetText.length(), 5u) << i;
        long hh = 0, mm = 0;
        ASSERT_TRUE(z.offsetText.Mid(1, 2).ToLong(&hh) && z.offsetText.Mid(3, 2).ToLong(&mm)) << i;
        // The sign applies to the whole sum: "-0430" gives -(4 * 60 + 30) = -270 minutes. Applied
        // to the hours alone, it would give -210.
        const long minutes = (z.offsetText[0] == '-' ? -1 : 1) * (hh * 60 + mm);
        EXPECT_EQ(z.offset.GetMinutes(), minutes) << i << " " << z.displayName;
    }
}

TEST(TimeZoneList, KeepsTheRowsReadersDependOn)
{
    // Returns the lowest row with this offset, or -1 when there is none, so a row put before it
    // with the same offset changes the answer.
    auto firstWithOffset = [](const wxTimeSpan& offset) {
        for (int i = 0; !TimeZoneList[i].displayName.empty(); ++i)
            if (TimeZoneList[i].offset == offset)
                return i;
        return -1;
    };
    EXPECT_EQ(firstWithOffset(wxTimeSpan(-7, 0)), 6);
    EXPECT_EQ(firstWithOffset(wxTimeSpan(0, 0)), 31);
    EXPECT_EQ(firstWithOffset(wxTimeSpan(1, 0)), 34);
    // Both parts are negative, as wxTimeSpan adds them: -4 hours and +30 minutes would be -210
    // minutes.
    EXPECT_EQ(TimeZoneList[17].offset, wxTimeSpan(-4, -30));
    EXPECT_EQ(TimeZoneList[7].displayName, "Arizona");
    EXPECT_EQ(TimeZoneList[9].displayName, "Arizona");
    EXPECT_EQ(TimeZoneList[53].tzName, "Iran");
    EXPECT_EQ(TimeZoneList[68].tzName, "Aska/Krasnoyask");
}

TEST(MediaTables, ClassifyByFirstListInOrder)
{
    struct List
    {
        const wxString* entries;
        int count;
        int kind;
    };
    const List lists[] = {{TorrentExtList, TORRENT_EXT_COUNT, 1},
                          {PhotoExtList, PHOTO_EXT_COUNT, 2},
                          {AudioExtList, AUDIO_EXT_COUNT, 3},
                          {VideoExtList, VIDEO_EXT_COUNT, 4}};
    // The first list that holds the extension decides, so the order of the lists matters. The
    // comparison is exact: "JPG" is found in no list and gives 0.
    auto kindOf = [&](const wxString& ext) {
        for (const List& l : lists)
            for (int i = 0; i < l.count; ++i)
                if (l.entries[i] == ext)
                    return l.kind;
        return 0;
    };
    struct Case
    {
        const char* ext;
        int kind;
    };
    for (const Case& c : {Case{"torrent", 1}, Case{"ppm", 2}, Case{"3gp", 3}, Case{"m3u", 3}, Case{"sub", 4},
                          Case{"ts", 4}, Case{"m2ts", 4}, Case{"qtif", 2}, Case{"JPG", 0}, Case{"txt", 0}})
        EXPECT_EQ(kindOf(c.ext), c.kind) << c.ext;

    wxString name = "a:b?c";
    for (int i = 0; i < INVALID_NAME_CHAR_COUNT; ++i)
        name.Replace(InvalidNameChars[i], "_");
    EXPECT_EQ(name, "a_b_c");
    EXPECT_EQ(VolTypeNames2Disk[3], "RAID 1 - recommended");
    EXPECT_EQ(VolTypeImages1Disk[0], VolTypeImages2Disk[1]);
}
