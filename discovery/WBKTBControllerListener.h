// What the discovery controller tells the windows. The application implements it with
// its device list, main screen, wizard pages and upload queue; tests use a recording double.
// Every call comes on the main thread. A call whose window or page does not exist yet
// (for instance the wizard's pages before the wizard was first opened) must do nothing.
#ifndef BRAMBLE_DISCOVERY_WBKTBCONTROLLERLISTENER_H
#define BRAMBLE_DISCOVERY_WBKTBCONTROLLERLISTENER_H

#include "discovery/DeviceClaims.h"

#include <wx/string.h>

#include <vector>

class NAS;

class WBKTBControllerListener
{
public:
    virtual ~WBKTBControllerListener() {}

    // Device list: rebuild its rows from WBKTBController::GetAllNAS() (WBKTB_SeekerDlg::UpdateList).
    virtual void UpdateDeviceList() {}
    // Device list: whether a newly heard device may be selected by itself
    // (WBKTB_SeekerDlg::m_autoSelect).
    virtual bool IsAutoSelect() { return false; }

    // Main screen: reload every shown value from the selected record (WBKTB_MainDlg::RefreshInfo).
    virtual void RefreshMainScreen() {}
    // Main screen: show it (Show(true) on WBKTB_MainDlg).
    virtual void ShowMainScreen() {}

    // Wizard network-check page (WBKTBInitWiz_CheckNet): the device's answer to the
    // network-settings request; `answer` is only valid during the call.
    virtual void OnConfigDone(const NAS& /*answer*/) {}
    virtual void OnConfigFailed() {}

    // Wizard admin-password page (WBKTBInitWiz_Passwd::IsPasswordEntered); false when the
    // page does not exist.
    virtual bool IsPasswordEntered() { return false; }

    // Wizard progress page (WBKTBInitWiz_GoSetup).
    virtual void SetProgress(int /*percent*/) {}
    virtual void SetStatusText(const wxString& /*text*/) {}
    virtual void ResetTimeout() {}

    // Several hosts answer as one device, or the device answered with another public
    // key: `claim` as it stands now. The device is withdrawn until the user has chosen
    // (WBKTBController::ChooseClaim, Connect, or a Refresh). Told at each change of the
    // claim, which may come in a storm: show it through WBKTBController::TakeClaimToShow.
    virtual void OnDeviceClaimed(const DeviceClaim& /*claim*/) {}
    // Device list: show it, the main screen hidden (a device selected by itself was
    // withdrawn by a claim).
    virtual void ShowDeviceList() {}

    // At start-up the remembered device `mac` did not answer where it was kept, and
    // several senders (`addresses`) answered for it from elsewhere: it is not followed
    // to any of them; the user chooses in the device list.
    virtual void OnRememberedDeviceDisputed(const wxString& /*mac*/, const std::vector<wxString>& /*addresses*/) {}

    // Upload queue (DorvikJobQueueDlg::UpdateJobsAddress): every job of the device whose
    // MAC text equals `mac` exactly gets `address`.
    virtual void UpdateJobsAddress(const wxString& /*mac*/, const wxString& /*address*/) {}
};

#endif
