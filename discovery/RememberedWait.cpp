#include "discovery/RememberedWait.h"

#include "discovery/DeviceClaims.h"
#include "discovery/OneShotTimer.h"

#include <wx/log.h>

#include <cstring>
#include <iterator>

std::vector<wxString> RememberedWait::Verdict::Senders() const
{
    std::vector<wxString> senders;
    for (const Moved& answer : answers)
        senders.push_back(answer.word.sender);
    return senders;
}

RememberedWait::RememberedWait(const DeviceDirectory& directory, KTBIsLocalAddress isLocal, Act act)
    : m_directory(directory),
      m_isLocal(std::move(isLocal)),
      m_act(std::move(act)),
      m_timer(new OneShotTimer([this]() { End(); }))
{
}

RememberedWait::~RememberedWait() = default;

void RememberedWait::SetOneShot(std::function<void(int delayMs)> oneShot)
{
    m_timer->SetStarter(std::move(oneShot));
}

void RememberedWait::Start(int waitMs)
{
    m_answered = false;
    m_moved.clear();
    m_heardOrder.clear();
    m_unlisted.clear();
    m_running = true;
    m_timer->Start(waitMs);
}

void RememberedWait::DeviceAnswered()
{
    if (m_directory.IsRememberedSelected())
        m_answered = true;
}

bool RememberedWait::Keep(const NAS& record, const unsigned char* data, size_t size, const wxString& sourceIP,
                          wxDatagramSocket* socket)
{
    // Also after the device has answered where it was kept: whoever else speaks for it
    // within the wait is told to the user.
    if (!m_running || !m_directory.IsRememberedSelected() ||
        memcmp(record.GetMAC(), m_directory.Remembered()->GetMAC(), 6) != 0)
        return false;
    // Only from an address the answer names, on one of our subnets.
    const DeviceWord word = WordOf(record, sourceIP);
    if (!ComesFromNamedAddress(word) || !m_isLocal(sourceIP))
        return false;
    // The device again from where it answered (the request went out through each
    // socket), or from its other port: a repeat, compared with the answer taken as any
    // repeat is, its key included (CompareWithTaken): here only its ports count.
    const wxString macText = m_directory.Remembered()->GetMACText().Lower();
    const DeviceDirectory::KnownDevice* taken = m_directory.Find(macText);
    DeviceWord ports = word;
    if (taken && taken->taken)
        ports.key = taken->takenWord.key;
    if (m_answered && m_directory.RepeatsTaken(macText, ports))
        return false;
    const bool known = m_moved.find(sourceIP) != m_moved.end();
    const bool keyed = taken && !taken->key.empty() && record.GetKey() == taken->key;
    if (!known && m_moved.size() >= kMaxMovedSenders && !(keyed && MakeRoomFor(taken->key))) {
        if (m_unlisted.size() < kMaxCountedSenders)
            m_unlisted.insert(sourceIP);
        return true;
    }
    if (!known) {
        m_heardOrder.push_back(sourceIP);
        wxLogMessage("The remembered device answered from %s, not where it was kept; decided when the start-up "
                     "wait ends.",
                     sourceIP);
    }
    Moved& answer = m_moved[sourceIP];
    answer.data.assign(data, data + size);
    answer.socket = socket;
    answer.word = word;
    return true;
}

bool RememberedWait::MakeRoomFor(const wxString& key)
{
    for (std::vector<wxString>::reverse_iterator it = m_heardOrder.rbegin(); it != m_heardOrder.rend(); ++it) {
        if (m_moved[*it].word.key == key)
            continue;
        if (m_unlisted.size() < kMaxCountedSenders)
            m_unlisted.insert(*it);
        m_moved.erase(*it);
        m_heardOrder.erase(std::next(it).base());
        return true;
    }
    return false;
}

void RememberedWait::End()
{
    if (!m_running)
        return;
    m_timer->Stop();
    m_running = false;
    const bool answered = m_answered;
    std::map<wxString, Moved> moved;
    moved.swap(m_moved);
    std::vector<wxString> order;
    order.swap(m_heardOrder);
    const size_t unlisted = m_unlisted.size();
    m_unlisted.clear();
    m_answered = false;
    if (!m_directory.IsRememberedSelected())
        return;
    const wxString macText = m_directory.Remembered()->GetMACText();
    Verdict verdict;
    verdict.unlisted = unlisted;
    if (answered) {
        // The device answered where it was kept: the others that are not the device
        // itself (its other port) speak for somebody else.
        const DeviceDirectory::KnownDevice* known = m_directory.Find(macText.Lower());
        for (const wxString& sender : order)
            if (!known || !known->taken || !IsOneDevice(known->takenWord, moved[sender].word))
                verdict.answers.push_back(std::move(moved[sender]));
        if (!verdict.answers.empty() || unlisted) {
            verdict.outcome = Outcome::Claimed;
            wxLogMessage("The start-up wait for the remembered device %s ended: %zu other senders answered for it.",
                         macText, verdict.answers.size() + unlisted);
        } else if (m_directory.Claims().IsWithdrawn(macText.Lower())) {
            verdict.outcome = Outcome::ClaimWaits;
            wxLogMessage("The start-up wait for the remembered device %s ended: a claim on it waits for the user.",
                         macText);
        } else {
            verdict.outcome = Outcome::Confirmed;
            wxLogMessage("The start-up wait for the remembered device %s ended: it answered alone.", macText);
        }
        m_act(macText, verdict);
        return;
    }
    if (moved.empty()) {
        wxLogMessage(
            "The start-up wait for the remembered device %s ended: it did not answer with the key kept for it.",
            macText);
        m_act(macText, verdict);
        return;
    }
    // Senders that are one device (one sender, or the two ports of one) are followed.
    bool oneDevice = unlisted == 0;
    for (const wxString& sender : order)
        verdict.answers.push_back(std::move(moved[sender]));
    for (const Moved& other : verdict.answers)
        oneDevice = oneDevice && IsOneDevice(verdict.answers.front().word, other.word);
    if (oneDevice) {
        // Followed, unless it is disputed there: the controller decides, and says which.
        verdict.outcome = Outcome::Followed;
    } else {
        verdict.outcome = Outcome::Disputed;
        wxLogMessage("The start-up wait for the remembered device %s ended: %zu senders answered for it from "
                     "elsewhere; it is not followed.",
                     macText, verdict.answers.size() + unlisted);
    }
    m_act(macText, verdict);
}
