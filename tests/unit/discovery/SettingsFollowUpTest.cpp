// Following a device after new settings: asked at once and again a bounded number of
// times, until it is found where its answer said, another device is selected, or the
// follow-up is stopped. The one-shot is the test's own; nothing waits.
#include "discovery/SettingsFollowUp.h"
#include "discovery/BoundedRetry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
const unsigned char kMAC[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const unsigned char kOtherMAC[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5f};

struct Follower
{
    bool selected = true;   // whether the device followed is still the selected one
    int asked = 0;
    std::vector<int> armed;
    SettingsFollowUp followUp{[this](const unsigned char* mac) {
                                  if (!selected || memcmp(mac, kMAC, 6) != 0)
                                      return false;
                                  ++asked;
                                  return true;
                              },
                              3, 2000};

    Follower()
    {
        followUp.Retry().SetOneShot([this](int ms) { armed.push_back(ms); });
    }
};
}   // namespace

TEST(SettingsFollowUp, AsksUntilFoundWhereItsAnswerSaid)
{
    // 'F' follow kMAC to .77, 'f' the one-shot's end, 'a' kMAC found at .77, 'o' kMAC
    // found at .70, 'x' another device found at .77, 'd' another device selected,
    // 's' stop.
    const struct
    {
        const char* name;
        std::string steps;
        int asked;
        bool running;
        const char* address;   // the address still followed
        std::string found;     // Found()'s answers in order, '1' true
    } cases[] = {
        {"asked at once", "F", 1, true, "192.0.2.77", ""},
        {"asked again at each one-shot's end", "Ff", 2, true, "192.0.2.77", ""},
        {"never more than the bound", "Ffffff", 3, false, "192.0.2.77", ""},
        {"found where the answer said", "Fa", 1, false, "", "1"},
        {"found again: nothing to end", "Faa", 1, false, "", "10"},
        {"a one-shot already on its way asks no more", "Faf", 1, false, "", "1"},
        {"the old address does not end it", "Fof", 2, true, "192.0.2.77", "0"},
        {"another device at the new address does not end it", "Fxf", 2, true, "192.0.2.77", "0"},
        {"another device selected: asks no more", "Fdf", 1, false, "", ""},
        {"stopped", "Fsf", 1, false, "", ""},
        {"nothing followed: nothing found", "a", 0, false, "", "0"},
        {"followed afresh: a full count", "FffFff", 6, false, "192.0.2.77", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Follower f;
        std::string found;
        for (char step : c.steps) {
            switch (step) {
            case 'F':
                f.followUp.Follow(kMAC, "192.0.2.77");
                break;
            case 'f':
                f.followUp.Retry().Fire();
                break;
            case 'a':
                found += f.followUp.Found(kMAC, "192.0.2.77") ? '1' : '0';
                break;
            case 'o':
                found += f.followUp.Found(kMAC, "192.0.2.70") ? '1' : '0';
                break;
            case 'x':
                found += f.followUp.Found(kOtherMAC, "192.0.2.77") ? '1' : '0';
                break;
            case 'd':
                f.selected = false;
                break;
            case 's':
                f.followUp.Stop();
                break;
            }
        }
        EXPECT_EQ(c.asked, f.asked);
        EXPECT_EQ(c.running, f.followUp.IsRunning());
        EXPECT_EQ(wxString(c.address), f.followUp.Address());
        EXPECT_EQ(c.found, found);
        for (int ms : f.armed)
            EXPECT_EQ(2000, ms);
    }
}

// A request for the device's settings is answered only from the followed address
// while the follow-up runs.
TEST(SettingsFollowUp, NamesTheOnlySenderWhileItRuns)
{
    Follower f;
    EXPECT_EQ(wxString(), f.followUp.OnlyFrom());
    f.followUp.Follow(kMAC, "192.0.2.77");
    EXPECT_EQ(wxString("192.0.2.77"), f.followUp.OnlyFrom());
    f.followUp.Retry().Fire();
    f.followUp.Retry().Fire();   // the last request: nothing runs after it
    EXPECT_EQ(wxString(), f.followUp.OnlyFrom());
    EXPECT_EQ(wxString("192.0.2.77"), f.followUp.Address());
}
