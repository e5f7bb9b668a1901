// What the discovery controller asks of the windows while it handles an answer. The
// application answers from its device list and wizard pages; tests use a double.
// Main thread only. Without an implementation set, every answer is false or empty.
#ifndef BRAMBLE_DISCOVERY_WBKTBCONTROLLERQUERIES_H
#define BRAMBLE_DISCOVERY_WBKTBCONTROLLERQUERIES_H

#include "core/KTBDispute.h"

#include <wx/string.h>

#include <vector>

class WBKTBControllerQueries
{
public:
    virtual ~WBKTBControllerQueries() {}

    // Whether a newly heard device may be selected by itself (the device list's
    // WBKTB_SeekerDlg::m_autoSelect).
    virtual bool MayAutoSelect() { return false; }
    // Whether the wizard's admin-password page holds a new password
    // (WBKTBInitWiz_Passwd::IsPasswordEntered); false when the page does not exist.
    virtual bool IsAdminPasswordEntered() { return false; }
    // The devices (MAC texts) whose uploads wait because nothing placed them
    // (upload/UploadDoor.h): the controller asks for them (StartAsking).
    virtual std::vector<wxString> DevicesUploadsWaitFor() { return std::vector<wxString>(); }

    // The upload door's record (upload/UploadDoor.h), the one answer to where each
    // device is, who disputes it and whether it is the user's; the controller keeps
    // no copy of it.
    // Whether device `mac` is the user's: the upload login's device, the remembered
    // one, or one that a queued job names, whatever its state.
    virtual bool IsUsersDevice(const wxString& /*mac*/) { return false; }
    // Whether IsUsersDevice knows every device of the user: false while the
    // saved jobs are still being read back at start-up.
    virtual bool KnowsUsersDevices() { return false; }
    // Where device `mac` was placed (in this run, or in the run whose dispute on it
    // is kept); empty when nowhere. *hosts (when given): the hosts that dispute it
    // there, first heard first; empty when no dispute is open.
    virtual wxString DeviceHome(const wxString& /*mac*/, std::vector<wxString>* hosts)
    {
        if (hosts)
            hosts->clear();
        return wxString();
    }
    // Every open dispute.
    virtual std::vector<KTBDispute> OpenDisputes() { return std::vector<KTBDispute>(); }

    // What device `mac`'s uploads wait for while the door has not placed it:
    // Looking (not placed: the program looks for it) or Checking (heard: the
    // wait its answer began runs); None once it is placed or disputed.
    enum class DoorWait
    {
        None,
        Looking,
        Checking,
    };
    virtual DoorWait DeviceDoorWait(const wxString& /*mac*/) { return DoorWait::None; }
};

#endif
