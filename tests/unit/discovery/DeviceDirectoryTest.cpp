// The device directory's own rules: what an answer tells of its device (where it is,
// its key, who answered in this search), which answers speak for the device, how many
// new devices a search files, and the rows of one device.
#include "discovery/DeviceDirectory.h"
#include "device/NAS.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const wxString kMAC = "02:b7:00:00:00:41";

std::string Str(const wxString& s)
{
    return std::string(s.utf8_str());
}

DeviceWord Word(const char* sender, const char* ip, const char* ip2, const char* key)
{
    return DeviceWord{sender, ip, ip2, key};
}

// A directory whose clock the test moves.
struct Directory
{
    Directory()
    {
        directory.SetClock([this]() { return now; });
    }
    long long now = 1000;
    DeviceDirectory directory;
};
}   // namespace

// An answer names addresses for the device's ports; it comes from the device only when
// its sender is one of them ("0.0.0.0" names nothing).
TEST(DeviceWord, AnAnswerComesFromAnAddressItNames)
{
    const struct
    {
        const char* name;
        DeviceWord word;
        bool named;
        bool namesNone;
    } cases[] = {
        {"from port 1", Word("192.0.2.10", "192.0.2.10", "0.0.0.0", "K"), true, false},
        {"from port 2", Word("192.0.2.11", "192.0.2.10", "192.0.2.11", "K"), true, false},
        {"from a stranger", Word("192.0.2.66", "192.0.2.10", "192.0.2.11", "K"), false, false},
        {"naming nothing", Word("192.0.2.66", "0.0.0.0", "", "K"), false, true},
        {"from an unset address it names", Word("0.0.0.0", "0.0.0.0", "192.0.2.11", "K"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.named, ComesFromNamedAddress(c.word));
        EXPECT_EQ(c.namesNone, NamesNoAddress(c.word));
        EXPECT_EQ(c.named, NamesAddress(c.word, c.word.sender));
    }
}

// A key, once known, is never replaced by an answer: only the user's choice sets
// another one.
TEST(DeviceDirectory, AKeyOnceKnownIsNeverReplaced)
{
    const struct
    {
        const char* name;
        std::vector<const char*> keys;   // of the answers taken, in order
        const char* known;
    } cases[] = {
        {"the first key", {"K1"}, "K1"},
        {"another key later", {"K1", "K2"}, "K1"},
        {"no key first", {"", "K2", "K3"}, "K2"},
        {"no key later", {"K1", ""}, "K1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Directory d;
        for (const char* key : c.keys)
            d.directory.NoteAnswer(kMAC, Word("192.0.2.10", "192.0.2.10", "", key));
        ASSERT_TRUE(d.directory.Find(kMAC));
        EXPECT_EQ(c.known, Str(d.directory.Find(kMAC)->key));
        EXPECT_FALSE(d.directory.IsOtherKey(kMAC, c.known));
        // An answer without a key is not the device's once its key is known.
        EXPECT_TRUE(d.directory.IsOtherKey(kMAC, ""));
        EXPECT_EQ(std::string(c.known) != "K9", d.directory.IsOtherKey(kMAC, "K9"));
    }
    Directory d;
    EXPECT_FALSE(d.directory.IsOtherKey(kMAC, "K1"));
    d.directory.NoteAnswer(kMAC, Word("192.0.2.10", "192.0.2.10", "", "K1"));
    d.directory.NoteChoice(kMAC, "192.0.2.66", "K2");
    EXPECT_EQ("K2", Str(d.directory.Find(kMAC)->key));
    EXPECT_EQ("192.0.2.66", Str(d.directory.Find(kMAC)->address));
    EXPECT_EQ("192.0.2.66", Str(d.directory.Find(kMAC)->searchSender));
    // Refresh forgets the key with the rest.
    d.directory.Forget();
    EXPECT_FALSE(d.directory.Find(kMAC));
}

// Who answered for a device in this search: another sender than the first is told,
// unless it is the other port of the device that answered with the same key; a new
// search starts from nobody, keeping where the device was.
TEST(DeviceDirectory, AnotherSenderInOneSearchIsTold)
{
    const DeviceWord first = Word("192.0.2.10", "192.0.2.10", "192.0.2.11", "K");
    const struct
    {
        const char* name;
        DeviceWord second;
        const char* other;   // OtherSearchSender for the second answer
    } cases[] = {
        {"the same sender", first, ""},
        {"the device's other port", Word("192.0.2.11", "192.0.2.10", "192.0.2.11", "K"), ""},
        {"its other port with another key", Word("192.0.2.11", "192.0.2.10", "192.0.2.11", "K2"), "192.0.2.10"},
        {"its other port's address, the ports swapped", Word("192.0.2.11", "192.0.2.11", "192.0.2.10", "K"),
         "192.0.2.10"},
        {"a stranger", Word("192.0.2.66", "192.0.2.66", "", "K"), "192.0.2.10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Directory d;
        EXPECT_EQ("", Str(d.directory.OtherSearchSender(kMAC, c.second)));
        EXPECT_FALSE(d.directory.NoteAnswer(kMAC, first));
        EXPECT_EQ(c.other, Str(d.directory.OtherSearchSender(kMAC, c.second)));
        const bool otherSender = c.second.sender != first.sender;
        EXPECT_EQ(otherSender, d.directory.NoteAnswer(kMAC, c.second));
        EXPECT_EQ(Str(c.second.sender), Str(d.directory.Find(kMAC)->address));

        d.directory.BeginSearch();
        const DeviceDirectory::KnownDevice* known = d.directory.Find(kMAC);
        EXPECT_TRUE(known->searchSender.empty());
        EXPECT_EQ(Str(c.second.sender), Str(known->beforeSearch));
        EXPECT_TRUE(d.directory.WasAt(kMAC, c.second.sender));
        EXPECT_EQ(!otherSender, d.directory.WasAt(kMAC, first.sender));
        EXPECT_FALSE(d.directory.NoteAnswer(kMAC, first));
        // Where it was before the search still counts.
        EXPECT_TRUE(d.directory.WasAt(kMAC, c.second.sender));
    }
}

// A later answer is compared with the one taken while the wait lasts: another key and
// another sender differ, the device itself (either port) repeats it.
TEST(DeviceDirectory, ALaterAnswerIsComparedWithTheOneTaken)
{
    const DeviceWord taken = Word("192.0.2.10", "192.0.2.10", "192.0.2.11", "K");
    const struct
    {
        const char* name;
        DeviceWord later;
        long long after;
        int differs;
        bool repeats;
    } cases[] = {
        {"the same answer", taken, 10, 0, true},
        {"its other port", Word("192.0.2.11", "192.0.2.10", "192.0.2.11", "K"), 10, 0, true},
        {"another sender", Word("192.0.2.66", "192.0.2.66", "", "K"), 10, 1, false},
        {"another key", Word("192.0.2.10", "192.0.2.10", "192.0.2.11", "K2"), 10, 2, false},
        {"no key", Word("192.0.2.10", "192.0.2.10", "192.0.2.11", ""), 10, 2, false},
        {"its other port's address, the ports swapped", Word("192.0.2.11", "192.0.2.11", "192.0.2.10", "K"), 10, 1,
         false},
        // A second word about the device is weighed however late it comes.
        {"another key after the wait", Word("192.0.2.10", "192.0.2.10", "", "K2"), DeviceDirectory::kSameWaitMs + 1, 2,
         false},
        {"another sender after the wait", Word("192.0.2.66", "192.0.2.66", "", "K"), DeviceDirectory::kSameWaitMs + 1,
         1, false},
        {"the same answer at the end of the wait", taken, DeviceDirectory::kSameWaitMs, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Directory d;
        EXPECT_EQ(0, d.directory.CompareWithTaken(kMAC, c.later));
        EXPECT_FALSE(d.directory.RepeatsTaken(kMAC, c.later));
        d.directory.NoteAnswer(kMAC, taken);
        d.now += c.after;
        EXPECT_EQ(c.differs, d.directory.CompareWithTaken(kMAC, c.later));
        EXPECT_EQ(c.repeats, d.directory.RepeatsTaken(kMAC, c.later));
    }
}

// A search files at most `limit` new devices (the ones it has are always refiled), and
// each sender's new devices are counted.
TEST(DeviceDirectory, ASearchFilesABoundedNumberOfNewDevices)
{
    DeviceDirectory directory;
    const size_t limit = 3;
    directory.Store("k0", NAS());
    for (int search = 0; search < 2; ++search) {
        directory.BeginSearch();
        EXPECT_EQ(0u, directory.NewFrom("192.0.2.66"));
        for (size_t i = 1; i <= limit + 2; ++i) {
            const wxString key = wxString::Format("n%d-%zu", search, i);
            EXPECT_EQ(i <= limit, directory.MayFile(key, limit)) << i;
            directory.CountNew("192.0.2.66");
        }
        EXPECT_TRUE(directory.MayFile("k0", limit));
        EXPECT_EQ(limit + 2, directory.NewFrom("192.0.2.66"));
        EXPECT_EQ(0u, directory.NewFrom("192.0.2.10"));
    }
}

// One device is one row: the rows of its MAC under other keys go, the selected record
// stays; a stored answer keeps the selected record's login fields (only a login's
// or an apply's answer sets them), and leaves no other record's.
TEST(DeviceDirectory, OneDeviceIsOneRow)
{
    const unsigned char mac[6] = {0x02, 0xb7, 0, 0, 0, 0x41};
    const unsigned char other[6] = {0x02, 0xb7, 0, 0, 0, 0x42};
    NAS device;
    device.SetMAC(mac);
    device.SetWired(true);
    NAS stranger;
    stranger.SetMAC(other);
    stranger.SetWired(true);
    DeviceDirectory directory;
    directory.Store("a", device);
    directory.Store("b", device);
    directory.Store("c", stranger);
    directory.Store("d", device);
    directory.Select(&directory.All()["d"]);
    directory.DropOtherRows(mac, "a");
    EXPECT_EQ(1u, directory.All().count("a"));
    EXPECT_EQ(0u, directory.All().count("b"));
    EXPECT_EQ(0u, directory.Wired().count("b"));
    EXPECT_EQ(1u, directory.All().count("c"));
    EXPECT_EQ(1u, directory.All().count("d"));

    NAS& selected = directory.All()["d"];
    selected.SetErrCode(7);
    selected.SetAdmin(1);
    NAS answer = device;
    answer.SetErrCode(0);
    answer.SetAdmin(0);
    directory.Store("d", answer);
    EXPECT_EQ(7, selected.GetErrCode());
    EXPECT_TRUE(selected.IsAdmin());
    NAS& row = directory.All()["a"];
    row.SetErrCode(7);
    row.SetAdmin(1);
    directory.Store("a", answer);
    EXPECT_EQ(0, row.GetErrCode());
    EXPECT_FALSE(row.IsAdmin());
}
