#include "core/KTBLog.h"

#include "core/KTBHelpers.h"

#include <wx/thread.h>
#include <wx/time.h>

#include <iostream>

namespace
{
// What a line carries from outside (a server's reply, a file's name) may hold
// control characters: a terminal that shows the log would act on them (an
// escape code, a carriage return that writes over the line), and a mark that
// turns the direction of the text after it makes the line read otherwise than
// it is written. Each is shown as text, "\x1b", "\u202e"; line ends and tabs
// stay.
wxString ControlsShown(const wxString& msg)
{
    wxString shown;
    shown.reserve(msg.length());
    for (wxString::const_iterator it = msg.begin(); it != msg.end(); ++it) {
        const wxUniChar::value_type c = (*it).GetValue();
        if (c == '\n' || c == '\t' || !IsControlOrDirectionMark(c))
            shown += *it;
        else if (c <= 0xFF)
            shown += wxString::Format("\\x%02x", (unsigned)c);
        else
            shown += wxString::Format("\\u%04x", (unsigned)c);
    }
    return shown;
}

// The library's form, with the time stamp at the start of every line of a
// message, not only its first; a record made without a time gets the time it
// is written.
class EveryLineStamped : public wxLogFormatter
{
public:
    wxString Format(wxLogLevel level, const wxString& given, const wxLogRecordInfo& info) const override
    {
        const wxString msg = ControlsShown(given);
        wxLogRecordInfo stamped(info);
        if (stamped.timestampMS == 0) {
            stamped.timestampMS = wxGetUTCTimeMillis().GetValue();
#if WXWIN_COMPATIBILITY_3_0
            stamped.timestamp = (time_t)(stamped.timestampMS / 1000);
#endif
        }
        wxString text = wxLogFormatter::Format(level, msg, stamped);
        if (text.find(wxS('\n')) != wxString::npos)
            text.Replace(wxS("\n"), wxS("\n") + FormatTimeMS(stamped.timestampMS));
        return text;
    }
};

// Messages of other threads wait for the main thread; one that the main
// thread logs after them is written after them. A message takes its time when
// its call begins, and reaches the log once it is formatted: one whose
// formatting took longer than another thread's message comes after it. Its
// time is then that of the line before it, so that the times of the lines
// never go back: they are in the order written.
class ProgramLog : public wxLogStream
{
public:
    explicit ProgramLog(std::ostream* out) : wxLogStream(out) { delete SetFormatter(new EveryLineStamped); }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override
    {
        if (!m_flushing && wxThread::IsMain() && wxLog::GetActiveTarget() == this) {
            m_flushing = true;
            wxLog::FlushActive();
            m_flushing = false;
        }
        wxLogRecordInfo inOrder(info);
        if (inOrder.timestampMS == 0)
            inOrder.timestampMS = wxGetUTCTimeMillis().GetValue();
        if (inOrder.timestampMS < m_lastMS)
            inOrder.timestampMS = m_lastMS;
        m_lastMS = inOrder.timestampMS;
#if WXWIN_COMPATIBILITY_3_0
        inOrder.timestamp = (time_t)(inOrder.timestampMS / 1000);
#endif
        wxLogStream::DoLogRecord(level, msg, inOrder);
    }

private:
    bool m_flushing = false;
    wxLongLong_t m_lastMS = 0;   // the time of the line written last
};
}

wxLog* KTBNewLogTarget(std::ostream* out)
{
    return new ProgramLog(out ? out : &std::cerr);
}
