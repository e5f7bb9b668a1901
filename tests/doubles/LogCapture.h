// Keeps what is logged while alive (verbose messages included), in place of
// the active log target.
#ifndef BRAMBLE_TESTS_DOUBLES_LOGCAPTURE_H
#define BRAMBLE_TESTS_DOUBLES_LOGCAPTURE_H

#include <wx/log.h>

#include <vector>

struct LogCapture : wxLog
{
    LogCapture() : m_old(wxLog::SetActiveTarget(this)), m_verbose(wxLog::GetVerbose()) { wxLog::SetVerbose(true); }
    ~LogCapture() override
    {
        wxLog::SetVerbose(m_verbose);
        wxLog::SetActiveTarget(m_old);
    }
    // The message alone, without the time stamp; the time apart.
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo& info) override
    {
        text << msg << wxT("\n");
        times.push_back(info.timestampMS);
    }
    wxString text;
    std::vector<long long> times;   // of each message, in ms since 1970 (0: none given)
    wxLog* m_old;
    bool m_verbose;
};

#endif
