// The controller's store in the settings file.
#ifndef BRAMBLE_DISCOVERY_WBKTBSETTINGSSTORE_H
#define BRAMBLE_DISCOVERY_WBKTBSETTINGSSTORE_H

#include "discovery/WBKTBControllerStore.h"

// A forward declaration is enough, since this header only binds a reference; code that calls into
// the settings must include their header.
class KTBSettings;

// Has no state besides the reference, so two stores built on the same settings object work on the
// same data.
class WBKTBSettingsStore : public WBKTBControllerStore
{
public:
    // `settings` is not owned and outlives the store.
    explicit WBKTBSettingsStore(KTBSettings& settings) : m_settings(settings) {}

    bool HasRememberedDevice() const override;
    wxString GetRememberedMAC() const override;
    void SetRememberedDevice(const wxString& macText, const wxString& modelID) override;
    void ClearRememberedDevice() override;
    bool GetJobsShareList(wxString* shares) const override;
    wxString GetJobsMAC() const override;
    wxString GetJobsAddress() const override;
    // Flushes the settings before returning, as do SetJobsKey() and SetLoginAddress().
    void SetJobsAddress(const wxString& address) override;
    wxString GetJobsKey() const override;
    void SetJobsKey(const wxString& macText, const wxString& key) override;
    wxString GetLoginAddress() const override;
    void SetLoginAddress(const wxString& address) override;
    std::vector<KTBDispute> GetDisputes(bool* damaged) const override;
    bool SetDisputes(const std::vector<KTBDispute>& disputes, bool wait) override;

private:
    // A reference cannot be bound again, so a store stays with one settings object for life.
    KTBSettings& m_settings;
};

#endif
