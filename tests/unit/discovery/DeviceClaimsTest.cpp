// The claims of several hosts to one device, and when two answers are one device's.
#include "discovery/DeviceClaims.h"
#include "discovery/DeviceDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
std::string Str(const wxString& s)
{
    return std::string(s.utf8_str());
}

wxString DeviceMAC(size_t n)
{
    return wxString::Format("02:b7:00:00:%02zx:%02zx", n / 256, n % 256);
}
}   // namespace

// A claim names two senders or two keys; one sender heard again claims nothing.
TEST(DeviceClaims, AClaimNamesTwoSendersOrTwoKeys)
{
    const struct
    {
        const char* name;
        std::vector<wxString> earlier;
        const char* sender;
        bool otherKey;
        bool claimed;
        size_t listed;
    } cases[] = {
        {"the device's own address again", {"192.0.2.10", "192.0.2.10"}, "192.0.2.10", false, false, 0},
        {"nobody heard before", {}, "192.0.2.10", false, false, 0},
        {"an empty earlier sender", {""}, "192.0.2.10", false, false, 0},
        {"another sender", {"192.0.2.10"}, "192.0.2.66", false, true, 2},
        {"another key from the same sender", {"192.0.2.10"}, "192.0.2.10", true, true, 1},
        {"another key from a sender alone", {}, "192.0.2.10", true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceClaims claims;
        const wxString mac = "02:b7:00:00:00:41";
        EXPECT_EQ(c.claimed, claims.Add(mac, c.earlier, c.sender, c.otherKey));
        EXPECT_EQ(c.claimed, claims.IsWithdrawn(mac));
        const DeviceClaim* claim = claims.Find(mac);
        ASSERT_EQ(c.claimed, claim != nullptr);
        if (!claim)
            continue;
        EXPECT_EQ(c.listed, claim->addresses.size());
        EXPECT_EQ(c.otherKey, claim->otherKey);
        // A one-sender text is for a key other than the device's only.
        EXPECT_EQ(c.listed < 2, Str(DeviceClaimText(*claim)).find(" key ") != std::string::npos);
    }
}

// Where the device was known to be, and each sender answering with its known key, are
// offered however many senders came first: each takes the place of the last other
// sender listed, never of each other, and the one it displaces is counted.
TEST(DeviceClaims, TheHomeAndTheKeyedSendersAreListedHoweverManyCameFirst)
{
    DeviceClaims claims;
    const wxString mac = "02:b7:00:00:00:41", home = "192.0.2.10";
    std::vector<wxString> first;
    for (size_t i = 0; i < DeviceClaims::kListedAddresses + 3; ++i)
        first.push_back(wxString::Format("192.0.2.%zu", 100 + i));
    ASSERT_TRUE(claims.Add(mac, first, "192.0.2.99", true, home, "K"));
    NAS keyed, other;
    keyed.SetKey("K");
    other.SetKey("X");
    const DeviceClaim& claim = *claims.Find(mac);
    const auto listed = [&](const wxString& sender) {
        return std::find(claim.addresses.begin(), claim.addresses.end(), sender) != claim.addresses.end();
    };
    EXPECT_FALSE(claims.KeepAnswer(mac, "192.0.2.20", other, "20"));
    EXPECT_FALSE(listed("192.0.2.20"));
    const char* const marked[] = {"192.0.2.21", "192.0.2.10", "192.0.2.22"};
    for (const char* sender : marked)
        EXPECT_TRUE(claims.KeepAnswer(mac, sender, sender == home ? other : keyed, sender)) << sender;
    for (const char* sender : marked) {
        EXPECT_TRUE(listed(sender)) << sender;
        EXPECT_TRUE(claims.AnswerOf(mac, sender, nullptr)) << sender;
    }
    EXPECT_EQ(DeviceClaims::kListedAddresses, claim.addresses.size());
    EXPECT_EQ(first.size() + 1 + 3, claim.addresses.size() + claim.unlisted);
}

// However many devices are claimed, each is withdrawn; room is made by the oldest
// claim the user has settled, never by the new one.
TEST(DeviceClaims, EveryClaimedDeviceIsWithdrawnWhateverTheCount)
{
    const struct
    {
        const char* name;
        size_t settled;   // of the first claims, settled by the user
    } cases[] = {
        {"none settled", 0},
        {"some settled", 5},
    };
    const size_t devices = DeviceClaims::kMaxDevices + 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceClaims claims;
        NAS answer;
        for (size_t i = 0; i < devices; ++i) {
            const wxString mac = DeviceMAC(i);
            ASSERT_TRUE(claims.Add(mac, {"192.0.2.10"}, "192.0.2.66", false)) << i;
            if (i < c.settled)
                claims.Settle(mac, "192.0.2.10");
            claims.KeepAnswer(mac, "192.0.2.66", answer, mac);
        }
        for (size_t i = 0; i < devices; ++i) {
            SCOPED_TRACE(Str(DeviceMAC(i)));
            EXPECT_EQ(i >= c.settled, claims.IsWithdrawn(DeviceMAC(i)));
            ASSERT_TRUE(i < c.settled || claims.Find(DeviceMAC(i)));
        }
        // The oldest settled claims made room: the answers of the newer ones are kept
        // for the user's choice as far as there is room.
        size_t kept = 0;
        for (size_t i = 0; i < devices; ++i)
            kept += claims.AnswerOf(DeviceMAC(i), "192.0.2.66", nullptr) != nullptr;
        EXPECT_EQ(std::min(devices, DeviceClaims::kMaxDevices), kept);
        // The user's choice settles a claim beyond the limit too.
        claims.Settle(DeviceMAC(devices - 1), wxString());
        EXPECT_FALSE(claims.IsWithdrawn(DeviceMAC(devices - 1)));
    }
}

// Two answers for one MAC are one device's when they come from one sender with its key,
// or from the two ports of one device: both name the same two ports in the same order,
// each comes from one of them, and both carry the same key, which is not empty.
TEST(DeviceWord, TwoAnswersAreOneDeviceFromItsOwnPorts)
{
    const DeviceWord device = {"192.0.2.10", "192.0.2.10", "192.0.2.11", "KEY"};
    const struct
    {
        const char* name;
        DeviceWord other;
        bool one;
    } cases[] = {
        {"the same answer again", device, true},
        {"from port 2, naming both ports", {"192.0.2.11", "192.0.2.10", "192.0.2.11", "KEY"}, true},
        {"from port 2 with another key", {"192.0.2.11", "192.0.2.10", "192.0.2.11", "OTHER"}, false},
        {"from the same sender with another key", {"192.0.2.10", "192.0.2.10", "192.0.2.11", "OTHER"}, false},
        {"from a stranger naming itself as port 2", {"192.0.2.66", "192.0.2.10", "192.0.2.66", "KEY"}, false},
        {"from a stranger at the device's new address", {"192.0.2.20", "192.0.2.20", "0.0.0.0", "KEY"}, false},
        {"from port 2, naming port 1 alone", {"192.0.2.11", "192.0.2.11", "0.0.0.0", "KEY"}, false},
        {"from port 2, the ports swapped (a stranger at port 2)",
         {"192.0.2.11", "192.0.2.11", "192.0.2.10", "KEY"},
         false},
        {"from port 2 without a key", {"192.0.2.11", "192.0.2.10", "192.0.2.11", ""}, false},
        {"from the same sender without a key", {"192.0.2.10", "192.0.2.10", "192.0.2.11", ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.one, IsOneDevice(device, c.other));
        EXPECT_EQ(c.one, IsOneDevice(c.other, device));
    }
    // Two ports without a key are two senders: nothing ties one to the other.
    EXPECT_FALSE(
        IsOneDevice({"192.0.2.10", "192.0.2.10", "192.0.2.11", ""}, {"192.0.2.11", "192.0.2.10", "192.0.2.11", ""}));
}

// A sender's word can be chosen while it gave one key: one that keeps answering
// with the other key it gave first can be taken, one kept with the device's key
// that then answers with another cannot.
TEST(DeviceClaims, ASenderRepeatingItsOtherKeyKeepsItsWord)
{
    const struct
    {
        const char* name;
        const char* first;   // the key the sender's kept answer gave
        bool choosable;      // after it answers again with "X"
    } cases[] = {
        {"the other key again", "X", true},
        {"first the device's key, then another", "K", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceClaims claims;
        const wxString mac = "02:b7:00:00:00:41", sender = "192.0.2.66";
        ASSERT_TRUE(claims.Add(mac, {"192.0.2.10"}, sender, false, "192.0.2.10", "K"));
        NAS answer;
        answer.SetKey(c.first);
        claims.KeepAnswer(mac, sender, answer, sender);
        ASSERT_TRUE(claims.AnswerOf(mac, sender, nullptr));
        claims.Add(mac, {}, sender, true, "192.0.2.10", "K");
        answer.SetKey("X");
        claims.KeepAnswer(mac, sender, answer, sender);
        EXPECT_EQ(c.choosable, claims.AnswerOf(mac, sender, nullptr) != nullptr);
    }
}

// A claim the user settled opens again on news only: a sender the user passed
// over that answers again as it did (a forger asked once more) opens nothing.
TEST(DeviceClaims, ASettledClaimOpensAgainOnNewsOnly)
{
    const wxString mac = "02:b7:00:00:00:41", home = "192.0.2.10", chosen = "192.0.2.20", forger = "192.0.2.66";
    const struct
    {
        const char* name;
        wxString sender;
        const char* key;
        bool opened;
    } cases[] = {
        {"the forger again, its key again", forger, "F", false},
        {"the forger with yet another key", forger, "G", true},
        {"the chosen sender with another key", chosen, "G", true},
        {"a sender not heard before", "192.0.2.77", "F", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceClaims claims;
        ASSERT_TRUE(claims.Add(mac, {home}, chosen, false, home, "K", "K"));
        ASSERT_TRUE(claims.Add(mac, {}, forger, true, home, "K", "F"));
        NAS answer;
        answer.SetKey("F");
        claims.KeepAnswer(mac, forger, answer, forger);
        claims.Settle(mac, chosen);
        ASSERT_FALSE(claims.IsWithdrawn(mac));
        EXPECT_EQ(c.opened, claims.Add(mac, {}, c.sender, true, home, "K", c.key));
        EXPECT_EQ(c.opened, claims.IsWithdrawn(mac));
    }
}

// The claim of one sender answering with a key of its own is told once: the same claim made again after the claims were cleared (the user's
// Refresh, which the warning asks for) is not told again; another sender's is,
// and so is one the user was not shown before the clearing.
TEST(DeviceClaims, ANewKeyIsToldOnceAcrossARefresh)
{
    const wxString mac = "02:b7:00:00:00:41", home = "192.0.2.10";
    const struct
    {
        const char* name;
        bool shownBefore;
        const char* after;   // the sender of the claim after the clearing
        bool told;
    } cases[] = {
        {"the same sender again", true, "192.0.2.10", false},
        {"not shown before the clearing", false, "192.0.2.10", true},
        {"a sender elsewhere", true, "192.0.2.66", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceClaims claims;
        ASSERT_TRUE(claims.Add(mac, {}, home, true, home, "K"));
        claims.NoteOtherKey(mac, home, "NEW");
        ASSERT_TRUE(claims.Find(mac)->newKey);
        EXPECT_NE(std::string::npos, Str(DeviceClaimText(*claims.Find(mac))).find("press Refresh in DER Edider"));
        if (c.shownBefore) {
            ASSERT_TRUE(claims.TakeToShow(nullptr));
        }
        claims.Clear();
        ASSERT_TRUE(claims.Add(mac, {}, c.after, true, home, "K"));
        claims.NoteOtherKey(mac, c.after, "NEW");
        EXPECT_EQ(c.told, claims.TakeToShow(nullptr));
        // Wherever it answers, the text names the steps that take it from there.
        EXPECT_NE(
            std::string::npos,
            Str(DeviceClaimText(*claims.Find(mac))).find(std::string("select the row of ") + c.after + " marked"));
    }
}

// The device of a claim of one sender with a new key answers with that key from
// another address (a reset device that DHCP moves on): the claim names only
// where it answers now, not two hosts; the text says where it was. Another key
// there, or a second sender beside the first, is a claim of two hosts as before.
TEST(DeviceClaims, ADeviceWithItsNewKeyAtANewAddressIsOneSender)
{
    const wxString mac = "02:b7:00:00:00:41", home = "192.0.2.10", moved = "192.0.2.40";
    const struct
    {
        const char* name;
        const char* key;   // what the sender at `moved` answers with
        std::vector<wxString> listed;
    } cases[] = {
        {"the same new key", "NEW", {moved}},
        {"a key of its own", "OTHER", {home, moved}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceClaims claims;
        ASSERT_TRUE(claims.Add(mac, {home}, home, true, home, "K"));
        claims.NoteOtherKey(mac, home, "NEW");
        ASSERT_TRUE(claims.TakeToShow(nullptr));
        if (!claims.MoveNewKey(mac, moved, c.key)) {
            ASSERT_TRUE(claims.Add(mac, {home}, moved, true, home, "K"));
            claims.NoteOtherKey(mac, moved, c.key);
        }
        EXPECT_EQ(c.listed, claims.Find(mac)->addresses);
        EXPECT_TRUE(claims.IsWithdrawn(mac));
        DeviceClaim told;
        ASSERT_TRUE(claims.TakeToShow(&told));
        const std::string text = Str(DeviceClaimText(told));
        if (c.listed.size() == 1)
            EXPECT_NE(std::string::npos, text.find("answers at 192.0.2.40 with another key than before, not at its "
                                                   "address 192.0.2.10"))
                << text;
        else
            EXPECT_NE(std::string::npos, text.find("2 hosts answer")) << text;
    }
}
