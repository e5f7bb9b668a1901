#include "core/KTBLog.h"

#include <gtest/gtest.h>

#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include <sstream>
#include <vector>

// The program's log as a user reads it: the times of its lines never go back,
// also where a line that took its time first (another thread's, formatted
// slowly) reaches the log after a later one: it is written with the time of
// the line before it.
TEST(ProgramLog, TheTimesOfItsLinesNeverGoBack)
{
    std::ostringstream out;
    wxLog::FlushActive();
    wxLog* old = wxLog::SetActiveTarget(KTBNewLogTarget(&out));
    const wxString format = wxLog::GetTimestamp();
    wxLog::SetTimestamp("%H:%M:%S.%l");
    // Noon UTC: no local time of the lines crosses midnight.
    const wxLongLong_t noon =
        wxDateTime(15, wxDateTime::Dec, 2026, 12, 0, 0).FromTimezone(wxDateTime::UTC).GetValue().GetValue();
    std::vector<wxString> expected;
    for (const int s : {0, 5, 2, 7}) {
        wxLogRecordInfo info(__FILE__, __LINE__, __func__, wxLOG_COMPONENT);
        info.timestampMS = noon + s * 1000;
        wxLog::OnLog(wxLOG_Message, wxString::Format("taken at +%d s", s), info);
        expected.push_back(wxDateTime((wxLongLong)(noon + (s == 2 ? 5 : s) * 1000)).Format("%H:%M:%S.%l") +
                           ": taken at +" + wxString::Format("%d s", s));
    }
    delete wxLog::SetActiveTarget(old);
    wxLog::SetTimestamp(format);

    const wxArrayString lines = wxStringTokenize(wxString::FromUTF8(out.str().c_str()), "\n");
    ASSERT_EQ(lines.size(), expected.size()) << out.str();
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << out.str();
}
