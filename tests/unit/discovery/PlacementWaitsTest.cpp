// The waits that place a device for its uploads, as a table of answers heard: only a
// wait that ends with one device heard, and that hears it again where it began when
// it asks it as it ends, places it, never the first answer alone; each wait's end is
// said in one line of the log.
#include "discovery/PlacementWaits.h"

#include "tests/doubles/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct Heard
{
    long long at;          // ms after the first answer
    const char* sender;    // its sender
    const char* ip;        // the address it names for port 1
    const char* ip2;       // the address it names for port 2 ("" none)
    const char* key;       // its public key
    const char* address;   // where its uploads would go
};

DeviceWord Word(const Heard& h)
{
    DeviceWord word;
    word.sender = h.sender;
    word.ip = h.ip;
    word.ip2 = h.ip2;
    word.key = h.key;
    return word;
}

// What the door answers when a wait ends without placing, by the first words
// of a case's outcome.
const std::pair<std::string, PlacementWaits::Outcome> kAnswers[] = {
    {"refused ", PlacementWaits::Outcome::Disputed},
    {"no device ", PlacementWaits::Outcome::NoDevice},
    {"too many ", PlacementWaits::Outcome::TooManyDevices},
};

TEST(PlacementWaits, OnlyAWaitThatHeardOneDevicePlacesIt)
{
    const long long W = PlacementWaits::kWaitMs;
    const struct
    {
        const char* name;
        std::vector<Heard> answers;
        bool claimed;              // a claim (Cancel) after the answers
        long long endAt;           // when the one-shot ends
        std::vector<Heard> last;   // the answers to the request of the wait's end (at: ms after it)
        std::string outcome;       // "placed <address>", "refused <address>" (the door keeps it
                                   // disputed), "disputed", "unheard" (not answered as it ended)
                                   // or "" (nothing yet)
    } cases[] = {
        {"the first answer alone places nothing before the wait is over",
         {{0, "192.0.2.66", "192.0.2.66", "", "K", "192.0.2.66"}},
         false,
         W - 1,
         {},
         ""},
        {"one sender alone for the whole wait",
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         false,
         W,
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         "placed 192.0.2.10"},
        {"the same sender again",
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"},
          {500, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         false,
         W,
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         "placed 192.0.2.10"},
        {"its two ports are one device",
         {{0, "192.0.2.10", "192.0.2.10", "192.0.2.11", "K", "192.0.2.10"},
          {50, "192.0.2.11", "192.0.2.10", "192.0.2.11", "K", "192.0.2.10"}},
         false,
         W,
         {{0, "192.0.2.11", "192.0.2.10", "192.0.2.11", "K", "192.0.2.10"}},
         "placed 192.0.2.10"},
        {"a stranger at port 2 naming the ports swapped disputes it",
         {{0, "192.0.2.11", "192.0.2.11", "192.0.2.10", "K", "192.0.2.11"},
          {300, "192.0.2.10", "192.0.2.10", "192.0.2.11", "K", "192.0.2.10"}},
         false,
         W,
         {},
         "disputed"},
        {"two ports without a key dispute it",
         {{0, "192.0.2.10", "192.0.2.10", "192.0.2.11", "", "192.0.2.10"},
          {50, "192.0.2.11", "192.0.2.10", "192.0.2.11", "", "192.0.2.10"}},
         false,
         W,
         {},
         "disputed"},
        {"a wait that ends refused by the door",
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         false,
         W,
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         "refused 192.0.2.10"},
        {"a wait that ends on a MAC that names no device",
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         false,
         W,
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         "no device 192.0.2.10"},
        {"a wait that ends with the door full of devices in use",
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         false,
         W,
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         "too many 192.0.2.10"},
        {"a second sender late in the wait disputes it",
         {{0, "192.0.2.66", "192.0.2.66", "", "K", "192.0.2.66"},
          {3500, "192.0.2.20", "192.0.2.20", "", "K", "192.0.2.20"}},
         false,
         W,
         {},
         "disputed"},
        {"another key from the same sender disputes it",
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"},
          {10, "192.0.2.10", "192.0.2.10", "", "L", "192.0.2.10"}},
         false,
         W,
         {},
         "disputed"},
        {"a claim ends the wait unplaced", {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}}, true, W, {}, ""},
        {"the answer that began the wait alone places nothing: silent as it ends",
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         false,
         W,
         {},
         "unheard"},
        {"an answer to the wait's end a moment late places it",
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         false,
         W,
         {{PlacementWaits::kLastAnswerMs - 1, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         "placed 192.0.2.10"},
        {"moved meanwhile: its answer from elsewhere with its key begins a new wait there",
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         false,
         W,
         {{5, "192.0.2.20", "192.0.2.20", "", "K", "192.0.2.20"}},
         ""},
        {"an answer to the wait's end from elsewhere with another key disputes it",
         {{0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"}},
         false,
         W,
         {{5, "192.0.2.20", "192.0.2.20", "", "L", "192.0.2.20"}},
         "disputed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        long long now = 0;
        std::vector<std::string> told;
        std::vector<int> armed;
        std::vector<wxString> asked;
        PlacementWaits waits(
            [&](const wxString& mac, const wxString& address) {
                EXPECT_EQ("02:b7:00:00:00:41", mac);
                // The door's answer, as the case's outcome names it.
                for (const auto& answer : kAnswers)
                    if (c.outcome.rfind(answer.first, 0) == 0) {
                        told.push_back(answer.first + address.ToStdString());
                        return answer.second;
                    }
                told.push_back("placed " + address.ToStdString());
                return PlacementWaits::Outcome::Placed;
            },
            [&](const wxString& mac) {
                told.push_back("disputed");
                EXPECT_EQ("02:b7:00:00:00:41", mac);
            },
            [&](const wxString& mac) { asked.push_back(mac); },
            [&](const wxString& mac) {
                told.push_back("unheard");
                EXPECT_EQ("02:b7:00:00:00:41", mac);
            });
        waits.SetClock([&]() { return now; });
        waits.SetOneShot([&](int ms) { armed.push_back(ms); });
        for (const Heard& h : c.answers) {
            now = h.at;
            waits.Heard("02:B7:00:00:00:41", Word(h), h.address);
        }
        if (c.claimed)
            waits.Cancel("02:b7:00:00:00:41", "a claim");
        ASSERT_FALSE(armed.empty());
        EXPECT_EQ(W, armed.front());
        now = c.endAt;
        waits.End();
        // Over and not ended otherwise, the wait asks the device where it is now,
        // and waits for its answer.
        const bool asks = c.endAt >= W && told.empty() && !c.claimed;
        EXPECT_EQ(asks ? std::vector<wxString>{"02:b7:00:00:00:41"} : std::vector<wxString>(), asked);
        EXPECT_EQ(asks, waits.IsAsking("02:b7:00:00:00:41"));
        if (asks) {
            EXPECT_EQ(PlacementWaits::kLastAnswerMs, armed.back());
        }
        for (const Heard& h : c.last) {
            now = c.endAt + h.at;
            waits.Heard("02:b7:00:00:00:41", Word(h), h.address);
        }
        now = c.endAt + PlacementWaits::kLastAnswerMs;
        waits.End();
        EXPECT_EQ(c.outcome.empty() ? std::vector<std::string>() : std::vector<std::string>{c.outcome}, told);
        // Once over, every wait but a cancelled one has told its end, once
        // (unheard when nothing answers its last request).
        for (int round = 0; round < 3; ++round) {
            now += W;
            waits.End();
        }
        EXPECT_EQ(0u, waits.Count());
        EXPECT_EQ(c.claimed ? 0u : 1u, told.size());
        // Every wait's end is one line, whatever it ended in.
        const std::string text = log.text.ToStdString();
        const std::string ended = "The wait for 02:b7:00:00:00:41 ended: ";
        size_t lines = 0;
        for (size_t at = text.find(ended); at != std::string::npos; at = text.find(ended, at + 1))
            ++lines;
        EXPECT_EQ(1u, lines) << text;
        const std::string last = told.empty() ? "" : told.back();
        const char* said = last.rfind("placed", 0) == 0 ? "ended: placed at "
                           : last == "disputed"         ? "ended: disputed"
                                                        : "ended: not placed";
        EXPECT_NE(std::string::npos, text.find(said)) << text;
        // A wait that placed nothing says why.
        const char* why = last.rfind("no device", 0) == 0  ? "but its MAC names no device."
                          : last.rfind("too many", 0) == 0 ? "but too many devices answered"
                          : last.rfind("refused", 0) == 0  ? "but another host answered for it before."
                          : last == "unheard"              ? "asked as the wait ended, it did not answer at 192.0.2."
                                                           : "";
        EXPECT_NE(std::string::npos, text.find(why)) << text;
    }
}

// The device answered at 192.0.2.10; as its wait ends it answers at 192.0.2.20
// with its key (a new lease), while nothing answers for it at 192.0.2.10: a new
// wait follows it there, and places it there once it answers there as that
// wait ends. Never at 192.0.2.10.
TEST(PlacementWaits, ADeviceThatMovedIsPlacedWhereItAnswersAsTheWaitEnds)
{
    const long long W = PlacementWaits::kWaitMs;
    LogCapture log;
    long long now = 0;
    std::vector<std::string> told;
    int asked = 0;
    PlacementWaits waits(
        [&](const wxString&, const wxString& address) {
            told.push_back("placed " + address.ToStdString());
            return PlacementWaits::Outcome::Placed;
        },
        [&](const wxString&) { told.push_back("disputed"); }, [&](const wxString&) { ++asked; },
        [&](const wxString&) { told.push_back("unheard"); });
    waits.SetClock([&]() { return now; });
    waits.SetOneShot([](int) {});
    const Heard at10 = {0, "192.0.2.10", "192.0.2.10", "", "K", "192.0.2.10"};
    const Heard at20 = {0, "192.0.2.20", "192.0.2.20", "", "K", "192.0.2.20"};
    waits.Heard("02:b7:00:00:00:41", Word(at10), at10.address);
    now = W;
    waits.End();
    ASSERT_EQ(1, asked);
    now = W + 30;
    waits.Heard("02:b7:00:00:00:41", Word(at20), at20.address);
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(waits.IsWaiting("02:b7:00:00:00:41"));
    EXPECT_FALSE(waits.IsAsking("02:b7:00:00:00:41"));
    EXPECT_TRUE(log.text.Contains("it answers at 192.0.2.20 now, not at 192.0.2.10; a new wait follows it there"))
        << log.text;
    // The new wait is a whole one.
    now = W + 30 + W - 1;
    waits.End();
    EXPECT_EQ(1, asked);
    now = W + 30 + W;
    waits.End();
    EXPECT_EQ(2, asked);
    waits.Heard("02:b7:00:00:00:41", Word(at20), at20.address);
    EXPECT_EQ(std::vector<std::string>{"placed 192.0.2.20"}, told);
    EXPECT_EQ(0u, waits.Count());
}

// The waits of a whole search end at once: more devices than are asked at one
// end. The first kAsksAtOnce are asked then, the others at the one-shot's next
// end, before the first ones' answers are given up; none is dropped, and none
// is told unheard before its own request went out and its answer's time ran out.
TEST(PlacementWaits, ManyWaitsEndingAtOnceAreAllAskedBeforeAnyIsUnheard)
{
    const long long W = PlacementWaits::kWaitMs;
    const size_t devices = PlacementWaits::kAsksAtOnce + 8;
    long long now = 0;
    std::map<wxString, long long> askedAt, unheardAt;
    std::vector<size_t> askedPerEnd;
    std::vector<int> armed;
    PlacementWaits waits(
        [](const wxString&, const wxString&) { return PlacementWaits::Outcome::Placed; },
        [](const wxString& mac) { ADD_FAILURE() << "disputed " << mac; },
        [&](const wxString& mac) {
            EXPECT_TRUE(askedAt.emplace(mac, now).second) << "asked twice: " << mac;
            ++askedPerEnd.back();
        },
        [&](const wxString& mac) { EXPECT_TRUE(unheardAt.emplace(mac, now).second) << "unheard twice: " << mac; });
    waits.SetClock([&]() { return now; });
    waits.SetOneShot([&](int ms) { armed.push_back(ms); });
    std::vector<wxString> macs;
    for (size_t i = 0; i < devices; ++i) {
        macs.push_back(wxString::Format("02:b7:00:00:01:%02x", (unsigned)i));
        const wxString address = wxString::Format("192.0.2.%u", (unsigned)(10 + i));
        DeviceWord word;
        word.sender = word.ip = address;
        word.key = "K";
        waits.Heard(macs.back(), word, address);
    }
    ASSERT_EQ(devices, waits.Count());
    // The one-shot ends the waits each time it was armed for, as the timer does;
    // nothing answers.
    now = W;
    for (int round = 0; round < 10 && waits.Count() > 0; ++round) {
        askedPerEnd.push_back(0);
        armed.clear();
        waits.End();
        if (waits.Count() > 0) {
            ASSERT_FALSE(armed.empty());
            now += armed.back();
        }
    }
    ASSERT_GE(askedPerEnd.size(), 2u);
    EXPECT_EQ(PlacementWaits::kAsksAtOnce, askedPerEnd[0]);
    EXPECT_EQ(devices - PlacementWaits::kAsksAtOnce, askedPerEnd[1]);
    EXPECT_EQ(0u, waits.Count());
    for (const wxString& mac : macs) {
        SCOPED_TRACE(mac);
        ASSERT_EQ(1u, askedAt.count(mac)) << "never asked";
        ASSERT_EQ(1u, unheardAt.count(mac)) << "dropped untold";
        EXPECT_LT(askedAt[mac], W + PlacementWaits::kLastAnswerMs) << "asked only once the first ones were over";
        EXPECT_GE(unheardAt[mac], askedAt[mac] + PlacementWaits::kLastAnswerMs) << "unheard before its time ran out";
    }
}
}   // namespace
