// The start-up wait for the remembered device. The device is asked for its settings
// where it was kept; its answer from there is taken at once. Answers for it from other
// senders are kept until the wait ends: then the wait decides what they make of the
// device (Verdict), and the controller acts on that. What was heard of the device is
// read from the device directory. Main thread only.
#ifndef BRAMBLE_DISCOVERY_REMEMBEREDWAIT_H
#define BRAMBLE_DISCOVERY_REMEMBEREDWAIT_H

#include "discovery/DeviceDirectory.h"
#include "device/PortRule.h"

#include <wx/string.h>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <vector>

class NAS;
class OneShotTimer;
class wxDatagramSocket;

class RememberedWait
{
public:
    // The last answer of one sender that spoke for the device from where it was not
    // asked: the datagram as it came, its socket and its word.
    struct Moved
    {
        std::vector<unsigned char> data;
        wxDatagramSocket* socket = nullptr;
        DeviceWord word;
    };
    enum class Outcome
    {
        Held,         // nobody answered for the device: what waits for it keeps waiting
        Confirmed,    // it answered where it was kept, and nobody else spoke for it
        ClaimWaits,   // it answered alone there, but a claim on it waits for the user
        Claimed,      // it answered there, and `answers` are other senders speaking for it
        Followed,     // it did not answer there; one device answered from elsewhere:
                      // `answers` (one sender, or its two ports), the first followed
        Disputed,     // it did not answer there; several senders in `answers` did
    };
    struct Verdict
    {
        Outcome outcome = Outcome::Held;
        std::vector<Moved> answers;   // in the order first heard
        size_t unlisted = 0;          // further senders heard but not kept
        // The senders of `answers`, in their order.
        std::vector<wxString> Senders() const;
    };
    // The wait ended with `verdict` for the remembered device (`macText`, as kept).
    using Act = std::function<void(const wxString& macText, const Verdict& verdict)>;

    // Senders kept in one wait (with more than one the device is not followed
    // anyway); those beyond are counted, up to kMaxCountedSenders. A sender that
    // answers with the device's known key is kept before those that do not.
    static constexpr size_t kMaxMovedSenders = 32;
    static constexpr size_t kMaxCountedSenders = 4096;

    RememberedWait(const DeviceDirectory& directory, KTBIsLocalAddress isLocal, Act act);
    ~RememberedWait();

    RememberedWait(const RememberedWait&) = delete;
    RememberedWait& operator=(const RememberedWait&) = delete;

    // Test seam: the wait's one-shot (a wxTimer), which is to call End().
    void SetOneShot(std::function<void(int delayMs)> oneShot);

    // A new wait of `waitMs`: nothing heard yet.
    void Start(int waitMs);
    bool IsRunning() const { return m_running; }
    // The remembered device answered where it was asked while it is the selected one.
    void DeviceAnswered();
    // An answer `record` from `sourceIP` that nothing asked for. True when it is the
    // remembered device's, heard in the wait and kept for its end (or one sender more
    // than are kept): the caller is done with it. Kept only while the remembered device
    // is selected, from an address the answer names on one of our subnets, and unless
    // it repeats the answer taken from the device (the same sender or its other port).
    bool Keep(const NAS& record, const unsigned char* data, size_t size, const wxString& sourceIP,
              wxDatagramSocket* socket);
    // Ends the wait now: its verdict goes to the controller, unless it was not running
    // or another device than the remembered one is selected by now.
    void End();

private:
    // Makes room for a sender answering with `key`, the device's known key: the last
    // sender kept that answered with another one is counted instead. False when none did.
    bool MakeRoomFor(const wxString& key);

    const DeviceDirectory& m_directory;
    KTBIsLocalAddress m_isLocal;
    Act m_act;
    std::unique_ptr<OneShotTimer> m_timer;
    bool m_running = false;
    bool m_answered = false;
    std::map<wxString, Moved> m_moved;
    std::vector<wxString> m_heardOrder;   // the senders of m_moved, first heard first
    std::set<wxString> m_unlisted;        // senders beyond kMaxMovedSenders
};

#endif
