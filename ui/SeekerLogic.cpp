/*
 * Turns the controller's device records into the rows, tips, captions and messages of a device
 * list, without touching a window. BuildSeekerRows walks the map and has MakeSeekerRow fill each
 * row; SeekerRowTip later reads the row's flags back, so that the tip agrees with the status the
 * row shows. The remaining texts are worked out from the controller afresh at each call, and
 * SeekerNetworkProblem and SeekerNotFoundText return an empty string when there is nothing to say.
 * No state is kept between calls.
 */
#include "ui/SeekerLogic.h"

#include "discovery/WBKTBController.h"
#include "ui/MainDlgLogic.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <utility>

wxString SeekerStatusName(unsigned char status)
{
    return GetStatusDisplayName(status);
}

SeekerRow MakeSeekerRow(const WBKTBController& controller, const NAS& nas)
{
    SeekerRow row;
    // Several hosts answer as this device: Connect lets the user choose.
    row.disputed = controller.IsDisputed(&nas);
    row.newKey = controller.IsNewKeyRow(&nas);
    // A new key outranks a dispute: a row with both flags set reads "Other key". The device's own
    // status name shows only when neither flag is set.
    row.status = row.newKey ? _("Other key") : row.disputed ? _("Disputed") : SeekerStatusName(nas.GetStatus());
    row.hostName = nas.GetHostName();
    row.address = controller.GetReachableIP(nas);
    // On other rows home stays empty, and SeekerRowTip does not read it there.
    if (row.newKey)
        row.home = controller.NewKeyRowHome(&nas);
    return row;
}

wxString SeekerRowTip(const NAS& nas, const SeekerRow& row)
{
    wxString text;
    nas.GetInfoText(text, row.status);
    // An unknown former address counts as "at home", since the other wording states that the
    // device was elsewhere. With a home ending in .5 and an answer from .9 the tip takes the
    // "another address" form.
    if (row.newKey)
        text << SeekerNewKeyTip(row.home.empty() || row.address == row.home);
    else if (row.disputed)
        text << _("If this is your device's address (as the device or your router shows it), select this row and "
                  "press Connect.");
    return text;
}

std::vector<SeekerRow> BuildSeekerRows(WBKTBController& controller)
{
    std::vector<SeekerRow> rows;
    NASLIST& all = controller.GetAllNAS();
    for (NASLIST::iterator it = all.begin(); it != all.end(); ++it) {
        SeekerRow row = MakeSeekerRow(controller, it->second);
        // The key comes from the map entry, which MakeSeekerRow is not given.
        row.key = it->first;
        rows.push_back(std::move(row));
    }
    // The last key first. Reversed once: a row put at the front each time
    // would move every row already made, for every device.
    std::reverse(rows.begin(), rows.end());
    return rows;
}

wxString SeekerNetworkProblem(const WBKTBController& controller)
{
    if (!controller.HasUsableAdapter())
        return _("No usable network adapter was found, so no NAS can be searched for. Connect this computer to a "
                 "network, then start the program again.");
    // Asked second, as without an adapter the port is not what the user has to put right first.
    // Zero means the port is being listened on; another value is a system error code, which
    // wxSysErrorMsgStr turns into text.
    if (const int error = controller.GetListenError())
        return wxString::Format(_("Searching for a NAS is not possible: the program cannot receive the answers on "
                                  "UDP port %u (%s). Another program may be using that port. Close it, then start "
                                  "this program again."),
                                (unsigned)controller.GetUDPPort(), wxString(wxSysErrorMsgStr(error)));
    return wxString();
}

wxString SeekerNotFoundText(const WBKTBController& controller)
{
    const std::vector<wxString> missing = controller.DevicesNotListed();
    if (missing.empty())
        return wxString();
    if (missing.size() == 1)
        return wxString::Format(_("Your device %s has not answered yet. The program keeps searching for it: switch it "
                                  "on or connect it to this network, and it is listed here once it answers."),
                                controller.DeviceLabel(missing.front()));
    // A few named, so that the text keeps to the window.
    const size_t named = std::min<size_t>(missing.size(), 3);
    // With five devices missing, named is 3 and more is 2, so the list ends in "and 2 more"; with
    // two or three missing, more is 0 and nothing is added.
    wxString macs;
    for (size_t i = 0; i < named; ++i)
        macs << (i ? ", " : "") << controller.DeviceLabel(missing[i]);
    if (const size_t more = missing.size() - named)
        macs << " " << wxString::Format(wxPLURAL("and %zu more", "and %zu more", more), more);
    return wxString::Format(_("Your devices %s have not answered yet. The program keeps searching for them: switch "
                              "them on or connect them to this network, and each is listed here once it answers."),
                            macs);
}

wxString SeekerNewKeyTip(bool atHome)
{
    if (atHome)
        return _("This host answers at your device's address with another key than before, as a device does after "
                 "a reset. If you reset the device, select this row and press Connect.");
    return _("This host answers with your device's MAC and another key than before, at another address than the "
             "device's, as a device does after a reset. If you reset the device, select this row and press Connect.");
}

wxString SeekerCaption(const WBKTBController& controller)
{
    // One listed device is enough for the first caption, even while others are still awaited;
    // SeekerNotFoundText tells of those.
    if (!controller.GetAllNAS().empty())
        return _("The following devices were found on the network");
    if (!controller.DevicesNotListed().empty())
        return _("No device was found on the network yet");
    return _("No device has answered on the network");
}

wxString SeekerNewKeyQuestion(const WBKTBController& controller, const NAS& nas)
{
    const wxString device = controller.DeviceLabel(nas.GetMACText());
    const wxString address = controller.GetJobsAddress(nas);
    const wxString home = controller.NewKeyRowHome(&nas);
    // An unknown home takes this short wording too, because the long one names the former address
    // and would be left with a gap.
    if (home.empty() || home == address)
        return wxString::Format(_("The device %s at %s now answers with another key than the one the program kept for "
                                  "it. Take the device with its new key only if you reset it or replaced its "
                                  "firmware: your logins and uploads then go to it. Take it with the new key?"),
                                device, address);
    // The arguments fill the placeholders in the order device, home, address, address. A
    // translation that changes the order needs positional placeholders.
    return wxString::Format(_("The device %s was at %s; the host at %s answers with its MAC and another key than the "
                              "one the program kept for it. A reset device may come back at a new address, but "
                              "another host can answer with a device's MAC too: take it only if you reset the "
                              "device. Your logins, uploads and shares then follow it wherever it answers with that "
                              "key. Take the device at %s with its new key?"),
                            device, home, address, address);
}
