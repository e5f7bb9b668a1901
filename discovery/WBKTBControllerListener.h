// What the discovery controller tells the windows: what happened, named as it happened.
// The application implements it with its device list, main screen, wizard pages and
// upload queue; tests use a recording double. What the controller asks of the windows
// goes through WBKTBControllerQueries. Every call comes on the main thread. A call
// whose window or page does not exist yet (for instance the wizard's pages before the
// wizard was first opened) must do nothing.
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

    // The map of all devices (WBKTBController::GetAllNAS()) changed: the device list
    // rebuilds its rows (WBKTB_SeekerDlg::UpdateList).
    virtual void OnDeviceListChanged() {}

    // The selected record took an answer: the main screen reloads every shown value
    // from it (WBKTB_MainDlg::RefreshInfo).
    virtual void OnSelectedDeviceChanged() {}
    // A device was selected (by itself, or by the user's choice among claims): the main
    // screen is shown.
    virtual void OnDeviceSelected() {}

    // The device's answer to the network-settings request (the wizard's network-check
    // page, WBKTBInitWiz_CheckNet); `answer` is only valid during the call.
    virtual void OnNetworkSettingsDone(const NAS& /*answer*/) {}
    virtual void OnNetworkSettingsFailed() {}

    // A progress report of the wizard's apply (its progress page, WBKTBInitWiz_GoSetup):
    // the percentage, the text of the step (empty: none to show), and that a report
    // came, which starts the page's time-out again.
    virtual void OnSetupProgress(int /*percent*/) {}
    virtual void OnSetupStep(const wxString& /*text*/) {}
    virtual void OnSetupReportHeard() {}

    // Several hosts answer as one device, or the device answered with another public
    // key: `claim` as it stands now. The device is withdrawn until the user has chosen
    // (WBKTBController::ChooseClaim, Connect, or a Refresh). Told at each change of the
    // claim, which may come in a storm: show it through WBKTBController::TakeClaimToShow.
    virtual void OnDeviceClaimed(const DeviceClaim& /*claim*/) {}
    // A device selected by itself was withdrawn by a claim: the device list is shown,
    // the main screen hidden.
    virtual void OnSelectionWithdrawn() {}
    // The device `mac` (MAC text, lower case) is withdrawn by a claim (true), or no
    // longer (false: the user chose, connected to it, or pressed Refresh). Told once
    // per change: no upload goes to the device in between.
    virtual void OnWithdrawalChanged(const wxString& /*mac*/, bool /*withdrawn*/) {}

    // At start-up the remembered device `mac` did not answer where it was kept, and
    // several senders (`addresses`) answered for it from elsewhere: it is not followed
    // to any of them; the user chooses in the device list.
    virtual void OnRememberedDeviceDisputed(const wxString& /*mac*/, const std::vector<wxString>& /*addresses*/) {}

    // Device `mac` is known to be where it was taken: the start-up wait ended with it
    // answering from one sender alone (or its two ports), the user chose it (the claim
    // window, Connect in the device list), or a search the user started heard it alone
    // at the address kept for its upload jobs. What waited for its word may go on.
    virtual void OnDeviceConfirmed(const wxString& /*mac*/) {}

    // The device whose MAC text equals `mac` exactly is now reached at `address`: every
    // upload job of it goes there (DorvikJobQueueDlg::UpdateJobsAddress).
    virtual void OnDeviceAddressChanged(const wxString& /*mac*/, const wxString& /*address*/) {}
};

#endif
