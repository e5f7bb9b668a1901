// What the discovery controller tells the windows: what happened, named as it happened.
// The application implements it with its device list, main screen, wizard pages and
// upload queue; tests use a recording double. What the controller asks of the windows
// goes through WBKTBControllerQueries. Every call comes on the main thread. A call
// whose window or page does not exist yet (for instance the wizard's pages before the
// wizard was first opened) must do nothing.
#ifndef BRAMBLE_DISCOVERY_WBKTBCONTROLLERLISTENER_H
#define BRAMBLE_DISCOVERY_WBKTBCONTROLLERLISTENER_H

#include "core/KTBDispute.h"
#include "discovery/DeviceClaims.h"
#include "discovery/PlacementWaits.h"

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

    // The selected record took an answer, or where its device stands changed (the
    // upload door's word): the main screen reloads every shown value from it
    // (WBKTB_MainDlg::RefreshInfo).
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
    // (WBKTBController::ChooseClaim, or a Refresh). Told at each change of the claim,
    // which may come in a storm: show it through WBKTBController::TakeClaimToShow.
    virtual void OnDeviceClaimed(const DeviceClaim& /*claim*/) {}
    // A device selected by itself was withdrawn by a claim: the device list is shown,
    // the main screen hidden.
    virtual void OnSelectionWithdrawn() {}

    // At start-up the remembered device `mac` did not answer where it was kept, and
    // several senders answered for it from elsewhere (`addresses`, first heard first,
    // and `more` not listed): it is not followed to any of them; the user chooses in
    // the device list.
    virtual void OnRememberedDeviceDisputed(const wxString& /*mac*/, const std::vector<wxString>& /*addresses*/,
                                            size_t /*more*/)
    {
    }

    // Where device `mac` (MAC text, lower case) is for its uploads (the upload door,
    // upload/UploadDoor.h): a wait for answers ended with it heard alone at `address`
    // (chosen false), or the user chose that address: the claim window, Connect on
    // its row heard from one sender only, or new settings the user sent moved it
    // there (chosen true). Placed when its uploads go to `address` now, else why
    // not (a device disputed before, or placed elsewhere in this run, is not
    // placed by a wait).
    virtual PlacementWaits::Outcome OnDevicePlaced(const wxString& /*mac*/, const wxString& /*address*/,
                                                   bool /*chosen*/)
    {
        return PlacementWaits::Outcome::Placed;
    }
    // Device `mac` answered, and the wait that may place it began: its uploads
    // wait for that wait's end.
    virtual void OnDeviceHeard(const wxString& /*mac*/) {}
    // Device `mac`, asked as that wait ended, did not answer: it is not placed,
    // and its uploads wait for a wait that hears it again (UploadDoor::Unheard).
    virtual void OnDeviceUnheard(const wxString& /*mac*/) {}
    // Device `mac` answered from `address`, where its uploads would go, with its
    // key: a login that waits for its answer may go out (UploadDoor::Answered).
    virtual void OnDeviceAnswered(const wxString& /*mac*/, const wxString& /*address*/) {}
    // A second host answers as device `mac`: its uploads wait until the user has
    // chosen, whatever a Refresh or a later wait does.
    virtual void OnDeviceDisputed(const wxString& /*mac*/) {}
    // The user took device `mac`'s new key: where it was placed, or who disputed
    // it, no longer says where it is. Its uploads wait until a wait hears it
    // alone with that key, wherever it answers (UploadDoor::Rekeyed).
    virtual void OnDeviceRekeyed(const wxString& /*mac*/) {}
    // The user's device `mac` answered from `host`, away from where it was placed (in
    // this run, or in an earlier one whose dispute is still open): the door lists
    // `host` among the hosts that dispute it (UploadDoor::Away). A wait that hears it
    // alone at home places it there again, one that hears it elsewhere disputes it.
    virtual void OnDeviceAway(const wxString& /*mac*/, const wxString& /*host*/) {}
    // A dispute kept from an earlier run (the store's): the door takes the device as
    // placed at its home before, disputed there by its hosts (UploadDoor::Keep).
    virtual void OnDisputeKept(const KTBDispute& /*dispute*/) {}
    // Device `mac` is the user's no more (no job, login, remembered or selected
    // device names it): the door drops its open dispute (UploadDoor::DropDispute).
    virtual void OnDisputeDropped(const wxString& /*mac*/) {}
};

#endif
