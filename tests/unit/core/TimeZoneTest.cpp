/*
 * Checks the time zone table: the texts of its rows, the search from a UTC offset to a row, and
 * the local offset on a given date. The search gives an index that serves both the entry texts and
 * TimeZoneList, so most rows are found by offset here.
 */
#include "core/KTBDefs.h"
#include "core/KTBTimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

TEST(TimeZoneList, EntriesReadAsOffsetAndName)
{
    EXPECT_EQ(KTBTimeZoneEntryCount(), 92);
    EXPECT_EQ(KTBTimeZoneEntryTexts().size(), 92u);
    const int newfoundland = KTBTimeZoneRowForOffset(wxTimeSpan(-3, -30));
    EXPECT_EQ(KTBTimeZoneEntryText(newfoundland), "(GMT-03:30) Newfoundland");
    EXPECT_EQ(KTBTimeZoneEntryText(0), "(GMT-12:00) Eniwetok,Kwajalein");
    EXPECT_TRUE(KTBTimeZoneEntryText(KTBTimeZoneRowForOffset(wxTimeSpan(0))).StartsWith("(GMT+00:00) "));
    EXPECT_TRUE(KTBTimeZoneEntryText(KTBTimeZoneRowForOffset(wxTimeSpan(5, 45))).EndsWith("Kathmandu"));
}

TEST(TimeZoneList, RowSearchTakesFirstEqualOrLastSmallerAndClamps)
{
    const int pacific = KTBTimeZoneRowForOffset(wxTimeSpan(-8, 0));
    EXPECT_EQ(TimeZoneList[pacific].displayName, "Pacific Time (US & Canada)");   // first of two -08:00 rows
    // Between -08:00 and -07:00: the last -08:00 row.
    EXPECT_EQ(KTBTimeZoneRowForOffset(wxTimeSpan(-7, -30)), pacific + 1);
    // Offsets outside the table give its end rows, 0 and 91 of 92, so the result can always be
    // used as an index.
    EXPECT_EQ(KTBTimeZoneRowForOffset(wxTimeSpan(-13, 0)), 0);
    EXPECT_EQ(KTBTimeZoneRowForOffset(wxTimeSpan(15, 0)), 91);
    EXPECT_EQ(TimeZoneList[KTBTimeZoneRowForOffset(wxTimeSpan(-4, -30))].displayName, "Caracas");
}

TEST(TimeZoneList, LocalOffsetIncludesDaylightSaving)
{
    const char* old = std::getenv("TZ");
    // setenv() may invalidate what getenv() returned, so the text is copied first; old is later
    // only tested for null.
    const wxString saved = old ? wxString(old) : wxString();
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    EXPECT_EQ(KTBLocalUtcOffset(wxDateTime(15, wxDateTime::Jul, 2026, 12, 0, 0)), wxTimeSpan(2, 0));
    EXPECT_EQ(KTBLocalUtcOffset(wxDateTime(15, wxDateTime::Jan, 2026, 12, 0, 0)), wxTimeSpan(1, 0));
    setenv("TZ", "Asia/Kathmandu", 1);
    tzset();
    EXPECT_EQ(KTBLocalUtcOffset(wxDateTime(15, wxDateTime::Jan, 2026, 12, 0, 0)), wxTimeSpan(5, 45));
    if (old)
        setenv("TZ", saved.utf8_str(), 1);
    else
        unsetenv("TZ");
    // TZ belongs to the whole process, so later tests need it restored and read again.
    tzset();
}
