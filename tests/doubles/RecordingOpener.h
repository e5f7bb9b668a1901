// Test double of the opener: keeps what it was asked to open.
#ifndef BRAMBLE_TESTS_DOUBLES_RECORDINGOPENER_H
#define BRAMBLE_TESTS_DOUBLES_RECORDINGOPENER_H

#include "platform/Opener.h"

#include <vector>

class RecordingOpener : public Opener
{
public:
    bool Open(const wxString& urlOrPath, const wxString& shownForm = wxString()) override
    {
        opened.push_back(urlOrPath);
        shown.push_back(shownForm.empty() ? urlOrPath : shownForm);
        return result;
    }
    std::vector<wxString> opened;
    std::vector<wxString> shown;   // how each target may be named in logs and messages
    bool result = true;
};

#endif
