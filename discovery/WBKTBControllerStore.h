// What the discovery controller keeps between runs: the remembered device and the
// upload jobs' address and share list. The application keeps them in the settings file
// (WBKTBSettingsStore); tests use one in memory. Each call is whole on its own: a
// change is saved before the call returns.
#ifndef BRAMBLE_DISCOVERY_WBKTBCONTROLLERSTORE_H
#define BRAMBLE_DISCOVERY_WBKTBCONTROLLERSTORE_H

#include "core/KTBDispute.h"

#include <wx/string.h>

#include <vector>

class WBKTBControllerStore
{
public:
    virtual ~WBKTBControllerStore() {}

    // The remembered device ("/Selected"): whether one is kept at all, whatever its
    // MAC text says; its MAC text as stored (empty when none).
    virtual bool HasRememberedDevice() const = 0;
    virtual wxString GetRememberedMAC() const = 0;
    virtual void SetRememberedDevice(const wxString& macText, const wxString& modelID) = 0;
    // Forgets the remembered device; nothing happens when none is kept.
    virtual void ClearRememberedDevice() = 0;

    // The share list kept for the upload jobs ("/Dorvik/ShareList", entries each ended
    // by ';'); false when none is kept.
    virtual bool GetJobsShareList(wxString* shares) const = 0;
    // The device whose upload login is kept ("/Dorvik/MAC"; empty when none).
    virtual wxString GetJobsMAC() const = 0;
    // The address kept for the upload jobs ("/Dorvik/IP"; empty when none).
    virtual wxString GetJobsAddress() const = 0;
    virtual void SetJobsAddress(const wxString& address) = 0;
    // The public key of the device whose upload login is kept ("/Dorvik/Key", kept with
    // that device's MAC "/Dorvik/KeyMAC"): empty when none is kept for that device.
    virtual wxString GetJobsKey() const = 0;
    // Keeps `key` as the public key of device `macText`.
    virtual void SetJobsKey(const wxString& macText, const wxString& key) = 0;
    // Where the user gave the upload login's device ("/Dorvik/LoginIP"): the address
    // the user's own login named, or where the user chose the device since. Unlike
    // "/Dorvik/IP" it never follows the device by itself. Empty when none is kept.
    virtual wxString GetLoginAddress() const = 0;
    virtual void SetLoginAddress(const wxString& address) = 0;
    // Every open dispute on the user's devices ("/Dispute"): each device's MAC text,
    // where it was placed and the hosts that answer for it elsewhere. *damaged: what
    // was kept held something that is no whole dispute, left out here.
    virtual std::vector<KTBDispute> GetDisputes(bool* damaged) const = 0;
    // Keeps exactly these disputes (none: nothing is kept). `wait`: on disk when the
    // call returns; false when they could not be written there.
    virtual bool SetDisputes(const std::vector<KTBDispute>& disputes, bool wait) = 0;
};

#endif
