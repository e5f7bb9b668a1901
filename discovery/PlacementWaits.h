// The waits that place a device for its uploads. Once an answer of a device is
// taken (to the start-up request, a search, or any later request), a wait for
// more answers runs for that device. As it ends the device is asked once more
// (Ask), and it is placed where its uploads go (UploadDoor, told through the
// listener) only on an answer to that request from where the wait began (one
// sender, or the two ports of one device), with no claim meanwhile: never on
// the answer that began the wait, which may be ten seconds old. An answer to
// that last request from another address, with the device's key, is the
// device that moved meanwhile: a new wait follows it there. No answer within
// kLastAnswerMs leaves it not placed (Unheard), to be looked for again. A
// sender of another device heard within the wait disputes the device at once,
// and a claim (Cancel) ends the wait without placing. Each wait's end is
// logged in one line, "The wait for <MAC> ended: ...", saying whether it
// placed the device. Main thread only.
#ifndef BRAMBLE_DISCOVERY_PLACEMENTWAITS_H
#define BRAMBLE_DISCOVERY_PLACEMENTWAITS_H

#include "core/KTBPlacement.h"
#include "discovery/DeviceDirectory.h"

#include <wx/string.h>

#include <functional>
#include <map>
#include <memory>

class OneShotTimer;

class PlacementWaits
{
public:
    // The wait: as long as an answer to a request for one device's settings
    // counts, so that every answer to the request that began it is heard.
    static constexpr long long kWaitMs = 10000;
    // How long an answer to the request sent as a wait ends counts: as long as
    // any answer to a request for one device's settings (a slow device answers
    // seconds late). It places the device as it comes.
    static constexpr long long kLastAnswerMs = 10000;
    // Devices asked at one end of waits; those beyond are asked a moment later.
    static constexpr size_t kAsksAtOnce = 32;
    // Devices waited for at once; an answer of a device beyond them starts no
    // wait (the next one it gives does).
    static constexpr size_t kMaxWaits = 2048;

    // What placing a device at the end of its wait did: placed there, or why not.
    using Outcome = KTBPlacement;
    // The device `macText` (lower case) is to be placed at `address` / is
    // disputed by the answers heard.
    using Place = std::function<Outcome(const wxString& macText, const wxString& address)>;
    using Dispute = std::function<void(const wxString& macText)>;
    // Asks the device `macText` (lower case) for its settings, wherever it is:
    // its wait ends.
    using Ask = std::function<void(const wxString& macText)>;
    // The device `macText` (lower case) did not answer as its wait ended: it
    // is not placed.
    using Unheard = std::function<void(const wxString& macText)>;
    // Milliseconds from any fixed point; never goes back.
    using Clock = std::function<long long()>;

    PlacementWaits(Place place, Dispute dispute, Ask ask, Unheard unheard);
    ~PlacementWaits();
    PlacementWaits(const PlacementWaits&) = delete;
    PlacementWaits& operator=(const PlacementWaits&) = delete;

    // Test seams: the clock, the wait's length, and the one-shot (a wxTimer) that is
    // to call End().
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void SetWaitMs(long long ms) { m_waitMs = ms; }
    void SetOneShot(std::function<void(int delayMs)> oneShot);

    // An answer of device `macText` with `word` was taken; its uploads would go
    // to `address`. An answer to the request its wait's end sent places it
    // (from where the wait began), or begins a new wait (from elsewhere, with
    // the key the wait began with).
    void Heard(const wxString& macText, const DeviceWord& word, const wxString& address);
    // A claim on device `macText`, or the user's choice (`why`, for the log): its
    // wait ends unplaced.
    void Cancel(const wxString& macText, const char* why);
    // Asks each device whose wait is over, and ends unplaced each one that has
    // not answered within kLastAnswerMs since (the one-shot's end).
    void End();
    size_t Count() const { return m_waits.size(); }
    // True while a wait for device `macText` (lower case) runs.
    bool IsWaiting(const wxString& macText) const { return m_waits.count(macText) != 0; }
    // True while device `macText` (lower case) was asked as its wait ended and
    // has not answered since: its answer counts from any address it names.
    bool IsAsking(const wxString& macText) const;

private:
    struct Wait
    {
        DeviceWord word;
        wxString address;
        long long until = 0;   // when it is asked; once asked, when it ends unheard
        bool asked = false;
    };
    // The one-shot for the first wait to end.
    void Arm();
    // The wait of `mac`, heard at `address` as it ended, is over: placed there
    // if the door lets it.
    void PlaceAt(const wxString& mac, const wxString& address);

    Place m_place;
    Dispute m_dispute;
    Ask m_ask;
    Unheard m_unheard;
    Clock m_clock;
    long long m_waitMs = kWaitMs;
    std::unique_ptr<OneShotTimer> m_timer;
    std::map<wxString, Wait> m_waits;   // by MAC text, lower case
};

#endif
