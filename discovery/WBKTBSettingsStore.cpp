/*
 * Forwards the controller's store calls to the KTBSettings object given at construction, keeping
 * no copy of any value. The calls named for jobs and login use the settings' Dorvik entries.
 * Setting the jobs address, the jobs key or the login address also calls Flush() before returning;
 * the remembered device's setters make no such call here.
 */
#include "discovery/WBKTBSettingsStore.h"

#include "core/KTBSettings.h"

bool WBKTBSettingsStore::HasRememberedDevice() const
{
    return m_settings.HasRememberedDevice();
}

wxString WBKTBSettingsStore::GetRememberedMAC() const
{
    return m_settings.GetSelectedMAC();
}

void WBKTBSettingsStore::SetRememberedDevice(const wxString& macText, const wxString& modelID)
{
    m_settings.SetSelected(macText, modelID);
}

void WBKTBSettingsStore::ClearRememberedDevice()
{
    m_settings.ClearSelected();
}

bool WBKTBSettingsStore::GetJobsShareList(wxString* shares) const
{
    return m_settings.GetDorvikShareList(shares);
}

wxString WBKTBSettingsStore::GetJobsMAC() const
{
    return m_settings.GetDorvikMAC();
}

wxString WBKTBSettingsStore::GetJobsAddress() const
{
    return m_settings.GetDorvikIP();
}

void WBKTBSettingsStore::SetJobsAddress(const wxString& address)
{
    m_settings.SetDorvikIP(address);
    // Flush() follows the change, so that it covers the new address.
    m_settings.Flush();
}

wxString WBKTBSettingsStore::GetJobsKey() const
{
    return m_settings.GetDorvikKey();
}

void WBKTBSettingsStore::SetJobsKey(const wxString& macText, const wxString& key)
{
    m_settings.SetDorvikKey(macText, key);
    m_settings.Flush();
}

wxString WBKTBSettingsStore::GetLoginAddress() const
{
    return m_settings.GetDorvikLoginIP();
}

void WBKTBSettingsStore::SetLoginAddress(const wxString& address)
{
    m_settings.SetDorvikLoginIP(address);
    m_settings.Flush();
}

std::vector<KTBDispute> WBKTBSettingsStore::GetDisputes(bool* damaged) const
{
    return m_settings.GetDisputes(damaged);
}

bool WBKTBSettingsStore::SetDisputes(const std::vector<KTBDispute>& disputes, bool wait)
{
    // The caller's wait choice and the settings' success result pass through unchanged; no
    // separate Flush() is made here.
    return m_settings.SetDisputes(disputes, wait);
}
