#include "ui/SeekerLogic.h"

#include "discovery/WBKTBController.h"
#include "ui/MainDlgLogic.h"

#include <wx/intl.h>

wxString SeekerStatusName(unsigned char status)
{
    return GetStatusDisplayName(status);
}

std::vector<SeekerRow> BuildSeekerRows(WBKTBController& controller)
{
    std::vector<SeekerRow> rows;
    NASLIST& all = controller.GetAllNAS();
    for (NASLIST::iterator it = all.begin(); it != all.end(); ++it) {
        const NAS& nas = it->second;
        SeekerRow row;
        row.key = it->first;
        row.status = SeekerStatusName(nas.GetStatus());
        row.hostName = nas.GetHostName();
        row.address = controller.GetReachableIP(nas);
        rows.insert(rows.begin(), row);
    }
    return rows;
}
