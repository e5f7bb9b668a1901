#include "discovery/PlacementWaits.h"

#include "discovery/OneShotTimer.h"

#include <wx/log.h>

#include <algorithm>
#include <chrono>

PlacementWaits::PlacementWaits(Place place, Dispute dispute)
    : m_place(std::move(place)),
      m_dispute(std::move(dispute)),
      m_clock([]() {
          return (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }),
      m_timer(new OneShotTimer([this]() { End(); }))
{
}

PlacementWaits::~PlacementWaits() = default;

void PlacementWaits::SetOneShot(std::function<void(int delayMs)> oneShot)
{
    m_timer->SetStarter(std::move(oneShot));
}

void PlacementWaits::Heard(const wxString& macText, const DeviceWord& word, const wxString& address)
{
    const wxString mac = macText.Lower();
    auto it = m_waits.find(mac);
    if (it != m_waits.end()) {
        if (IsOneDevice(it->second.word, word))
            return;
        wxLogMessage("The wait for %s ended: disputed; %s and %s answered for it.", mac, it->second.word.sender,
                     word.sender);
        m_waits.erase(it);
        m_dispute(mac);
        return;
    }
    if (address.empty() || m_waits.size() >= kMaxWaits)
        return;
    Wait& wait = m_waits[mac];
    wait.word = word;
    wait.address = address;
    wait.until = m_clock() + m_waitMs;
    // Every wait is as long: one that begins ends after those running.
    if (m_waits.size() == 1)
        Arm();
}

void PlacementWaits::Cancel(const wxString& macText, const char* why)
{
    const wxString mac = macText.Lower();
    if (m_waits.erase(mac))
        wxLogMessage("The wait for %s ended: not placed; %s.", mac, why);
}

void PlacementWaits::End()
{
    const long long now = m_clock();
    std::vector<std::pair<wxString, wxString>> placed;
    for (auto it = m_waits.begin(); it != m_waits.end();) {
        if (it->second.until > now) {
            ++it;
            continue;
        }
        placed.emplace_back(it->first, it->second.address);
        it = m_waits.erase(it);
    }
    // Told after the map is settled: the listener may start another wait.
    for (const auto& device : placed) {
        const Outcome outcome = m_place(device.first, device.second);
        if (outcome == Outcome::Placed) {
            wxLogMessage("The wait for %s ended: placed at %s, heard alone there.", device.first, device.second);
            continue;
        }
        const char* const why = outcome == Outcome::NoDevice ? "its MAC names no device"
                                : outcome == Outcome::TooManyDevices
                                    ? "too many devices answered: jobs or settings name every one kept"
                                : outcome == Outcome::Elsewhere
                                    ? "it was placed at another address before: only the user can tell that it moved"
                                    : "another host answered for it before";
        wxLogMessage("The wait for %s ended: not placed; heard alone at %s, but %s.", device.first, device.second, why);
    }
    Arm();
}

void PlacementWaits::Arm()
{
    if (m_waits.empty())
        return;
    long long first = m_waits.begin()->second.until;
    for (const auto& wait : m_waits)
        first = std::min(first, wait.second.until);
    m_timer->Start((int)std::max(1LL, first - m_clock()));
}
