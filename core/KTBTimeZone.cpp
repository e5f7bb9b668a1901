/*
 * Builds the entries of the time-zone list from TimeZoneList and finds the row for a UTC offset.
 * The row search relies on the table being sorted by ascending offset. A caller can pass the
 * result of KTBLocalUtcOffset to it to find the computer's own row.
 */
#include "core/KTBTimeZone.h"

#include "core/KTBDefs.h"

int KTBTimeZoneEntryCount()
{
    int count = 0;
    // The bound is tested first, so a table without an empty name is not read past its end.
    while (count < TIME_ZONE_ROWS && !TimeZoneList[count].displayName.empty())
        ++count;
    return count;
}

wxString KTBTimeZoneEntryText(int row)
{
    const _TimeZone& zone = TimeZoneList[row];
    // wxTimeSpan::Format writes the minus sign of a negative span itself.
    const wxString prefix = zone.offset.IsNegative() ? wxString(wxT("(GMT")) : wxString(wxT("(GMT+"));
    return prefix + zone.offset.Format(wxT("%H:%M")) + wxT(") ") + zone.displayName;
}

wxArrayString KTBTimeZoneEntryTexts()
{
    wxArrayString texts;
    const int count = KTBTimeZoneEntryCount();
    for (int row = 0; row < count; ++row)
        texts.Add(KTBTimeZoneEntryText(row));
    return texts;
}

int KTBTimeZoneRowForOffset(const wxTimeSpan& offset)
{
    int row = 0;
    for (; row < TIME_ZONE_ROWS && !TimeZoneList[row].displayName.empty(); ++row) {
        if (offset == TimeZoneList[row].offset)
            break;
        if (offset < TimeZoneList[row].offset) {
            // Between neighbouring rows at +05:30 and +05:45, +05:40 stops at the second and steps
            // back to the first.
            --row;
            break;
        }
    }
    const int count = KTBTimeZoneEntryCount();
    if (row < 0)
        row = 0;
    if (row >= count)
        row = count - 1;
    return row;
}

wxTimeSpan KTBLocalUtcOffset(const wxDateTime& when)
{
    // The same broken-down time read once as local and once as UTC.
    const wxDateTime::Tm utc = when.GetTm(wxDateTime::UTC);
    // This constructor takes its fields as local time: at UTC+2, 12:00 local gives 10:00 here, and
    // the difference is +2 hours.
    wxDateTime asUtc(utc.mday, utc.mon, utc.year, utc.hour, utc.min, utc.sec);
    return when - asUtc;
}
