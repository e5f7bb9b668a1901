#include "discovery/PlacementWaits.h"

#include "discovery/OneShotTimer.h"

#include <wx/log.h>

#include <algorithm>
#include <chrono>

PlacementWaits::PlacementWaits(Place place, Dispute dispute, Ask ask, Unheard unheard)
    : m_place(std::move(place)),
      m_dispute(std::move(dispute)),
      m_ask(std::move(ask)),
      m_unheard(std::move(unheard)),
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

bool PlacementWaits::IsAsking(const wxString& macText) const
{
    auto it = m_waits.find(macText);
    return it != m_waits.end() && it->second.asked;
}

void PlacementWaits::Heard(const wxString& macText, const DeviceWord& word, const wxString& address)
{
    const wxString mac = macText.Lower();
    auto it = m_waits.find(mac);
    if (it != m_waits.end()) {
        Wait& wait = it->second;
        if (IsOneDevice(wait.word, word)) {
            // Asked as its wait ended, it answers where the wait began: it is there now.
            if (wait.asked) {
                const wxString placed = wait.address;
                m_waits.erase(it);
                PlaceAt(mac, placed);
                Arm();
            }
            return;
        }
        // Asked as its wait ended, the device answers with its key from
        // elsewhere, and not from where the wait began: it moved meanwhile,
        // and is heard there as a new wait ends.
        if (wait.asked && !word.key.empty() && word.key == wait.word.key && !address.empty()) {
            wxLogMessage("The wait for %s: asked as it ended, it answers at %s now, not at %s; a new wait follows it "
                         "there.",
                         mac, word.sender, wait.word.sender);
            wait.word = word;
            wait.address = address;
            wait.until = m_clock() + m_waitMs;
            wait.asked = false;
            Arm();
            return;
        }
        wxLogMessage("The wait for %s ended: disputed; %s and %s answered for it.", mac, wait.word.sender, word.sender);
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
    std::vector<wxString> asked;
    std::vector<std::pair<wxString, wxString>> unheard;
    for (auto it = m_waits.begin(); it != m_waits.end();) {
        Wait& wait = it->second;
        if (wait.until > now) {
            ++it;
            continue;
        }
        if (!wait.asked) {
            // A few at a time, so that the waits of a whole search ending at once
            // do not hold the main thread: the rest are asked a moment later.
            if (asked.size() >= kAsksAtOnce) {
                ++it;
                continue;
            }
            // What it said when the wait began may be old: it is asked where it is now.
            wait.asked = true;
            wait.until = now + kLastAnswerMs;
            asked.push_back(it->first);
            ++it;
            continue;
        }
        unheard.emplace_back(it->first, it->second.address);
        it = m_waits.erase(it);
    }
    // Told after the map is settled.
    for (const wxString& mac : asked)
        m_ask(mac);
    for (const auto& device : unheard) {
        wxLogMessage("The wait for %s ended: not placed; asked as the wait ended, it did not answer at %s.",
                     device.first, device.second);
        m_unheard(device.first);
    }
    Arm();
}

void PlacementWaits::PlaceAt(const wxString& mac, const wxString& address)
{
    // The listener may start another wait.
    const Outcome outcome = m_place(mac, address);
    if (outcome == Outcome::Placed) {
        wxLogMessage("The wait for %s ended: placed at %s, heard alone there.", mac, address);
        return;
    }
    const char* const why = outcome == Outcome::NoDevice ? "its MAC names no device"
                            : outcome == Outcome::TooManyDevices
                                ? "too many devices answered: jobs or settings name every one kept"
                            : outcome == Outcome::Elsewhere
                                ? "it was placed at another address before: only the user can tell that it moved"
                                : "another host answered for it before";
    wxLogMessage("The wait for %s ended: not placed; heard alone at %s, but %s.", mac, address, why);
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
