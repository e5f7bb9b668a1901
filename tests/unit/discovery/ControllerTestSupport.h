// Shared helpers of the controller tests: hand-made answer datagrams, a recording
// listener and an event pump for socket events.
#ifndef BRAMBLE_TESTS_CONTROLLER_SUPPORT_H
#define BRAMBLE_TESTS_CONTROLLER_SUPPORT_H

#include "discovery/WBKTBControllerListener.h"
#include "upload/UploadDoor.h"
#include "discovery/WBKTBControllerQueries.h"
#include "discovery/WBKTBControllerStore.h"
#include "device/NAS.h"
#include "tests/support/Wait.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/string.h>
#include <wx/time.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ctrltest
{
typedef std::vector<unsigned char> Bytes;

inline void PutIP(Bytes& b, const char* ip)
{
    in_addr a;
    a.s_addr = inet_addr(ip);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&a.s_addr);
    b.insert(b.end(), p, p + 4);
}

inline void PutMAC(Bytes& b, const unsigned char* mac)
{
    b.insert(b.end(), mac, mac + 6);
}

inline void PutName(Bytes& b, const char* name)
{
    unsigned char field[16] = {0};
    memcpy(field, name, strnlen(name, sizeof field));
    b.insert(b.end(), field, field + 16);
}

// Header (magic 00 42, version, code, MAC, big-endian length) + body.
inline Bytes Datagram(int code, int version, const unsigned char* headerMAC, const Bytes& body)
{
    Bytes b = {0x00, 0x42, (unsigned char)version, (unsigned char)code};
    PutMAC(b, headerMAC);
    size_t len = 12 + body.size();
    b.push_back((unsigned char)(len >> 8));
    b.push_back((unsigned char)(len & 0xFF));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline void PutText(Bytes& b, const std::string& text)
{
    b.insert(b.end(), text.begin(), text.end());
}

// Discovery answer body: 45-byte binary part (host name `name`), then the text.
inline Bytes DiscoverBody(const unsigned char* mac, int status, const char* ip, const char* mask,
                          const std::string& text, const char* name = "nas")
{
    Bytes b;
    PutMAC(b, mac);
    b.push_back((unsigned char)status);
    b.push_back(0);
    PutName(b, name);
    PutIP(b, ip);
    PutIP(b, mask);
    PutIP(b, "0.0.0.0");
    b.push_back(0);
    PutIP(b, "0.0.0.0");
    PutIP(b, "0.0.0.0");
    PutText(b, text);
    return b;
}

// Body of the answers with the 44-byte settings layout (0x04, 0x06, 0x4A).
inline Bytes SettingsBody(const unsigned char* mac, int status, const char* ip, const std::string& text)
{
    Bytes b;
    PutMAC(b, mac);
    b.push_back((unsigned char)status);
    b.push_back(0);
    PutName(b, "nas");
    PutIP(b, ip);
    PutIP(b, "255.255.255.0");
    PutIP(b, "0.0.0.0");
    PutIP(b, "0.0.0.0");
    PutIP(b, "0.0.0.0");
    PutText(b, text);
    return b;
}

inline Bytes ProgressBody(const unsigned char* mac, int percent, int step)
{
    Bytes b;
    PutMAC(b, mac);
    b.push_back(7);
    b.push_back((unsigned char)percent);
    b.push_back((unsigned char)step);
    return b;
}

// Split MAC text ("hi@lo") of six bytes.
inline std::string SplitMAC(const unsigned char* m)
{
    unsigned long hi = (m[0] << 16) | (m[1] << 8) | m[2];
    unsigned long lo = (m[3] << 16) | (m[4] << 8) | m[5];
    return std::to_string(hi) + "@" + std::to_string(lo);
}

// Address number: a + b*2^8 + c*2^16 + d*2^24.
inline std::string AddressNumber(const char* ip)
{
    in_addr a;
    a.s_addr = inet_addr(ip);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&a.s_addr);
    unsigned long v = p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned long)p[3] << 24);
    return std::to_string(v);
}

struct RecordingListener : public WBKTBControllerListener, public WBKTBControllerQueries
{
    int listUpdates = 0;
    int refreshes = 0;
    int shows = 0;
    bool autoSelect = false;
    bool passwordEntered = false;
    std::vector<wxString> configDone;   // IP of each answer given to OnConfigDone
    int configFailed = 0;
    std::vector<int> progress;
    std::vector<wxString> statusTexts;
    int timeoutResets = 0;
    std::vector<std::pair<wxString, wxString>> jobUpdates;   // each device placed: MAC, address
    std::vector<DeviceClaim> claims;                         // each report of OnDeviceClaimed
    int listShows = 0;

    std::function<void()> onUpdate;   // called at each list rebuild, when set

    void OnDeviceListChanged() override
    {
        ++listUpdates;
        if (onUpdate)
            onUpdate();
    }
    bool MayAutoSelect() override { return autoSelect; }
    void OnSelectedDeviceChanged() override { ++refreshes; }
    void OnDeviceSelected() override { ++shows; }
    void OnNetworkSettingsDone(const NAS& answer) override { configDone.push_back(answer.GetIP()); }
    void OnNetworkSettingsFailed() override { ++configFailed; }
    bool IsAdminPasswordEntered() override { return passwordEntered; }
    void OnSetupProgress(int percent) override { progress.push_back(percent); }
    void OnSetupStep(const wxString& text) override { statusTexts.push_back(text); }
    void OnSetupReportHeard() override { ++timeoutResets; }
    void OnDeviceClaimed(const DeviceClaim& claim) override { claims.push_back(claim); }
    void OnSelectionWithdrawn() override { ++listShows; }
    // The upload door, as the application keeps it.
    std::unique_ptr<UploadDoor> door{new UploadDoor};
    // The settings the door reads the user's devices from, as the application's
    // does: the upload login's and the remembered device (besides the jobs').
    const WBKTBControllerStore* store = nullptr;
    RecordingListener() { WireDoor(); }
    std::vector<wxString> disputes;   // each OnDeviceDisputed
    PlacementWaits::Outcome OnDevicePlaced(const wxString& mac, const wxString& address, bool chosen) override
    {
        wxString kept;   // where it was placed in this run before
        door->StateOf(mac, &kept);
        const bool changed = door->Place(mac, address, chosen ? UploadDoor::By::Choice : UploadDoor::By::Wait);
        if (changed && door->MayGo(mac, address))
            jobUpdates.emplace_back(mac, address);
        return door->PlacedAs(mac, address, kept);
    }
    void OnDeviceDisputed(const wxString& mac) override
    {
        disputes.push_back(mac);
        door->Dispute(mac);
    }
    std::vector<wxString> heard;    // each OnDeviceHeard
    std::vector<wxString> waited;   // the devices whose uploads wait, as the job list names them
    // The devices that queued jobs name: as the program, their uploads wait while
    // the door does not place them.
    std::vector<wxString> jobs;
    std::vector<wxString> unheard;   // each OnDeviceUnheard
    void OnDeviceHeard(const wxString& mac) override
    {
        heard.push_back(mac);
        door->Heard(mac);
    }
    void OnDeviceUnheard(const wxString& mac) override
    {
        unheard.push_back(mac);
        door->Unheard(mac);
    }
    void OnDeviceAway(const wxString& mac, const wxString& host) override { door->Away(mac, host); }
    void OnDeviceRekeyed(const wxString& mac) override { door->Rekeyed(mac); }
    void OnDisputeKept(const KTBDispute& dispute) override { door->Keep(dispute.mac, dispute.home, dispute.hosts); }
    void OnDisputeDropped(const wxString& mac) override { door->DropDispute(mac); }
    bool IsUsersDevice(const wxString& mac) override { return door->IsUsers(mac); }
    // False while the saved jobs are read back at start-up.
    bool usersKnown = true;
    bool KnowsUsersDevices() override { return usersKnown; }
    wxString DeviceHome(const wxString& mac, std::vector<wxString>* hosts) override { return door->HomeOf(mac, hosts); }
    std::vector<KTBDispute> OpenDisputes() override { return door->Disputes(); }
    DoorWait DeviceDoorWait(const wxString& mac) override
    {
        const UploadDoor::State state = door->StateOf(mac);
        return state == UploadDoor::State::NotPlaced ? DoorWait::Looking
               : state == UploadDoor::State::Heard   ? DoorWait::Checking
                                                     : DoorWait::None;
    }
    std::vector<wxString> DevicesUploadsWaitFor() override
    {
        std::vector<wxString> macs = waited;
        for (const wxString& mac : jobs)
            if (door->StateOf(mac) == UploadDoor::State::NotPlaced)
                macs.push_back(mac);
        return macs;
    }
    UploadDoor::State DoorOf(const wxString& mac, wxString* address = nullptr) const
    {
        return door->StateOf(mac, address);
    }
    void ResetDoor()
    {
        door.reset(new UploadDoor);
        WireDoor();
    }
    void WireDoor()
    {
        door->SetUsers([this](const wxString& mac) {
            const auto named = [&mac](const std::vector<wxString>& macs) {
                return std::any_of(macs.begin(), macs.end(),
                                   [&mac](const wxString& other) { return other.CmpNoCase(mac) == 0; });
            };
            return (store &&
                    (store->GetJobsMAC().CmpNoCase(mac) == 0 || store->GetRememberedMAC().CmpNoCase(mac) == 0)) ||
                   named(jobs) || named(waited);
        });
    }
};

// Runs the event loop until `done` holds or `limitMs` passes; returns done().
inline bool Pump(const std::function<bool()>& done, int limitMs = kWaitMs)
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    return WaitUntil(done, std::chrono::milliseconds(limitMs), [loop] {
        if (loop)
            loop->DispatchTimeout(10);
        if (wxTheApp) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
        }
    });
}
}   // namespace ctrltest

#endif
