// The start-up wait for the remembered device: which answers from elsewhere it keeps,
// and what it makes of the device when it ends. The one-shot and the directory's clock
// are the test's own; nothing waits.
#include "discovery/RememberedWait.h"
#include "discovery/DeviceClaims.h"
#include "device/NAS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
const unsigned char kMAC[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const unsigned char kOtherMAC[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5f};
const wxString kMACText = "00:1a:2b:3c:4d:5e";
const int kWaitMs = 3000;

// An answer for the device `mac` naming `ip` and `ip2` for its ports, with `key`.
NAS Answer(const unsigned char* mac, const char* ip, const char* ip2, const char* key)
{
    NAS record;
    record.SetMAC(mac);
    record.SetIP(ip);
    record.SetIP2(ip2);
    record.SetKey(key);
    return record;
}

struct Told
{
    wxString mac;
    RememberedWait::Verdict verdict;
};

// The remembered device, kept at 192.0.2.70 (its second port .71), selected; our
// subnet is 192.0.2.0/24.
struct Wait
{
    long long now = 1000;
    DeviceDirectory directory;
    std::vector<int> armed;
    std::vector<Told> told;
    RememberedWait wait{directory, [](const wxString& ip) { return ip.StartsWith("192.0.2."); },
                        [this](const wxString& mac, const RememberedWait::Verdict& verdict) {
                            told.push_back(Told{mac, verdict});
                        }};

    Wait()
    {
        directory.SetClock([this]() { return now; });
        directory.Remembered()->SetMAC(kMAC);
        directory.Select(directory.Remembered());
        wait.SetOneShot([this](int ms) { armed.push_back(ms); });
    }

    bool Offer(const NAS& record, const char* from, unsigned char tag = 0)
    {
        const unsigned char data[] = {0x02, tag};
        return wait.Keep(record, data, sizeof(data), from, nullptr);
    }
};

// The answers nobody asked for that the table's steps offer: the device's MAC, the
// addresses it names for its ports, its key, and the sender.
struct Unasked
{
    char step;
    const unsigned char* mac;
    const char* ip;
    const char* ip2;
    const char* key;
    const char* from;
};
const Unasked kUnasked[] = {
    {'r', kMAC, "192.0.2.70", "192.0.2.71", "K", "192.0.2.70"},
    {'p', kMAC, "192.0.2.70", "192.0.2.71", "K", "192.0.2.71"},
    {'k', kMAC, "192.0.2.70", "192.0.2.71", "OTHER", "192.0.2.70"},
    {'m', kMAC, "192.0.2.80", "192.0.2.81", "K", "192.0.2.80"},
    {'n', kMAC, "192.0.2.80", "192.0.2.81", "K", "192.0.2.81"},
    {'x', kMAC, "192.0.2.66", "0.0.0.0", "K", "192.0.2.66"},
    {'y', kMAC, "192.0.2.67", "0.0.0.0", "K", "192.0.2.67"},
    {'f', kMAC, "198.51.100.9", "0.0.0.0", "K", "198.51.100.9"},
    {'l', kMAC, "192.0.2.70", "0.0.0.0", "K", "192.0.2.69"},
    {'o', kOtherMAC, "192.0.2.80", "0.0.0.0", "K", "192.0.2.80"},
};

std::vector<wxString> Addresses(std::initializer_list<const char*> list)
{
    return std::vector<wxString>(list.begin(), list.end());
}
}   // namespace

TEST(RememberedWait, DecidesWhatTheAnswersMakeOfTheDevice)
{
    using Outcome = RememberedWait::Outcome;
    // 'S' the wait starts, 'E' it ends, 'A' the device answers where it was kept (and
    // that answer is taken), 'T' ten seconds and more pass, 'c' a claim on the device
    // waits for the user, 'd' another device is selected. Answers nobody asked for:
    // 'r' the device again from .70, 'p' from its second port .71, 'k' from .70 with
    // another key, 'm' the device moved to .80 (second port .81), 'n' from .81,
    // 'x' a stranger at .66 and 'y' one at .67 naming themselves, 'f' a sender off our
    // subnets naming itself, 'l' a sender at .69 naming .70, 'o' another device at .80.
    const struct
    {
        const char* name;
        std::string steps;
        std::string kept;   // Keep()'s answers in order, '1' true
        bool told;
        Outcome outcome;
        std::vector<wxString> senders;
        bool running;
    } cases[] = {
        {"nobody answered: held", "SE", "", true, Outcome::Held, {}, false},
        {"answered alone: confirmed", "SAE", "", true, Outcome::Confirmed, {}, false},
        {"its own repeat and its second port are no claim", "SArpE", "00", true, Outcome::Confirmed, {}, false},
        {"another key from its address is the comparison's to judge", "SAkE", "0", true, Outcome::Confirmed, {}, false},
        {"its second port long after is kept, and still the device", "SATpE", "1", true, Outcome::Confirmed, {}, false},
        {"a stranger speaking for it: a claim", "SAxE", "1", true, Outcome::Claimed, Addresses({"192.0.2.66"}), false},
        {"two strangers: a claim each", "SAyxE", "11", true, Outcome::Claimed, Addresses({"192.0.2.66", "192.0.2.67"}),
         false},
        {"answered alone, a claim waiting: the user decides", "SAcE", "", true, Outcome::ClaimWaits, {}, false},
        {"moved: followed to its new address", "SmE", "1", true, Outcome::Followed, Addresses({"192.0.2.80"}), false},
        {"moved, heard on both ports: one device, followed", "SnmE", "11", true, Outcome::Followed,
         Addresses({"192.0.2.80", "192.0.2.81"}), false},
        {"heard only on its second port: followed there", "SpE", "1", true, Outcome::Followed,
         Addresses({"192.0.2.71"}), false},
        {"two senders elsewhere: disputed", "SmxE", "11", true, Outcome::Disputed,
         Addresses({"192.0.2.66", "192.0.2.80"}), false},
        {"a sender off our subnets is not kept", "SfE", "0", true, Outcome::Held, {}, false},
        {"a sender it does not name is not kept", "SlE", "0", true, Outcome::Held, {}, false},
        {"another device is not kept", "SoE", "0", true, Outcome::Held, {}, false},
        {"before the wait nothing is kept", "mSE", "0", true, Outcome::Held, {}, false},
        {"the wait ends once", "SEmE", "0", true, Outcome::Held, {}, false},
        {"running until it ends", "Sm", "1", false, Outcome::Held, {}, true},
        {"another device selected: nothing kept, nothing told", "SdmE", "0", false, Outcome::Held, {}, false},
        {"another device selected by the end: nothing told", "SmdE", "1", false, Outcome::Held, {}, false},
        {"started again: what was heard is forgotten", "SAxSE", "1", true, Outcome::Held, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wait w;
        std::string kept;
        for (char step : c.steps) {
            switch (step) {
            case 'S':
                w.wait.Start(kWaitMs);
                break;
            case 'E':
                w.wait.End();
                break;
            case 'A':
                w.directory.NoteAnswer(kMACText, DeviceWord{"192.0.2.70", "192.0.2.70", "192.0.2.71", "K"});
                w.wait.DeviceAnswered();
                break;
            case 'T':
                w.now += DeviceDirectory::kSameWaitMs + 1;
                break;
            case 'c':
                w.directory.Claims().Add(kMACText, Addresses({"192.0.2.70"}), "192.0.2.66", false);
                break;
            case 'd':
                w.directory.Select(nullptr);
                break;
            default:
                for (const Unasked& u : kUnasked)
                    if (u.step == step)
                        kept += w.Offer(Answer(u.mac, u.ip, u.ip2, u.key), u.from) ? '1' : '0';
                break;
            }
        }
        EXPECT_EQ(c.kept, kept);
        EXPECT_EQ(c.running, w.wait.IsRunning());
        ASSERT_EQ(c.told ? 1u : 0u, w.told.size());
        if (c.told) {
            EXPECT_EQ(kMACText, w.told[0].mac);
            EXPECT_EQ(c.outcome, w.told[0].verdict.outcome);
            // Listed as first heard; the rows name them in any order.
            std::vector<wxString> senders = w.told[0].verdict.Senders();
            std::sort(senders.begin(), senders.end());
            std::vector<wxString> expected = c.senders;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(expected, senders);
        }
        // Each start sets the one-shot for the wait's length.
        EXPECT_EQ(std::vector<int>(std::count(c.steps.begin(), c.steps.end(), 'S'), kWaitMs), w.armed);
    }
}

// Each sender's last answer is kept as it came; senders beyond the bound are taken in
// (the caller is done with them) but not kept.
TEST(RememberedWait, KeepsTheLastAnswerOfABoundedNumberOfSenders)
{
    Wait w;
    w.wait.Start(kWaitMs);
    const size_t senders = RememberedWait::kMaxMovedSenders + 3;
    for (size_t i = 0; i < senders; ++i) {
        const std::string ip = "192.0.2." + std::to_string(100 + i);
        EXPECT_TRUE(w.Offer(Answer(kMAC, ip.c_str(), "0.0.0.0", "K"), ip.c_str(), 1));
    }
    // A kept sender speaks again: its new answer replaces the old.
    EXPECT_TRUE(w.Offer(Answer(kMAC, "192.0.2.100", "0.0.0.0", "K"), "192.0.2.100", 2));
    w.wait.End();
    ASSERT_EQ(1u, w.told.size());
    const RememberedWait::Verdict& verdict = w.told[0].verdict;
    EXPECT_EQ(RememberedWait::Outcome::Disputed, verdict.outcome);
    ASSERT_EQ(RememberedWait::kMaxMovedSenders, verdict.answers.size());
    for (size_t i = 0; i < verdict.answers.size(); ++i) {
        const RememberedWait::Moved& answer = verdict.answers[i];
        SCOPED_TRACE(std::string(answer.word.sender.utf8_str()));
        EXPECT_EQ(wxString("192.0.2.") << (100 + i), answer.word.sender);
        EXPECT_EQ(answer.word.sender, answer.word.ip);
        EXPECT_EQ(wxString("K"), answer.word.key);
        EXPECT_EQ((std::vector<unsigned char>{0x02, (unsigned char)(i == 0 ? 2 : 1)}), answer.data);
    }
}
