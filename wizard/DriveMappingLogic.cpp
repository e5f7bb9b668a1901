#include "wizard/DriveMappingLogic.h"

#include <wx/intl.h>

const char* const kWizardShares[WIZ_SHARE_COUNT] = {wxTRANSLATE("admin"), wxTRANSLATE("public"), wxTRANSLATE("photo"),
                                                    wxTRANSLATE("music"), wxTRANSLATE("video")};

wxString JoinSelectedShares(const bool ticked[WIZ_SHARE_COUNT])
{
    wxString out;
    for (int i = 0; i < WIZ_SHARE_COUNT; ++i) {
        if (!ticked[i])
            continue;
        if (!out.empty())
            out += wxS(",");
        out += wxGetTranslation(kWizardShares[i]);
    }
    return out;
}

namespace
{
// This platform keeps no table of drive letters: every letter counts as in use.
bool DriveLetterInUse(int)
{
    return true;
}

wxString RemotePath(const wxString& address, const wxString& share)
{
    return wxS("\\\\") + address + wxS("\\") + share;
}
}

std::vector<DriveConnection> PlanDriveMapping(const wxString& address, const wxString& shares)
{
    std::vector<DriveConnection> out;
    wxString remaining = shares.Lower();
    wxString current = remaining.BeforeFirst(',');
    int letter = 'Z';
    // Every share before the last takes the first free letter from the current one down.
    while (current != remaining) {
        bool taken = false;
        while (letter >= 'A' && !taken) {
            if (!DriveLetterInUse(letter)) {
                out.push_back({wxString::Format("%c:", letter), RemotePath(address, current)});
                taken = true;
            }
            --letter;
        }
        remaining = remaining.AfterFirst(',');
        current = remaining.BeforeFirst(',');
    }
    // The last share takes the current letter as it is.
    if (letter >= 'A')
        out.push_back({wxString::Format("%c:", letter), RemotePath(address, current)});
    return out;
}
