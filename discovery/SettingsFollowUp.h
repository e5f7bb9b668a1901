// Following a device after it took new settings. The device answers the settings from
// its old address and may move only then; it is asked for its settings again, a bounded
// number of times at a fixed interval, until it answers from the address its answer to
// the settings named. Main thread only.
#ifndef BRAMBLE_DISCOVERY_SETTINGSFOLLOWUP_H
#define BRAMBLE_DISCOVERY_SETTINGSFOLLOWUP_H

#include <wx/string.h>

#include <functional>
#include <memory>

class BoundedRetry;

class SettingsFollowUp
{
public:
    // `ask` asks device `mac` for its settings; it returns false when that device is
    // no longer the one to ask (another one selected): the follow-up ends then.
    using Ask = std::function<bool(const unsigned char* mac)>;

    SettingsFollowUp(Ask ask, int maxRequests, int intervalMs);
    ~SettingsFollowUp();

    SettingsFollowUp(const SettingsFollowUp&) = delete;
    SettingsFollowUp& operator=(const SettingsFollowUp&) = delete;

    // Follows device `mac` to `address`: asks at once, then again until found.
    void Follow(const unsigned char* mac, const wxString& address);
    // Nobody is followed any more.
    void Stop();
    // Device `mac` answered, its address now `address`: true when that ends the
    // follow-up (it is the device followed, found where it was to be).
    bool Found(const unsigned char* mac, const wxString& address);
    bool IsRunning() const;
    // The address the answer to the settings named; empty when none is followed.
    const wxString& Address() const { return m_address; }
    // The one sender a request for the followed device's settings is to be answered
    // from while the follow-up runs; empty otherwise.
    wxString OnlyFrom() const;
    // The retry behind it (test seam: its one-shot; how often it asked).
    BoundedRetry& Retry() { return *m_retry; }

private:
    bool AskAgain();

    Ask m_ask;
    std::unique_ptr<BoundedRetry> m_retry;
    unsigned char m_mac[6] = {};
    wxString m_address;
};

#endif
