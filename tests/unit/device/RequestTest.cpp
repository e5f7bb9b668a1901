// Requests byte for byte, against datagrams written out by hand.
#include "PacketTestUtil.h"

#include <gtest/gtest.h>

namespace
{
// Travels in the header, bytes 4 to 9, of the requests built from the host; kDevMAC travels in the
// body, from byte 12. They differ so that a builder mixing up the two is caught.
const unsigned char kHostMAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const unsigned char kDevMAC[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

struct HostFixture : testing::Test
{
    HostNetConfig host;
    void SetUp() override
    {
        host.SetMAC(kHostMAC);
        host.SetIP("192.168.1.20");
        host.SetMask("255.255.255.0");
    }
};
}

// Before Build adds a body a packet is a bare 12-byte header, and its length field counts that
// header. Codes 0x41 and 0x42 each stand in two rows, for login and for volume state, so a code
// alone does not tell which class a datagram belongs to.
TEST(PacketHeader, FreshPacketsEncodeAnEmptyHeader)
{
    struct
    {
        // Owned by the table and deleted at the end of its pass, so the loop uses EXPECT: an
        // ASSERT would return early and leak the remaining packets. Deleting through the base
        // pointer requires NDUPacket to have a virtual destructor.
        NDUPacket* packet;
        unsigned char code;
    } cases[] = {{new DiscoverPacket, 0x01},        {new DiscoverRespPacket, 0x02},
                 {new ConfigurationPacket, 0x03},   {new ConfigurationRespPacket, 0x04},
                 {new ConfigNetworkPacket, 0x05},   {new ConfigNetworkRespPacket, 0x06},
                 {new InitSystemPacket, 0x07},      {new InitSystemRespPacket, 0x08},
                 {new ProgressPacket, 0x09},        {new AuthPacket, 0x41},
                 {new AuthRespPacket, 0x42},        {new VolStatePacket, 0x41},
                 {new VolStateRespPacket, 0x42},    {new VolMgmtPacket, 0x43},
                 {new VolMgmtRespPacket, 0x44},     {new VolProgressPacket, 0x45},
                 {new VolProgressRespPacket, 0x46}, {new WIZ_ConfigPacket, 0x49},
                 {new WIZ_ConfigRespPacket, 0x4A},  {new ShareListPacket, 0x81},
                 {new ShareListRespPacket, 0x82},   {new GetConfigPacket, 0x91}};
    for (auto& c : cases) {
        NDUPacket* p = c.packet;
        EXPECT_EQ(12, p->GetLength());
        EXPECT_EQ(0x0042, p->GetMagic());
        EXPECT_EQ(2u, p->GetVersion());
        EXPECT_EQ(c.code, p->GetCode());
        p->SetMAC(kHostMAC);
        p->EncodeHeader();
        // Two-byte numbers go out high byte first: magic 0x0042 as 00 42, length 12 as 00 0C. The
        // 00 at index 3 only holds the place of the code, which differs by row.
        Bytes expected = Hex("00 42 02 00 02 00 00 00 00 01 00 0C");
        expected[3] = c.code;
        EXPECT_EQ(expected, Bytes(p->GetBuffer(), p->GetBuffer() + 12)) << int(c.code);
        delete p;
    }
}

TEST(PacketHeader, ParseHeaderChecksMagicAndLengths)
{
    struct
    {
        const char* bytes;
        size_t received;   // 0: all of them
        int code;
    } cases[] = {
        {"00 42 01 09 02 00 00 00 00 01 00 0C", 0, 9},
        {"00 42 02 91 02 00 00 00 00 01 00 0C", 0, 145},
        {"00 42 07 02 02 00 00 00 00 01 00 0D 41", 0, 2},   // any version
        {"00 43 02 02 02 00 00 00 00 01 00 0C", 0, -1},
        {"42 00 02 02 02 00 00 00 00 01 00 0C", 0, -1},
        {"00 42 02 02 02 00 00 00 00 01 00 0B", 0, -1},
        {"00 42 02 02 02 00 00 00 00 01 00 0D", 0, -1},        // says 13, 12 arrived
        {"00 42 02 02 02 00 00 00 00 01 00 0C", 11, -1},       // shorter than a header
        {"00 42 02 02 02 00 00 00 00 01 00 0C 41 41", 0, 2},   // extra bytes are fine
    };
    for (auto& c : cases) {
        const Bytes d = Hex(c.bytes);
        // Filled with 9 so that a MAC left unwritten shows. Refused rows expect the copy as well:
        // even the one cut to 11 bytes still contains bytes 4 to 9.
        unsigned char mac[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(c.code, NDUPacket::ParseHeader(d.data(), c.received ? c.received : d.size(), mac)) << c.bytes;
        EXPECT_EQ(0, memcmp(mac, kHostMAC, 6)) << c.bytes;   // copied before any test
    }
    // Three bytes end before the MAC begins, so nothing can be copied. The first byte still turns
    // from 9 to 0: a caller cannot count on its old MAC surviving a refused datagram.
    unsigned char mac[6] = {9, 9, 9, 9, 9, 9};
    const Bytes tiny = Hex("00 42 02");
    EXPECT_EQ(-1, NDUPacket::ParseHeader(tiny.data(), tiny.size(), mac));
    EXPECT_EQ(0, mac[0]);
}

TEST_F(HostFixture, DiscoveryAndGetConfigRequests)
{
    DiscoverPacket d;
    ASSERT_EQ(NDU_OK, d.Build(&host));
    // Length 0x14 is 20: the 12-byte header, 4 bytes of IP and 4 of mask.
    EXPECT_EQ(Hex("00 42 02 01 02 00 00 00 00 01 00 14 C0 A8 01 14 FF FF FF 00"), Sent(d));

    NAS nas;
    nas.SetMAC(kDevMAC);
    GetConfigPacket g;
    ASSERT_EQ(NDU_OK, g.Build(host.GetMAC(), &nas));
    EXPECT_EQ(Hex("00 42 02 91 02 00 00 00 00 01 00 12 00 11 22 33 44 55"), Sent(g));

    // The device side reads the asked MAC back.
    unsigned char asked[6];
    const Bytes sent = Sent(g);
    // Parse returns the caller's own buffer on success and null on failure. The request is 12 + 6
    // = 18 bytes long, so with 17 the last byte of the MAC is absent and it is refused.
    EXPECT_EQ(asked, g.Parse(sent.data(), sent.size(), asked));
    EXPECT_EQ(0, memcmp(asked, kDevMAC, 6));
    EXPECT_EQ(nullptr, g.Parse(sent.data(), 17, asked));

    // Before an adapter is chosen the placeholder MAC and 255.255.255.255 go out.
    HostNetConfig fresh;
    DiscoverPacket d2;
    d2.Build(&fresh);
    EXPECT_EQ(Hex("00 42 02 01 61 61 61 61 61 61 00 14 FF FF FF FF FF FF FF FF"), Sent(d2));
}

TEST_F(HostFixture, LoginRequest)
{
    NAS nas;
    nas.SetMAC(kDevMAC);
    AuthPacket a;
    ASSERT_EQ(NDU_OK, a.Build(&host, &nas, "admin", "", true, false));
    // Length 0x40 is 64: header 12, device MAC 6, text 46. Items are separated by tabs with none
    // at the end, and the empty password still sends its key.
    const Bytes expected = Cat({Hex("00 42 02 41 02 00 00 00 00 01 00 40 00 11 22 33 44 55"),
                                Ascii("USERNAME:admin\tPASSWORD:\tSHARE_REQ:1\tFTP_REQ:0")});
    EXPECT_EQ(expected, Sent(a));
    EXPECT_EQ(64, a.GetLength());

    AuthPacket b;
    // The name goes out as UTF-8, and a colon inside a value is allowed because only the first
    // colon of an item ends its key. Offset 18 skips the header and the device MAC.
    ASSERT_EQ(NDU_OK, b.Build(&host, &nas, wxString::FromUTF8("J\xC3\xBCrgen"), "p:w", false, true));
    EXPECT_EQ("USERNAME:J\xC3\xBCrgen\tPASSWORD:p:w\tSHARE_REQ:0\tFTP_REQ:1", SentText(b, 18));
}

TEST_F(HostFixture, NetworkSettingsWithEverythingEmptyAndPPPoEOff)
{
    NAS nas;
    ConfigNetworkPacket p;
    ASSERT_EQ(NDU_OK, p.Build(&host, &nas));
    // Length 0x5A is 90: the binary part ends at byte 56 (12 header, 6 MAC, 1 DHCP, 16 name, 12
    // addresses, 1 AutoDNS, 8 DNS) and 34 bytes of text follow. An address never set is sent as FF
    // FF FF FF, not as zeros.
    const Bytes expected = Cat({Hex("00 42 02 05 02 00 00 00 00 01 00 5A"),
                                Hex("00 00 00 00 00 00"),   // device MAC
                                Hex("00"),                  // DHCP
                                Name(""),
                                Hex("FF FF FF FF FF FF FF FF FF FF FF FF"),   // empty IP, mask, gateway
                                Hex("00"),                                    // AutoDNS
                                Hex("FF FF FF FF FF FF FF FF"),               // empty DNS servers
                                Ascii("DEV_ID:\tMOD_ID:\tURL:\tERROR:\tDDNS:0")});
    EXPECT_EQ(expected, Sent(p));
}

TEST_F(HostFixture, NetworkSettingsBinaryPart)
{
    NAS nas;
    nas.SetMAC(kDevMAC);
    nas.SetDHCP(1);
    nas.SetHostName("nas-one");
    nas.SetIP("192.168.1.10");
    nas.SetMask("255.255.255.0");
    nas.SetGateway("192.168.1.1");
    nas.SetAutoDNS(1);
    nas.SetDNS1("0.0.0.0");
    nas.SetDNS2("8.8.4.4");
    nas.SetFirmwareVersion("1.0");
    nas.SetModelID("RVM-480");
    nas.SetURL("http://192.168.1.10");
    nas.SetErrorText("NetworkSetting");
    ConfigNetworkPacket p;
    ASSERT_EQ(NDU_OK, p.Build(&host, &nas));
    // The firmware version travels under the key DEV_ID. This text has 77 bytes, so the datagram
    // has 56 + 77 = 133; the one-byte length in the expected bytes holds only while that sum stays
    // below 256.
    const std::string text = "DEV_ID:1.0\tMOD_ID:RVM-480\tURL:http://192.168.1.10\tERROR:NetworkSetting\tDDNS:1";
    const Bytes expected = Cat({Hex("00 42 02 05 02 00 00 00 00 01 00"), Bytes{(unsigned char)(56 + text.size())},
                                Hex("00 11 22 33 44 55 01"), Name("nas-one"),
                                Hex("C0 A8 01 0A FF FF FF 00 C0 A8 01 01 01 00 00 00 00 08 08 04 04"), Ascii(text)});
    EXPECT_EQ(expected, Sent(p));
}

// The name field is 16 bytes, padded with zeros. A name that fills it has no terminator, so a
// reader must stop at the field's end as well as at a zero.
TEST_F(HostFixture, NameFieldIsCutOnACharacterBoundary)
{
    struct
    {
        const char* name;   // UTF-8
        Bytes field;
    } cases[] = {
        {"abcdefghijklmno", Cat({Ascii("abcdefghijklmno"), Hex("00")})},
        {"abcdefghijklmnop", Ascii("abcdefghijklmnop")},
        {"abcdefghijklmnopqrs", Ascii("abcdefghijklmnop")},
        // 8 two-byte characters fill the field exactly; a ninth goes.
        {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
         Ascii("\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4")},
        // "a" and 8 two-byte characters: the eighth would straddle byte 16, so it goes whole.
        {"a\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
         Cat({Ascii("a\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"), Hex("00")})},
    };
    for (auto& c : cases) {
        NAS nas;
        nas.SetHostName(wxString::FromUTF8(c.name));
        ConfigNetworkPacket p;
        ASSERT_EQ(NDU_OK, p.Build(&host, &nas));
        // The name starts at 19 in the request: 12 header, 6 MAC, 1 DHCP.
        EXPECT_EQ(c.field, Bytes(p.GetBuffer() + 19, p.GetBuffer() + 35)) << c.name;

        // And it comes back whole from a settings answer, never reading past the field.
        Bytes body = Cat({Hex("00 11 22 33 44 55 01 00"), c.field, Bytes(20, 0xFF)});
        const Bytes d = Datagram(0x06, body);
        NAS back;
        ConfigNetworkRespPacket r;
        ASSERT_EQ(NDU_OK, r.Parse(d.data(), d.size(), &back));
        std::string f(c.field.begin(), c.field.end());
        // With no zero in a full field find gives npos, and substr then keeps all 16 bytes.
        f = f.substr(0, f.find('\0'));
        EXPECT_EQ(wxString::FromUTF8(f), back.GetHostName());
    }
}

TEST_F(HostFixture, WizardApplyGroups)
{
    NAS nas;
    nas.SetMAC(kDevMAC);
    nas.SetTimeZone("(GMT+01:00) Amsterdam, Berlin");
    nas.SetTZData("CET");
    nas.SetCurDate("2024-01-02");
    nas.SetCurTime("03:04:05");
    // Each item of this request starts with its tab, the first one included, so groups can be
    // joined in any combination without a separator between them.
    const std::string time = "\tTZCITY:(GMT+01:00) Amsterdam, Berlin\tTZDATA:CET\tCURDATE:2024-01-02\tCURTIME:03:04:05";
    {
        WIZ_ConfigPacket p;
        ASSERT_EQ(NDU_OK, p.Build(&host, &nas));
        EXPECT_EQ(time, SentText(p, 56));
        EXPECT_EQ(56 + time.size(), p.GetLength());
        EXPECT_EQ(Hex("00 42 02 49 02 00 00 00 00 01"), Bytes(p.GetBuffer(), p.GetBuffer() + 10));
    }
    // A device node brings in the volume group, ahead of the time group. Its unset values are sent
    // empty, except the RAID type, which becomes N/A.
    nas.SetDevNode("/dev/md0");
    nas.AddAddedUser("anna");
    nas.AddAddedUser("bob");
    {
        WIZ_ConfigPacket p;
        ASSERT_EQ(NDU_OK, p.Build(&host, &nas));
        // Each added user is closed by a semicolon, the last one too. The ADMIN_PW item is absent
        // until a new password is set.
        EXPECT_EQ("\tDEVNODE:/dev/md0\tDISK:\tINTERFACE:\tFSTYPE:\tRAIDTYPE:N/A" + time + "\tAddedUsers:anna;bob;",
                  SentText(p, 56));
    }
    nas.SetDisk("disk1 disk2");
    nas.SetInterface("Internal");
    nas.SetFSType("XFS");
    nas.SetRaidType("RAID1");
    nas.SetNewAdminPassword("n3w pass");
    {
        WIZ_ConfigPacket p;
        ASSERT_EQ(NDU_OK, p.Build(&host, &nas));
        EXPECT_EQ("\tDEVNODE:/dev/md0\tDISK:disk1 disk2\tINTERFACE:Internal\tFSTYPE:XFS\tRAIDTYPE:RAID1" + time +
                      "\tAddedUsers:anna;bob;\tADMIN_PW:n3w pass",
                  SentText(p, 56));
    }
}

TEST_F(HostFixture, InitialisationAndVolumeRequests)
{
    NAS nas;
    nas.SetMAC(kDevMAC);
    nas.SetInitHDD(1);
    InitSystemPacket i;
    ASSERT_EQ(NDU_OK, i.Build(&host, &nas));
    // Length 0x3D is 61: header 12, MAC 6, the InitHDD byte 1, text 42.
    EXPECT_EQ(Cat({Hex("00 42 02 07 02 00 00 00 00 01 00 3D 00 11 22 33 44 55 01"),
                   Ascii("VOL_FSTYPE:\tVOL_RAIDTYPE:\tVOL_DISK:\tERROR:")}),
              Sent(i));

    // These builders leave the header MAC to the sender.
    VolProgressPacket vp;
    // Set before Build, which keeps it. The next two packets are given no MAC, so theirs goes out
    // as zeros.
    vp.SetMAC(kHostMAC);
    ASSERT_EQ(NDU_OK, vp.Build());
    EXPECT_EQ(Hex("00 42 02 45 02 00 00 00 00 01 00 0C"), Sent(vp));

    VolStatePacket vs;
    ASSERT_EQ(NDU_OK, vs.Build());
    EXPECT_EQ(Cat({Hex("00 42 02 41 00 00 00 00 00 00 00 1E"), Ascii("INTERFACE:internal")}), Sent(vs));

    VolMgmtPacket vm;
    ASSERT_EQ(NDU_OK, vm.Build());
    // Build takes no arguments here, so the values are fixed ones: 78 bytes of text after the
    // header give 90, or 0x5A.
    EXPECT_EQ(Cat({Hex("00 42 02 43 00 00 00 00 00 00 00 5A"),
                   Ascii("DEVNODE:/dev/md0\tDISK:disk1,disk2\tINTERFACE:internal\tFSTYPE:xfs\tRAIDTYPE:raid0")}),
              Sent(vm));
}

// The password is static, shared by all ShareListPacket objects in the process. The first check
// relies on no earlier test having left another value, and the last line puts the default back for
// those that follow.
TEST(ShareListRequest, CarriesTheConfiguredAdminPassword)
{
    EXPECT_EQ("0000", ShareListPacket::GetAdminPassword());
    {
        ShareListPacket s;
        ASSERT_EQ(NDU_OK, s.Build());
        EXPECT_EQ(Cat({Hex("00 42 02 81 00 00 00 00 00 00 00 28"), Ascii("USERNAME:admin\tPASSWORD:0000")}), Sent(s));
    }
    ShareListPacket::SetAdminPassword("4321");
    {
        ShareListPacket s;
        ASSERT_EQ(NDU_OK, s.Build());
        EXPECT_EQ("USERNAME:admin\tPASSWORD:4321", SentText(s, 12));
    }
    // The setter accepts a value with a tab; it is Build that refuses it.
    ShareListPacket::SetAdminPassword("12\t34");
    {
        ShareListPacket s;
        EXPECT_EQ(NDU_ERR_BAD_VALUE, s.Build());
    }
    ShareListPacket::SetAdminPassword(ShareListPacket::DefaultAdminPassword);
}

// User text must never add items to a request.
TEST_F(HostFixture, ValuesThatWouldSplitItemsAreRefused)
{
    // Tab, CR, LF and NUL are the refused characters. The NUL case passes its length, since a
    // plain literal would end at the NUL; the last case would otherwise smuggle in a second item.
    const wxString bad[] = {"a\tb", "a\rb", "a\nb", wxString("a\0b", 3), "x\tPPPoE_Enable:1"};
    for (const wxString& v : bad) {
        SCOPED_TRACE(std::string(v.utf8_str()));
        NAS nas;
        AuthPacket a;
        EXPECT_EQ(NDU_ERR_BAD_VALUE, a.Build(&host, &nas, v, "pw", false, false));
        EXPECT_EQ("USERNAME", a.GetFailedKey());
        // A refused build falls back to the bare header, so no half-written text stays in the
        // packet.
        EXPECT_EQ(12, a.GetLength());

        AuthPacket b;
        EXPECT_EQ(NDU_ERR_BAD_VALUE, b.Build(&host, &nas, "user", v, false, false));
        EXPECT_EQ("PASSWORD", b.GetFailedKey());

        NAS net;
        net.SetErrorText(v);
        ConfigNetworkPacket n;
        EXPECT_EQ(NDU_ERR_BAD_VALUE, n.Build(&host, &net));
        EXPECT_EQ("ERROR", n.GetFailedKey());

        NAS wiz;
        wiz.SetTimeZone(v);
        WIZ_ConfigPacket w;
        EXPECT_EQ(NDU_ERR_BAD_VALUE, w.Build(&host, &wiz));
        EXPECT_EQ("TZCITY", w.GetFailedKey());
    }
    // ";" ends a list item, so it may not stand inside one; elsewhere it is ordinary text.
    NAS wiz;
    wiz.AddAddedUser("ann;bob");
    WIZ_ConfigPacket w;
    EXPECT_EQ(NDU_ERR_BAD_VALUE, w.Build(&host, &wiz));
    EXPECT_EQ("AddedUsers", w.GetFailedKey());
    NAS ok;
    ok.SetNewAdminPassword("a;b:c");
    WIZ_ConfigPacket w2;
    EXPECT_EQ(NDU_OK, w2.Build(&host, &ok));
}

TEST_F(HostFixture, RequestsThatWouldNotFitAreRefused)
{
    NAS nas;
    // As many characters as a whole packet holds: with the header in front this cannot fit,
    // whatever else the request contains.
    nas.SetNewAdminPassword(wxString('x', NDU_PACKET_SIZE));
    WIZ_ConfigPacket w;
    EXPECT_EQ(NDU_ERR_TOO_LONG, w.Build(&host, &nas));
    EXPECT_EQ(12, w.GetLength());
}
