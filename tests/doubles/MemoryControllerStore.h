// The controller's store in memory, for tests: the kept values are plain fields that a
// test sets and reads, and every change is counted.
#ifndef BRAMBLE_TESTS_DOUBLES_MEMORYCONTROLLERSTORE_H
#define BRAMBLE_TESTS_DOUBLES_MEMORYCONTROLLERSTORE_H

#include "discovery/WBKTBControllerStore.h"

#include <vector>

struct MemoryControllerStore : WBKTBControllerStore
{
    bool remembered = false;     // "/Selected" exists
    wxString rememberedMAC;      // "/Selected/MAC1"
    wxString rememberedModel;    // "/Selected/ModelID"
    bool hasShareList = false;   // "/Dorvik/ShareList" exists
    wxString shareList;
    wxString jobsMAC;                   // "/Dorvik/MAC"
    wxString jobsAddress;               // "/Dorvik/IP"
    wxString jobsKey;                   // "/Dorvik/Key", of the login's device
    wxString jobsKeyMAC;                // "/Dorvik/KeyMAC": the device it was kept with
    wxString loginAddress;              // "/Dorvik/LoginIP"
    std::vector<KTBDispute> disputes;   // "/Dispute"
    bool disputesDamaged = false;       // it held what is no whole dispute
    bool disputesWaited = false;        // the last save of the disputes was on disk when it returned
    bool disputesFail = false;          // saves of the disputes do not reach the disk (kept here all the same)
    int changes = 0;

    // A remembered device with this MAC text, as the settings file would hold it.
    void Remember(const wxString& macText)
    {
        remembered = true;
        rememberedMAC = macText;
    }
    void KeepShareList(const wxString& shares)
    {
        hasShareList = true;
        shareList = shares;
    }
    void Reset() { *this = MemoryControllerStore(); }

    bool HasRememberedDevice() const override { return remembered; }
    wxString GetRememberedMAC() const override { return remembered ? rememberedMAC : wxString(); }
    void SetRememberedDevice(const wxString& macText, const wxString& modelID) override
    {
        remembered = true;
        rememberedMAC = macText;
        rememberedModel = modelID;
        ++changes;
    }
    void ClearRememberedDevice() override
    {
        if (!remembered)
            return;
        remembered = false;
        rememberedMAC.clear();
        rememberedModel.clear();
        ++changes;
    }
    bool GetJobsShareList(wxString* shares) const override
    {
        if (hasShareList)
            *shares = shareList;
        return hasShareList;
    }
    wxString GetJobsMAC() const override { return jobsMAC; }
    wxString GetJobsAddress() const override { return jobsAddress; }
    void SetJobsAddress(const wxString& address) override
    {
        jobsAddress = address;
        ++changes;
    }
    wxString GetJobsKey() const override { return jobsKey; }
    void SetJobsKey(const wxString& macText, const wxString& key) override
    {
        jobsKeyMAC = macText;
        jobsKey = key;
        ++changes;
    }
    wxString GetLoginAddress() const override { return loginAddress; }
    void SetLoginAddress(const wxString& address) override
    {
        loginAddress = address;
        ++changes;
    }
    std::vector<KTBDispute> GetDisputes(bool* damaged) const override
    {
        *damaged = disputesDamaged;
        return disputes;
    }
    bool SetDisputes(const std::vector<KTBDispute>& kept, bool wait) override
    {
        disputes = kept;
        disputesDamaged = false;
        disputesWaited = wait;
        ++changes;
        return !disputesFail;
    }
    // The dispute kept on device `macText` (any case); null when none.
    const KTBDispute* DisputeOn(const wxString& macText) const
    {
        for (const KTBDispute& dispute : disputes)
            if (dispute.mac.CmpNoCase(macText) == 0)
                return &dispute;
        return nullptr;
    }
};

#endif
