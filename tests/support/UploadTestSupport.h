// Shared pieces of the upload engine's tests: a sink that records the queue's
// messages, a tag reader with fixed answers, and the scratch folder.
#ifndef BRAMBLE_TESTS_SUPPORT_UPLOADTESTSUPPORT_H
#define BRAMBLE_TESTS_SUPPORT_UPLOADTESTSUPPORT_H

#include "platform/MediaTagReader.h"
#include "tests/doubles/LogCapture.h"
#include "upload/JobListMessage.h"
#include "tests/support/TempFolder.h"

#include <wx/log.h>
#include <wx/string.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class RecordingSink : public JobListSink
{
public:
    void PostJobListMessage(const JobListMessage& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(message);
    }
    std::vector<JobListMessage> Messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::vector<JobListMessage> m_messages;
};

// Answers by file name: name -> (performer, album).
class FixedTagReader : public MediaTagReader
{
public:
    void Read(const wxString& path, wxString* performer, wxString* album) override
    {
        const wxString name = path.AfterLast('/');
        auto it = tags.find(name);
        *performer = it == tags.end() ? wxString() : it->second.first;
        *album = it == tags.end() ? wxString() : it->second.second;
    }
    std::map<wxString, std::pair<wxString, wxString>> tags;
};

// What a LogCapture holds, lines of other threads included (they reach the
// log target on the main thread, which calls this).
inline wxString Logged(LogCapture& log)
{
    wxLog::FlushActive();
    return log.text;
}

// The row of a job that waits out a pause after its device refused it: the
// cause, then when it is tried again (hours:minutes:seconds).
inline bool SaysRetry(const wxString& status, const wxString& cause)
{
    wxString time;
    if (!status.StartsWith(cause + ", retry at ", &time) || time.length() != 8)
        return false;
    for (size_t i = 0; i < time.length(); ++i)
        if (i % 3 == 2 ? time[i] != ':' : (time[i] < '0' || time[i] > '9'))
            return false;
    return true;
}

// The same job's row at any moment of its wait: waiting out the pause, or
// being tried again.
inline bool NamesRefusal(const wxString& status, const wxString& cause)
{
    return SaysRetry(status, cause) || status == cause + ", trying again";
}

// How many times `part` stands in `text`.
inline int Count(const wxString& text, const wxString& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != wxString::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

#endif
