// Keeps what is logged while alive (verbose messages included), in place of
// the active log target.
#ifndef BRAMBLE_TESTS_DOUBLES_LOGCAPTURE_H
#define BRAMBLE_TESTS_DOUBLES_LOGCAPTURE_H

#include <wx/log.h>

struct LogCapture : wxLog
{
    LogCapture() : m_old(wxLog::SetActiveTarget(this)), m_verbose(wxLog::GetVerbose()) { wxLog::SetVerbose(true); }
    ~LogCapture() override
    {
        wxLog::SetVerbose(m_verbose);
        wxLog::SetActiveTarget(m_old);
    }
    // The message alone, without the time stamp.
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override { text << msg << wxT("\n"); }
    wxString text;
    wxLog* m_old;
    bool m_verbose;
};

#endif
