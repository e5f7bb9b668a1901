// The transport's own rules: which datagrams reach a handler (a whole header, addressed
// to one of the computer's adapters, a code someone handles) and which addresses are on
// the computer's subnets.
#include "discovery/DiscoveryTransport.h"
#include "device/Adapter.h"

#include <gtest/gtest.h>

#include <wx/socket.h>

#include <string>
#include <vector>

namespace
{
const unsigned char kOwnMAC[6] = {0x02, 0xb7, 0x00, 0x00, 0x00, 0x01};
const unsigned char kOtherMAC[6] = {0x02, 0xb7, 0x00, 0x00, 0x00, 0x99};
const unsigned char kZeroMAC[6] = {0, 0, 0, 0, 0, 0};

Adapter MakeAdapter(const char* ip, const char* mask, const unsigned char* mac)
{
    Adapter adapter;
    adapter.SetIP(ip);
    adapter.SetMask(mask);
    adapter.SetMAC(mac);
    return adapter;
}

// A datagram of `size` bytes whose header carries `code`, `mac` and `length`.
std::vector<unsigned char> Datagram(int code, const unsigned char* mac, size_t length, size_t size)
{
    std::vector<unsigned char> data(size, 0);
    if (size < 12)
        return data;
    data[1] = 0x42;
    data[3] = (unsigned char)code;
    std::copy(mac, mac + 6, data.begin() + 4);
    data[10] = (unsigned char)(length >> 8);
    data[11] = (unsigned char)(length & 0xff);
    return data;
}
}   // namespace

// A datagram reaches the handler of its code only with a whole header addressed to one
// of the computer's adapters; the loopback adapter's zero MAC names none.
TEST(DiscoveryTransport, OnlyWholeDatagramsForOurAdaptersReachTheirHandler)
{
    DiscoveryTransport transport(
        {MakeAdapter("192.0.2.1", "255.255.255.0", kOwnMAC), MakeAdapter("127.0.0.1", "255.0.0.0", kZeroMAC)});
    std::vector<std::string> heard;
    transport.On(0x81, [&](const unsigned char*, size_t size, const wxString& sourceIP, wxDatagramSocket*) {
        heard.push_back(std::string(sourceIP.utf8_str()) + "/" + std::to_string(size));
    });
    const struct
    {
        const char* name;
        std::vector<unsigned char> data;
        bool handled;
    } cases[] = {
        {"for our adapter", Datagram(0x81, kOwnMAC, 12, 12), true},
        {"longer than its header says", Datagram(0x81, kOwnMAC, 12, 40), true},
        {"for another computer", Datagram(0x81, kOtherMAC, 12, 12), false},
        {"for the zero MAC", Datagram(0x81, kZeroMAC, 12, 12), false},
        {"shorter than its header says", Datagram(0x81, kOwnMAC, 40, 20), false},
        {"a length below the header's", Datagram(0x81, kOwnMAC, 8, 12), false},
        {"shorter than a header", Datagram(0x81, kOwnMAC, 12, 11), false},
        {"a code nobody handles", Datagram(0x82, kOwnMAC, 12, 12), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        transport.Dispatch(c.data.data(), c.data.size(), "192.0.2.10", nullptr);
        ASSERT_EQ(c.handled ? 1u : 0u, heard.size());
        if (c.handled) {
            EXPECT_EQ("192.0.2.10/" + std::to_string(c.data.size()), heard[0]);
        }
    }
    std::vector<unsigned char> bad = Datagram(0x81, kOwnMAC, 12, 12);
    bad[1] = 0x43;
    transport.Dispatch(bad.data(), bad.size(), "192.0.2.10", nullptr);
    transport.Dispatch(nullptr, 12, "192.0.2.10", nullptr);
    EXPECT_TRUE(heard.empty());
}

// An address is local when it lies on the subnet of an adapter with a usable address
// (neither loopback nor unset).
TEST(DiscoveryTransport, LocalAddressesAreThoseOfUsableAdaptersSubnets)
{
    const struct
    {
        const char* name;
        std::vector<Adapter> adapters;
        bool usable;
        std::vector<const char*> local;
        std::vector<const char*> remote;
    } cases[] = {
        {"one adapter",
         {MakeAdapter("192.0.2.1", "255.255.255.0", kOwnMAC)},
         true,
         {"192.0.2.10", "192.0.2.254"},
         {"198.51.100.10", "127.0.0.1"}},
        {"two adapters",
         {MakeAdapter("192.0.2.1", "255.255.255.0", kOwnMAC),
          MakeAdapter("198.51.100.1", "255.255.255.128", kOtherMAC)},
         true,
         {"192.0.2.10", "198.51.100.10"},
         {"198.51.100.200"}},
        {"loopback and an unset adapter only",
         {MakeAdapter("127.0.0.1", "255.0.0.0", kZeroMAC), MakeAdapter("0.0.0.0", "0.0.0.0", kOwnMAC)},
         false,
         {},
         {"127.0.0.2", "192.0.2.10"}},
        {"no adapter", {}, false, {}, {"192.0.2.10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoveryTransport transport(c.adapters);
        EXPECT_EQ(c.usable, transport.HasUsableAdapter());
        wxIPV4address local;
        for (const char* ip : c.local) {
            SCOPED_TRACE(ip);
            EXPECT_TRUE(transport.IsLocalSubnet(ip));
            ASSERT_TRUE(transport.GetLocalAddressFor(ip, local));
            EXPECT_TRUE(transport.IsLocalSubnet(local.IPAddress()));
        }
        for (const char* ip : c.remote) {
            SCOPED_TRACE(ip);
            EXPECT_FALSE(transport.IsLocalSubnet(ip));
            EXPECT_FALSE(transport.GetLocalAddressFor(ip, local));
        }
    }
}
