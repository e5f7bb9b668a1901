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

// What a server or a file name brings into a line (a reply's terminal escape
// codes, a carriage return that would write over the line, a mark that turns
// the direction of the text after it, so that the line reads otherwise than
// it is written) is shown as text: the terminal that shows the log never acts
// on it. Line ends and tabs stay.
TEST(ProgramLog, ControlCharactersAreShownAsText)
{
    const struct
    {
        const char* logged;
        const char* written;
    } cases[] = {
        {"421 \x1b[31mToo many\x1b[0m connections", "421 \\x1b[31mToo many\\x1b[0m connections"},
        {"550 No\rJob 1 completed", "550 No\\x0dJob 1 completed"},
        {"bell\x07 and delete\x7f", "bell\\x07 and delete\\x7f"},
        {"a C1 \xc2\x9b"
         "2J clear",
         "a C1 \\x9b2J clear"},
        // Each mark that turns the direction of what follows, at the ends of its
        // ranges: embeddings and overrides, isolates, and the two lone marks.
        {"550 \xe2\x80\xaa"
         "a \xe2\x80\xae"
         "gpj.exe",
         "550 \\u202aa \\u202egpj.exe"},
        {"\xe2\x81\xa6"
         "x\xe2\x81\xa9"
         " y\xe2\x80\x8e"
         "z\xe2\x80\x8f",
         "\\u2066x\\u2069 y\\u200ez\\u200f"},
        // Beside them, what is text stays: a zero-width joiner, a hyphen, a
        // superscript zero.
        {"a\xe2\x80\x8d"
         "b \xe2\x80\x90 \xe2\x81\xb0",
         "a\xe2\x80\x8d"
         "b \xe2\x80\x90 \xe2\x81\xb0"},
        {"one\ttab", "one\ttab"},
        {"caf\xc3\xa9 \xe5\x9c\x96", "caf\xc3\xa9 \xe5\x9c\x96"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        std::ostringstream out;
        wxLog::FlushActive();
        wxLog* old = wxLog::SetActiveTarget(KTBNewLogTarget(&out));
        const wxString format = wxLog::GetTimestamp();
        wxLog::SetTimestamp("");
        wxLogMessage("%s", wxString::FromUTF8(c.logged));
        delete wxLog::SetActiveTarget(old);
        wxLog::SetTimestamp(format);
        EXPECT_EQ(wxString::FromUTF8(out.str().c_str()).Trim(), wxString::FromUTF8(c.written)) << out.str();
    }
}
