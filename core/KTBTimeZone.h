// The time-zone list as the wizard and the settings dialog show it: one entry per
// row of TimeZoneList (entry i is row i), the row of a UTC offset, and the
// computer's own offset.
#ifndef BRAMBLE_CORE_KTBTIMEZONE_H
#define BRAMBLE_CORE_KTBTIMEZONE_H

#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/string.h>

// Number of entries: the rows before the terminator (92).
int KTBTimeZoneEntryCount();

// "(GMT+05:45) Kathmandu", "(GMT-03:30) Newfoundland", "(GMT+00:00) ...": the
// offset as hours and minutes, the display name as stored. row must be an entry.
wxString KTBTimeZoneEntryText(int row);

// Every entry's text, in row order.
wxArrayString KTBTimeZoneEntryTexts();

// Row search by offset: the first row with exactly this offset, else the row
// before the first row with a larger one (-1 below the first row, the
// terminator's number 92 above the last), then clamped to 0 .. entries - 1.
int KTBTimeZoneRowForOffset(const wxTimeSpan& offset);

// The computer's offset from UTC at `when` (local time minus the same moment as
// UTC, so daylight saving in force then counts).
wxTimeSpan KTBLocalUtcOffset(const wxDateTime& when = wxDateTime::Now());

#endif
