#include "core/KTBLog.h"

#include <wx/thread.h>
#include <wx/time.h>

#include <iostream>

namespace
{
// The library's form, with the time stamp at the start of every line of a
// message, not only its first; a record made without a time gets the time it
// is written.
class EveryLineStamped : public wxLogFormatter
{
public:
    wxString Format(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) const override
    {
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
// thread logs after them is written after them.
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
        wxLogStream::DoLogRecord(level, msg, info);
    }

private:
    bool m_flushing = false;
};
}

wxLog* KTBNewLogTarget(std::ostream* out)
{
    return new ProgramLog(out ? out : &std::cerr);
}
