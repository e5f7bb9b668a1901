/*
 * Keeps one device's MAC and expected address while a BoundedRetry repeats the request through
 * AskAgain; Found ends it only when both match, so an answer naming the old address changes
 * nothing.
 */
#include "discovery/SettingsFollowUp.h"

#include "discovery/BoundedRetry.h"

#include <cstring>

SettingsFollowUp::SettingsFollowUp(Ask ask, int maxRequests, int intervalMs)
    : m_ask(std::move(ask)),
      m_retry(new BoundedRetry([this]() { return AskAgain(); }, maxRequests, intervalMs))
{
}

SettingsFollowUp::~SettingsFollowUp() = default;

void SettingsFollowUp::Follow(const unsigned char* mac, const wxString& address)
{
    memcpy(m_mac, mac, sizeof(m_mac));
    m_address = address;
    // AskAgain reads m_mac, so the target is stored before the retry starts.
    m_retry->Start();
}

void SettingsFollowUp::Stop()
{
    m_retry->Stop();
    m_address.clear();
}

bool SettingsFollowUp::Found(const unsigned char* mac, const wxString& address)
{
    if (!m_retry->IsRunning() || memcmp(m_mac, mac, sizeof(m_mac)) != 0 || address != m_address)
        return false;
    Stop();
    return true;
}

bool SettingsFollowUp::IsRunning() const
{
    return m_retry->IsRunning();
}

wxString SettingsFollowUp::OnlyFrom() const
{
    // When the requests run out m_address stays set, so the retry's state decides here.
    return m_retry->IsRunning() ? m_address : wxString();
}

bool SettingsFollowUp::AskAgain()
{
    if (m_ask(m_mac))
        return true;
    // Nobody waits for the followed device any more.
    m_address.clear();
    return false;
}
