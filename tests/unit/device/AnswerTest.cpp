// Decoding the devices' answers from hand-written datagrams.
#include "PacketTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
const Bytes kDevMAC = Hex("00 11 22 33 44 55");

// The 45-byte binary part of a discovery answer.
Bytes DiscoveryBinary()
{
    // The order is MAC (6 bytes), status 5, DHCP 1, the name in a 16-byte field, IP, mask,
    // gateway, one byte for automatic DNS and two DNS servers: 6 + 2 + 16 + 12 + 1 + 8 = 45. A
    // byte added or moved here shifts everything after it, the text part included.
    return Cat({kDevMAC, Hex("05 01"), Name("nas-one"),
                Hex("C0 A8 01 0A FF FF FF 00 C0 A8 01 01 01 08 08 08 08 08 08 04 04")});
}

// The 44-byte binary part of the settings answers.
Bytes SettingsBinary()
{
    // There is no byte for automatic DNS between the gateway and the DNS servers here, hence 44
    // and not 45; the settings answers carry it in the text key DDNS. The four zero bytes at the
    // end make the second DNS server 0.0.0.0.
    return Cat(
        {kDevMAC, Hex("06 00"), Name("nas-two"), Hex("C0 A8 01 0B FF FF FF 00 C0 A8 01 01 08 08 08 08 00 00 00 00")});
}

// Parses a datagram with the decoder for its code into a record that already holds error code -1
// and revision "old", so that a test can tell a value the answer left alone from one it wrote. The
// checks inside are EXPECT and not ASSERT, because ASSERT needs a function that returns void. What
// the decoders print is captured and dropped.
NAS Decode(const Bytes& d, int code)
{
    NAS nas;
    nas.SetErrCode(-1);
    nas.SetRevision("old");
    testing::internal::CaptureStdout();
    switch (code) {
    case 0x02: {
        DiscoverRespPacket p;
        EXPECT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &nas));
        break;
    }
    case 0x04: {
        ConfigurationRespPacket p;
        EXPECT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &nas));
        break;
    }
    case 0x06: {
        ConfigNetworkRespPacket p;
        EXPECT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &nas));
        break;
    }
    case 0x42: {
        AuthRespPacket p;
        EXPECT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &nas));
        break;
    }
    case 0x4A: {
        WIZ_ConfigRespPacket p;
        EXPECT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &nas));
        break;
    }
    default:
        ADD_FAILURE();
    }
    testing::internal::GetCapturedStdout();
    return nas;
}
}

// The body of an answer of this code with the given text part.
Bytes Answer(unsigned char code, const std::string& text)
{
    // A login answer is text only and a discovery answer has its own binary part; any other code
    // falls through to the 44-byte settings layout. That does not suit 0x08 and 0x09, whose fixed
    // parts are shorter, so their tests build the datagram themselves.
    if (code == 0x02)
        return Datagram(code, Cat({DiscoveryBinary(), Ascii(text)}));
    if (code == 0x42)
        return Datagram(code, Ascii(text));
    return Datagram(code, Cat({SettingsBinary(), Ascii(text)}));
}

TEST(DiscoveryAnswer, BinaryPartAndTextEncodings)
{
    // Addresses are decimal numbers with the first octet in the lowest byte: 167880896 is
    // 0x0A01A8C0, read as C0 A8 01 0A, or 192.168.1.10. A MAC is two 24-bit halves, each with its
    // high byte first: 131072@1193046 is 0x020000 and 0x123456, or 02:00:00:12:34:56. The doubled
    // tabs make empty fields, which must be skipped without harm to the fields around them.
    const std::string text = "\t\tDEV_ID:A\t\tMOD_ID:RVM-8601\tURL:http://x:8080/a\tIP_2:167880896\t"
                             "MAC_2:131072@1193046\tNAS_ID:0@0\tMask_2:16777215\tGateway_2:0\tDHCP_2:1\t"
                             "pkgInstalled:a;;b;\tftpPort:2121\tDeviceNum:2\tDualPortMode:3\tisWireless:Y\t"
                             "hdAmount:2\tDiskNum:9\ttotalVolSize:1024\tdisk1Size:512\traidType:RAID1\t"
                             "customer:Firm\tbayNum:4\tPPPoE_IP:167880896\tPPPoE_Enable:x\tTimeZone:+0100\t"
                             "DEV_ID:C\t\t";
    // The last argument of Datagram() is what GetVersion() gives back after the parse.
    const Bytes d = Cat({Datagram(0x02, Cat({DiscoveryBinary(), Ascii(text)}), 1)});
    DiscoverRespPacket p;
    NAS n;
    ASSERT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &n));
    EXPECT_EQ(1u, p.GetVersion());
    EXPECT_EQ("00:11:22:33:44:55", n.GetMACText());
    EXPECT_EQ(5, n.GetStatus());
    EXPECT_EQ(1, n.GetDHCP());
    EXPECT_EQ("nas-one", n.GetHostName());
    EXPECT_EQ("192.168.1.10", n.GetIP());
    EXPECT_EQ("255.255.255.0", n.GetMask());
    EXPECT_EQ("192.168.1.1", n.GetGateway());
    EXPECT_EQ(1, n.GetAutoDNS());
    EXPECT_EQ("8.8.8.8", n.GetDNS1());
    EXPECT_EQ("8.8.4.4", n.GetDNS2());

    EXPECT_EQ("C", n.GetFirmwareVersion());   // the last occurrence wins
    EXPECT_EQ("RVM-8601", n.GetModelID());
    EXPECT_EQ("http://x:8080/a", n.GetURL());   // ":" inside a value
    EXPECT_EQ("192.168.1.10", n.GetIP2());
    EXPECT_EQ("02:00:00:12:34:56", n.GetMAC2Text());
    EXPECT_EQ("00:00:00:00:00:00", n.GetNASIDText());
    EXPECT_EQ("255.255.255.0", n.GetMask2());
    EXPECT_EQ("0.0.0.0", n.GetGateway2());
    EXPECT_EQ(1, n.GetDHCP2());
    // A semicolon closes an item, so "a;;b;" holds "a", an empty name and "b", and nothing follows
    // the last semicolon.
    ASSERT_EQ(3u, n.GetPkgInstalled().size());
    EXPECT_EQ("", n.GetPkgInstalled()[1]);
    EXPECT_EQ(2121, n.GetFTPPort());
    EXPECT_EQ(2, n.GetDeviceNum());
    EXPECT_EQ(3, n.GetDualPortMode());
    EXPECT_TRUE(n.IsWireless());
    // DiskNum:9 comes later in the text than hdAmount:2 and must not replace it.
    EXPECT_EQ(2, n.GetHDAmount());
    EXPECT_EQ("1024", n.GetTotalVolSize());
    EXPECT_EQ("512", n.GetDisk1Size());
    EXPECT_EQ("0", n.GetDisk2Size());
    EXPECT_EQ("RAID1", n.GetRaidType());
    EXPECT_EQ("Firm", n.GetCustomer());
    EXPECT_EQ(4, n.GetBayNum());
    EXPECT_EQ("192.168.1.10", n.GetPPPoEIP());
    // "x" is not a number, so the flag stays at the 0 of a new record.
    EXPECT_EQ(0, n.GetPPPoEEnable());
    EXPECT_EQ("+0100", n.GetTimeZone());
}

// A number from a device that is out of its range, or is not plain decimal digits, is
// taken exactly as if its key were not in the answer: never cut to the field's width,
// never read up to the first junk character.
TEST(Answers, NumbersThatDoNotReadCountAsAbsentKeys)
{
    // Turns the one value under test into text, so that ports, flags, addresses and sizes of
    // different types can share a single table and a single comparison.
    typedef std::function<std::string(const NAS&)> Shown;
    auto num = [](long long v) { return std::to_string(v); };
    auto text = [](const wxString& t) { return std::string(t.utf8_str()); };
    // Refused for every kind of number.
    const std::vector<std::string> junk = {
        "", "-1", "0x50", "21abc", " 21", "21 ", "+21", "021", "1e3", "2.5", "99999999999999999999"};
    struct Field
    {
        unsigned char code;   // the answer that carries the key
        const char* key;
        std::vector<std::string> good;   // each read as it stands...
        // Many of these would pass if they were cut to the field's width instead of refused: 65557
        // is 65536 + 21 and would become port 21, 258 would become 2 in one byte, and 4294967298
        // would become 2 in 32 bits. Others lie just past a limit, such as 256 and 65536.
        std::vector<std::string> bad;    // refused besides the junk above
        Shown shown;
        // Needed where the getter does not return the digits that were sent, as with addresses and
        // MACs. Entry i belongs to good[i], so a list that is not empty must be as long as good.
        std::vector<std::string> goodShown = {};   // ...or shown like this
    } fields[] = {
        {0x02,
         "ftpPort",
         {"21", "2121", "1", "65535"},
         {"0", "65536", "65557", "999999"},
         [&](const NAS& n) { return num(n.GetFTPPort()); }},
        {0x02,
         "bayNum",
         {"0", "4", "255"},
         {"256", "999999", "-2147483648"},
         [&](const NAS& n) { return num(n.GetBayNum()); }},
        {0x02,
         "hdAmount",
         {"0", "2", "255"},
         {"256", "4294967298"},
         [&](const NAS& n) { return num(n.GetHDAmount()); }},
        {0x04, "DeviceNum", {"1", "2"}, {"0", "3", "258"}, [&](const NAS& n) { return num(n.GetDeviceNum()); }},
        {0x02,
         "DualPortMode",
         {"0", "3", "255"},
         {"256", "65539"},
         [&](const NAS& n) { return num(n.GetDualPortMode()); }},
        {0x02,
         "WebGUIPort",
         {"8080", "65535"},
         {"0", "65536", "70000"},
         [&](const NAS& n) { return text(n.GetWebGUIPort()); }},
        {0x02, "HDD_Exist", {"1", "0"}, {"2", "256", "257"}, [&](const NAS& n) { return num(n.GetHDDExist()); }},
        {0x02, "DHCP_2", {"1", "0"}, {"2", "257"}, [&](const NAS& n) { return num(n.GetDHCP2()); }},
        {0x04, "PPPoE_Enable", {"1", "0"}, {"2"}, [&](const NAS& n) { return num(n.GetPPPoEEnable()); }},
        {0x04, "DDNS", {"1", "0"}, {"2"}, [&](const NAS& n) { return num(n.GetAutoDNS()); }},
        {0x06, "InitHDD", {"1", "0"}, {"2"}, [&](const NAS& n) { return num(n.GetInitHDD()); }},
        {0x02,
         "IP_2",
         {"167880896", "0", "4294967295"},
         {"4294967296", "4294967297"},
         [&](const NAS& n) { return text(n.GetIP2()); },
         {"192.168.1.10", "0.0.0.0", "255.255.255.255"}},
        {0x04,
         "PPPoE_DNS",
         {"167880896"},
         {"4294967296"},
         [&](const NAS& n) { return text(n.GetPPPoEDNS()); },
         {"192.168.1.10"}},
        {0x02,
         "MAC_2",
         {"131072@1193046", "0@16777215"},
         {"16777216@0", "0@16777216", "131072", "131072@", "@1193046", "1@2@3", "-1@1", "0x1@1"},
         [&](const NAS& n) { return text(n.GetMAC2Text()); },
         {"02:00:00:12:34:56", "00:00:00:ff:ff:ff"}},
        {0x04,
         "NAS_ID",
         {"131072@1193046"},
         {"131072@1193046x", "16777217@1"},
         [&](const NAS& n) { return text(n.GetNASIDText()); },
         {"02:00:00:12:34:56"}},
        {0x02,
         "totalVolSize",
         {"1953514584", "0", "9223372036854775807"},
         {"9223372036854775808"},
         [&](const NAS& n) { return text(n.GetTotalVolSize()); }},
        {0x02, "disk1Size", {"976762292"}, {"-976762292"}, [&](const NAS& n) { return text(n.GetDisk1Size()); }},
        {0x02,
         "revision",
         {"38261", "0"},
         {"2147483648", "38261abc"},
         [&](const NAS& n) { return text(n.GetRevision()); }},
        {0x06, "revision", {"38261"}, {"38261 "}, [&](const NAS& n) { return text(n.GetRevision()); }},
        // A result code that does not read is a failure, the same as none at all.
        {0x42,
         "ERRCODE",
         {"0", "1", "2", "2147483647"},
         {"2147483648", "4294967296", "-3"},
         [&](const NAS& n) { return num(n.GetErrCode()); }},
        {0x4A, "ERR_CODE", {"0", "3"}, {"4294967297", "-3"}, [&](const NAS& n) { return num(n.GetErrCode()); }},
    };
    for (const Field& f : fields) {
        // The code is converted to int because an unsigned char would be printed as a character.
        SCOPED_TRACE(testing::Message() << "answer " << int(f.code) << ", key " << f.key);
        // The same answer with no such key: what a refused value must leave.
        const std::string absent = f.shown(Decode(Answer(f.code, "DEV_ID:x"), f.code));
        for (size_t i = 0; i < f.good.size(); ++i)
            EXPECT_EQ(f.goodShown.empty() ? f.good[i] : f.goodShown[i],
                      f.shown(Decode(Answer(f.code, std::string(f.key) + ":" + f.good[i]), f.code)));
        // Each field gets its own copy of the shared list, so the refused values of one field are
        // not tried on the next.
        std::vector<std::string> bad = junk;
        bad.insert(bad.end(), f.bad.begin(), f.bad.end());
        for (const std::string& v : bad) {
            EXPECT_EQ(absent, f.shown(Decode(Answer(f.code, std::string(f.key) + ":" + v), f.code))) << '"' << v << '"';
            // Nor does a refused value undo a good one before it.
            if (f.code != 0x42 && f.code != 0x4A) {
                // For ftpPort and "21abc" the text is "ftpPort:65535", a tab and "ftpPort:21abc",
                // and 65535 must remain although the last occurrence of a key normally wins. The
                // answers 0x42 and 0x4A are left out because their keys in this table are result
                // codes: in a login answer an unreadable code after a good one does count, and
                // turns the answer into a failure.
                const std::string good = std::string(f.key) + ":" + f.good.back();
                EXPECT_EQ(f.shown(Decode(Answer(f.code, good), f.code)),
                          f.shown(Decode(Answer(f.code, good + "\t" + f.key + ":" + v), f.code)))
                    << '"' << v << '"';
            }
        }
    }
}

TEST(DiscoveryAnswer, ValueTables)
{
    struct
    {
        const char* text;
        bool wireless;     // the record starts wireless
        size_t packages;   // the record starts with one package, "old"
    } cases[] = {
        {"isWireless:Y", true, 1},      {"isWireless:y", false, 1},
        {"isWireless:Yes", false, 1},   {"isWireless:", false, 1},
        {"pkgInstalled:", true, 1},     {"pkgInstalled:a", true, 1},
        {"pkgInstalled:a;b;", true, 2}, {"pkgInstalled:a;b;\tpkgInstalled:c", true, 2},
    };
    // Only the exact value "Y" means wireless; another value clears the flag, unlike a number that
    // does not read, which leaves its field alone. A package counts only when a semicolon closes
    // it, so "a" adds nothing and "old" stays. A list with at least one closed item replaces the
    // old one: "a;b;" gives 2, not 3, and a later "c" without a semicolon does not disturb those
    // two.
    for (auto& c : cases) {
        const Bytes d = Datagram(0x02, Cat({DiscoveryBinary(), Ascii(c.text)}));
        NAS n;
        n.SetWireless(1);
        n.AddPkgInstalled("old");
        DiscoverRespPacket p;
        ASSERT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &n));
        EXPECT_EQ(c.wireless, n.IsWireless()) << c.text;
        EXPECT_EQ(c.packages, n.GetPkgInstalled().size()) << c.text;
    }
}

TEST(DiscoveryAnswer, TextPartEndsAtLengthOrZeroByte)
{
    // Length 57: the binary part only; text fields keep what they held.
    {
        // 57 is the 12-byte header and the 45 bytes of the binary part. An answer without text is
        // valid, so the parse must succeed here.
        const Bytes d = Datagram(0x02, DiscoveryBinary());
        NAS n;
        n.SetFirmwareVersion("keep");
        DiscoverRespPacket p;
        ASSERT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &n));
        EXPECT_EQ("nas-one", n.GetHostName());
        EXPECT_EQ("keep", n.GetFirmwareVersion());
    }
    // A zero byte ends the text part; bytes past the header length are never read.
    {
        // The length in the header covers the zero byte and MOD_ID:B, so it is the zero byte that
        // keeps the model out. The bytes inserted afterwards are not counted in that length: a
        // datagram may arrive longer than it claims and is still accepted, while a shorter one is
        // rejected.
        Bytes d = Datagram(0x02, Cat({DiscoveryBinary(), Ascii("DEV_ID:A"), Hex("00"), Ascii("MOD_ID:B")}));
        const Bytes trailing = Ascii("\tURL:beyond");
        d.insert(d.end(), trailing.begin(), trailing.end());
        NAS n;
        DiscoverRespPacket p;
        ASSERT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &n));
        EXPECT_EQ("A", n.GetFirmwareVersion());
        EXPECT_TRUE(n.GetModelID().empty());
        EXPECT_TRUE(n.GetURL().empty());
    }
    // Device text is UTF-8; a broken sequence spoils one character only.
    {
        // C3 BC is the UTF-8 form of U+00FC. FF cannot occur in UTF-8, so it becomes one U+FFFD,
        // and the "!" after it is still read.
        const Bytes d = Datagram(0x02, Cat({DiscoveryBinary(), Ascii("MOD_ID:B\xC3\xBCro\xFF!")}));
        NAS n;
        DiscoverRespPacket p;
        ASSERT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &n));
        EXPECT_EQ(wxString(L"B\x00FCro\xFFFD!"), n.GetModelID());
    }
}

// Every decoder rejects datagrams shorter than they claim or than their fixed part,
// and leaves the record alone.
TEST(Answers, TruncatedDatagramsAreRejected)
{
    struct
    {
        unsigned char code;
        // Size of the binary part between the header and the text. For 0x09 it is the MAC, status,
        // progress and step, 6 + 3 = 9; a login answer has none.
        size_t fixed;
    } kinds[] = {{0x02, 45}, {0x04, 44}, {0x06, 44}, {0x08, 8}, {0x09, 9}, {0x42, 0}, {0x4A, 44}};
    for (auto& k : kinds) {
        // Had a decoder written to the record before it checked the sizes, the traces would show:
        // a host name made of 0x41 bytes, the firmware version "x" or the result code 0.
        const Bytes full = Datagram(k.code, Cat({Bytes(k.fixed, 0x41), Ascii("ERRCODE:0\tERR_CODE:0\tDEV_ID:x")}));
        // With a fixed part of 0, subtracting 1 would wrap around to a huge size, so that case
        // gets an empty body instead.
        Bytes shortFixed = Datagram(k.code, Bytes(k.fixed ? k.fixed - 1 : 0, 0x41));
        Bytes badMagic = full;
        // The sizes of this copy are right, so the changed header byte is the one reason left to
        // reject it.
        badMagic[1] = 0x43;
        struct
        {
            const Bytes* bytes;
            // Passed to the decoder in place of the vector's own size. 11 is one byte less than
            // the header, and full.size() - 1 is one byte less than the length the header claims.
            // The bytes pointer refers to the vectors above, which live for one turn of the outer
            // loop.
            size_t received;
        } bad[] = {
            {&full, 11}, {&full, full.size() - 1}, {&badMagic, badMagic.size()}, {&shortFixed, shortFixed.size()}};
        for (auto& b : bad) {
            // Without a fixed part this datagram is not short at all: it is a complete login
            // answer with empty text, which parses with NDU_OK.
            if (k.fixed == 0 && b.bytes == &shortFixed)
                continue;
            SCOPED_TRACE(testing::Message() << "code " << int(k.code) << " received " << b.received);
            NAS n;
            n.SetHostName("keep");
            n.SetFirmwareVersion("keep");
            n.SetErrCode(-1);
            int rc = 0;
            // The progress decoder writes through pointers besides filling the record, so these
            // outputs need a starting value of their own that shows whether a rejected datagram
            // touched them.
            unsigned char progress = 7, step = 7;
            switch (k.code) {
            case 0x02: {
                DiscoverRespPacket p;
                rc = p.Parse(b.bytes->data(), b.received, &n);
                break;
            }
            case 0x04: {
                ConfigurationRespPacket p;
                rc = p.Parse(b.bytes->data(), b.received, &n);
                break;
            }
            case 0x06: {
                ConfigNetworkRespPacket p;
                rc = p.Parse(b.bytes->data(), b.received, &n);
                break;
            }
            case 0x08: {
                InitSystemRespPacket p;
                rc = p.Parse(b.bytes->data(), b.received, &n);
                break;
            }
            case 0x09: {
                ProgressPacket p;
                rc = p.Parse(b.bytes->data(), b.received, &n, &progress, &step);
                break;
            }
            case 0x42: {
                AuthRespPacket p;
                rc = p.Parse(b.bytes->data(), b.received, &n);
                break;
            }
            case 0x4A: {
                WIZ_ConfigRespPacket p;
                rc = p.Parse(b.bytes->data(), b.received, &n);
                break;
            }
            }
            // One return value covers all the ways to be malformed. A caller must look at it
            // before the record, since a rejected answer leaves the earlier error code in place
            // and that code says nothing about this datagram.
            EXPECT_EQ(NDU_ERR_MALFORMED, rc);
            EXPECT_EQ("keep", n.GetHostName());
            EXPECT_EQ("keep", n.GetFirmwareVersion());
            EXPECT_EQ(-1, n.GetErrCode());
            EXPECT_EQ(7, progress);
        }
    }
}

TEST(LoginAnswer, ResultCodesSharesAndAdminFlag)
{
    struct
    {
        const char* text;
        int errCode;
        // Works like the package list: closed items replace the old list, an unclosed one is
        // dropped, so "public,rw;music,r" gives only "public,rw". An empty value closes no item
        // and leaves "old,rw", while ";;" closes two empty ones.
        std::vector<std::string> shares;   // the record starts with "old,rw"
        // Set only by the exact value "Yes"; "yes", "1" and a key without a colon do not count. It
        // is read independently of the result code, so it can be true in an answer that failed,
        // and a caller has to check the error code first.
        bool admin;
    } cases[] = {
        {"ERRCODE:0\tSHARELIST:public,rw;music,r;\tISADMIN:Yes", 0, {"public,rw", "music,r"}, true},
        {"ERRCODE:0\tSHARELIST:public,rw;music,r", 0, {"public,rw"}, false},
        {"ERRCODE:1\tSHARELIST:", 1, {"old,rw"}, false},
        {"ERRCODE:2\tSHARELIST:;;", 2, {"", ""}, false},
        {"ERRCODE:2\tISADMIN:yes\tERRCODE:1", 1, {"old,rw"}, false},
        {"ERRCODE:0\tISADMIN", 0, {"old,rw"}, false},
        // No result code, or one that is no number: a failure, never success.
        {"ISADMIN:Yes", NDU_ERRCODE_INVALID, {"old,rw"}, true},
        {"ERRCODE:abc", NDU_ERRCODE_INVALID, {"old,rw"}, false},
        {"ERRCODE:", NDU_ERRCODE_INVALID, {"old,rw"}, false},
        {"ERRCODE:0\tERRCODE:x", NDU_ERRCODE_INVALID, {"old,rw"}, false},
        {"ERRCODE: -3\tISADMIN:1", NDU_ERRCODE_INVALID, {"old,rw"}, false},
        {"ERRCODE:0\tERRCODE:4294967296", NDU_ERRCODE_INVALID, {"old,rw"}, false},
        {"", NDU_ERRCODE_INVALID, {"old,rw"}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Bytes d = Datagram(0x42, Ascii(c.text));
        NAS n;
        n.AddShare("old,rw");
        AuthRespPacket p;
        ASSERT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &n));
        EXPECT_EQ(c.errCode, n.GetErrCode());
        EXPECT_EQ(c.admin, n.IsAdmin());
        const wxArrayString shares = n.GetShareList();
        // This has to be an ASSERT: the loop below indexes the expected list by the size of the
        // actual one.
        ASSERT_EQ(c.shares.size(), shares.size());
        for (size_t i = 0; i < shares.size(); ++i)
            EXPECT_EQ(c.shares[i], shares[i]);
    }
    // Only the first colon separates key and value, so the rest of the text keeps its own.
    const Bytes d = Datagram(0x42, Ascii("ERRCODE:2\tERRSTR:bad:pass"));
    EXPECT_EQ("bad:pass", Decode(d, 0x42).GetErrorText());
}

TEST(WizardAnswer, ResultCodeAndListsThatGrow)
{
    struct
    {
        const char* text;
        int errCode;
    } codes[] = {{"ERR_CODE:0", 0},
                 {"ERR_CODE:1", 1},
                 {"ERR_CODE:3", 3},
                 {"ERR_CODE:abc", NDU_ERRCODE_INVALID},
                 {"DEV_ID:x", NDU_ERRCODE_INVALID}};
    // A missing result code and one that does not read come out the same, as in a login answer,
    // although the key is spelled ERR_CODE here.
    for (auto& c : codes)
        EXPECT_EQ(c.errCode, Decode(Datagram(0x4A, Cat({SettingsBinary(), Ascii(c.text)})), 0x4A).GetErrCode())
            << c.text;

    // Lists in this answer are added to the record instead of replacing what it holds. "a;b;c"
    // closes "a" and "b" only, so with "old" already there the shares are "old", "a" and "b". The
    // two semicolons of AddedUsers close two empty names.
    const Bytes d = Datagram(
        0x4A, Cat({SettingsBinary(), Ascii("ShareList:a;b;c\tAddedUsers:;;\tDeviceNum:2\tRAIDTYPE:RAID0\t"
                                           "ERR_CODE:0\tDDNS:1\tKEY:QUJD\tPPPoE_UserID:u:v\tDEVNODE:/dev/md0")}));
    WIZ_ConfigRespPacket p;
    NAS n;
    n.AddShare("old");
    testing::internal::CaptureStdout();
    ASSERT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &n));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(3u, n.GetShareList().size());
    EXPECT_EQ("old", n.GetShareList()[0]);
    EXPECT_EQ("b", n.GetShareList()[2]);
    EXPECT_EQ(2u, n.GetAddedUsers().size());
    EXPECT_EQ(2, n.GetDeviceNum());
    EXPECT_EQ("RAID0", n.GetRaidType());
    EXPECT_EQ(1, n.GetAutoDNS());
    EXPECT_EQ("QUJD", n.GetKey());
    EXPECT_EQ("u:v", n.GetPPPoEUserID());
    EXPECT_EQ("/dev/md0", n.GetDevNode());
    EXPECT_EQ("nas-two", n.GetHostName());
    EXPECT_EQ(6, n.GetStatus());
    EXPECT_EQ("192.168.1.11", n.GetIP());
    EXPECT_EQ("0.0.0.0", n.GetDNS2());
}

TEST(SettingsAnswers, NetworkAndFullSettingsKeys)
{
    // KEY and TimeZone are not keys of the network answer, so both must stay empty, although the
    // full settings answer below takes them. There is no revision in the text, which leaves the
    // "old" that Decode() put there.
    NAS net = Decode(Datagram(0x06, Cat({SettingsBinary(), Ascii("DEV_ID:2.0\tERROR:WizardNetworkSetting\t"
                                                                 "InitHDD:1\tKEY:QUJD\tTimeZone:x")})),
                     0x06);
    EXPECT_EQ("2.0", net.GetFirmwareVersion());
    EXPECT_EQ("WizardNetworkSetting", net.GetErrorText());
    EXPECT_EQ(1, net.GetInitHDD());
    EXPECT_EQ("old", net.GetRevision());
    EXPECT_EQ(0, net.GetAutoDNS());   // only "DDNS" carries it
    EXPECT_TRUE(net.GetKey().empty());
    EXPECT_TRUE(net.GetTimeZone().empty());
    EXPECT_EQ("192.168.1.11", net.GetIP());

    NAS withDDNS = Decode(Datagram(0x06, Cat({SettingsBinary(), Ascii("DDNS:1\trevision:77")})), 0x06);
    EXPECT_EQ(1, withDDNS.GetAutoDNS());
    EXPECT_EQ("77", withDDNS.GetRevision());

    // With no text at all, the values from the binary part are still read, and the rest is what
    // Decode() set or a new record starts with, such as the device count 1.
    NAS bare = Decode(Datagram(0x04, SettingsBinary()), 0x04);
    EXPECT_EQ("nas-two", bare.GetHostName());
    EXPECT_EQ("old", bare.GetRevision());
    EXPECT_EQ(1, bare.GetDeviceNum());

    NAS full = Decode(Datagram(0x04, Cat({SettingsBinary(), Ascii("isWireless:N\tDeviceNum:2\tKEY:QUJD\t"
                                                                  "PPPoE_PassWd:plain\tTimeZone:-0330\t"
                                                                  "hdAmount:3\tERR_CODE:5")})),
                      0x04);
    EXPECT_FALSE(full.IsWireless());
    EXPECT_EQ(2, full.GetDeviceNum());
    EXPECT_EQ("QUJD", full.GetKey());
    EXPECT_EQ("plain", full.GetPPPoEPassword());
    EXPECT_EQ("-0330", full.GetTimeZone());
    EXPECT_EQ(0, full.GetHDAmount());   // not a key of this answer
    // ERR_CODE:5 is in the text but belongs to the wizard answer, so the -1 from Decode() remains.
    EXPECT_EQ(-1, full.GetErrCode());
}

TEST(StatusAnswers, InitialisationAndProgress)
{
    {
        // After the MAC come status 7, progress 0x32, which is 50, and step 3; the text part
        // follows as in other answers.
        const Bytes d = Datagram(0x09, Cat({kDevMAC, Hex("07 32 03"), Ascii("ERROR:x")}));
        NAS n;
        unsigned char progress = 0, step = 0;
        ProgressPacket p;
        ASSERT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &n, &progress, &step));
        EXPECT_EQ(7, n.GetStatus());
        EXPECT_EQ("x", n.GetErrorText());
        EXPECT_EQ(50, progress);
        EXPECT_EQ(3, step);
    }
    {
        // A status byte and a progress figure are kept as they come (a device may
        // count past 100); a step out of range is not taken: that output keeps what
        // the caller set.
        struct
        {
            const char* binary;   // status, progress, step
            // An expected step of 99 is the value set before the call and means the step was not
            // taken. Steps 1, 3 and 7 are taken, while 0, 8 and 9 are not. Such a step does not
            // spoil the report: the parse still returns NDU_OK, and status and progress are used.
            int progress, step;
        } reports[] = {{"C8 FF 09", 255, 99}, {"07 65 00", 101, 99}, {"07 B4 03", 180, 3},
                       {"07 64 08", 100, 99}, {"07 00 07", 0, 7},    {"07 32 01", 50, 1}};
        for (auto& r : reports) {
            const Bytes d = Datagram(0x09, Cat({kDevMAC, Hex(r.binary)}));
            NAS n;
            n.SetURL("keep");
            unsigned char progress = 99, step = 99;
            ProgressPacket p;
            ASSERT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &n, &progress, &step));
            EXPECT_EQ(Hex(r.binary)[0], n.GetStatus()) << r.binary;
            EXPECT_EQ(r.progress, progress) << r.binary;
            EXPECT_EQ(r.step, step) << r.binary;
            EXPECT_EQ("keep", n.GetURL());
        }
    }
    {
        // The expected 1 for InitHDD agrees with the second byte of "05 01", after the status, and
        // not with InitHDD:0 in the text. Neither that key nor KEY is taken from the text of this
        // answer.
        const Bytes d = Datagram(0x08, Cat({kDevMAC, Hex("05 01"), Ascii("DEV_ID:1.0\tKEY:abc\tInitHDD:0")}));
        NAS n;
        InitSystemRespPacket p;
        ASSERT_EQ(NDU_OK, p.Parse(d.data(), d.size(), &n));
        EXPECT_EQ("1.0", n.GetFirmwareVersion());
        EXPECT_TRUE(n.GetKey().empty());
        EXPECT_EQ(1, n.GetInitHDD());
        EXPECT_EQ(5, n.GetStatus());
    }
    {
        // Volume-state answers share the login code; their own decoder keeps nothing.
        const Bytes d = Datagram(0x42, Ascii("DISKINFO:a\tVOLINFO:b"));
        VolStateRespPacket p;
        EXPECT_EQ(NDU_OK, p.Parse(d.data(), d.size()));
        // 11 bytes do not hold the 12-byte header, so this decoder rejects them too, although it
        // has no record to protect.
        EXPECT_EQ(NDU_ERR_MALFORMED, p.Parse(d.data(), 11));
    }
}

TEST(DeviceDirection, DiscoveryAnswerBuildWritesTheDeviceOrder)
{
    NAS dev;
    const unsigned char mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    dev.SetMAC(mac);
    dev.SetModelID("RVM-8601");
    dev.SetIP2("192.168.1.10");
    dev.SetKey(wxString());   // silence is fine; the dump is only diagnostics
    DiscoverRespPacket p;
    p.SetMAC(mac);
    ASSERT_EQ(NDU_OK, p.Build(&dev));
    // The text part begins after the header and the binary part, 12 + 45 = 57 bytes.
    const std::string text = SentText(p, 57);
    EXPECT_EQ("DEV_ID:\tMOD_ID:RVM-8601\tURL:\tERROR:\t\tIP_2:3232235786\tMAC_2:0@0\tDHCP_2:0\t"
              "Mask_2:4294967295\tGateway_2:4294967295\tDeviceNum:1\tWebGUIPort:80\tDualPortMode:0\tNAS_ID:0@0\t"
              "DiskNum:0\tTotalSize:0\tTotalAvailSize:0\tKEY:",
              text);
}
