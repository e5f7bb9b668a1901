#include "device/PortRule.h"

#include <gtest/gtest.h>

namespace
{
// The computer's subnet in these tables is 192.0.2.0/24.
bool OnOurSubnet(const wxString& ip)
{
    return ip.StartsWith(wxS("192.0.2."));
}
// A predicate that finds everything local: only the rule itself keeps unset addresses out.
bool Everything(const wxString&)
{
    return true;
}
}   // namespace

TEST(PortRule, ChoosesThePortByTheTwoAddresses)
{
    struct Case
    {
        const char* ip;
        const char* ip2;
        KTBIsLocalAddress isLocal;
        bool port2;
    } cases[] = {
        {"192.0.2.10", "192.0.2.11", OnOurSubnet, false},       // both local: port 1
        {"198.51.100.1", "192.0.2.11", OnOurSubnet, true},      // only port 2 local
        {"198.51.100.1", "198.51.100.2", OnOurSubnet, false},   // neither: port 1
        {"198.51.100.1", "0.0.0.0", OnOurSubnet, false},
        {"0.0.0.0", "0.0.0.0", OnOurSubnet, false},   // port 1, "0.0.0.0" and all
        {"0.0.0.0", "192.0.2.11", OnOurSubnet, true},
        {"", "192.0.2.11", OnOurSubnet, true},
        {"192.0.2.10", "", OnOurSubnet, false},
        // An unset address is never local, whatever the predicate says.
        {"0.0.0.0", "198.51.100.2", Everything, true},
        {"", "198.51.100.2", Everything, true},
        {"198.51.100.1", "0.0.0.0", Everything, false},
        {"0.0.0.0", "", Everything, false},
        // Without a predicate nothing is local.
        {"198.51.100.1", "192.0.2.11", KTBIsLocalAddress(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.port2, KTBPortRuleChoosesPort2(c.ip, c.ip2, c.isLocal)) << c.ip << " | " << c.ip2;
        EXPECT_EQ(wxString(c.port2 ? c.ip2 : c.ip), KTBPortRuleAddress(c.ip, c.ip2, c.isLocal))
            << c.ip << " | " << c.ip2;
    }
}

// What is kept for later use is never "0.0.0.0": it falls back to the first set address.
TEST(PortRule, StoredAddressIsAlwaysASetOne)
{
    struct Case
    {
        const char* ip;
        const char* ip2;
        const char* access;
        const char* want;
    } cases[] = {
        {"192.0.2.10", "192.0.2.11", "", "192.0.2.10"},
        {"192.0.2.70", "198.51.100.9", "", "192.0.2.70"},
        {"0.0.0.0", "192.0.2.11", "", "192.0.2.11"},
        {"198.51.100.8", "192.0.2.77", "", "192.0.2.77"},
        {"198.51.100.1", "198.51.100.2", "", "198.51.100.1"},
        {"0.0.0.0", "198.51.100.2", "", "198.51.100.2"},
        {"", "198.51.100.2", "192.0.2.5", "198.51.100.2"},
        {"0.0.0.0", "0.0.0.0", "198.51.100.9", "198.51.100.9"},
        {"0.0.0.0", "", "0.0.0.0", ""},
        {"0.0.0.0", "0.0.0.0", "0.0.0.0", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wxString(c.want), KTBStoredDeviceAddress(c.ip, c.ip2, c.access, OnOurSubnet))
            << c.ip << " | " << c.ip2 << " | " << c.access;
}
