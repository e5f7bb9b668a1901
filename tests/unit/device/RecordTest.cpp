// Device record, adapter records: defaults, copy rule, conversions and text forms.
#include "device/Adapter.h"
#include "device/NAS.h"
#include "tests/doubles/LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>

// Checks the device record NAS and the adapter records on their own, without any network traffic.
// The tests cover the initial values, which fields a copy carries over, how addresses and MACs
// change between text and binary form, and the texts made for display and logging. The device
// number matters in several of them, since it decides whether the second port is copied and how
// many port lines the info text has.
static const unsigned char kZero[6] = {0, 0, 0, 0, 0, 0};

TEST(NASRecord, NewRecordHoldsItsInitialValues)
{
    NAS n;
    // Status 1 reads as "Online", so a new record counts as online before anything is known about
    // the device.
    EXPECT_EQ(1, n.GetStatus());
    EXPECT_EQ(1, n.GetDeviceNum());
    EXPECT_EQ("80", n.GetWebGUIPort());
    EXPECT_EQ(21, n.GetFTPPort());
    EXPECT_EQ("N/A", n.GetRaidType());
    EXPECT_EQ("0", n.GetTotalVolSize());
    EXPECT_EQ("0", n.GetTotalUsedSize());
    EXPECT_EQ("0", n.GetDisk1Size());
    EXPECT_EQ("0", n.GetDisk2Size());
    EXPECT_TRUE(n.GetHostName().empty());
    EXPECT_TRUE(n.GetIP2().empty());
    EXPECT_TRUE(n.GetKey().empty());
    EXPECT_TRUE(n.GetShareList().IsEmpty());
    EXPECT_TRUE(n.GetAddedUsers().IsEmpty());
    EXPECT_EQ(0, n.GetErrCode());
    EXPECT_EQ(0, n.GetHDAmount());
    EXPECT_FALSE(n.IsAdmin());
    EXPECT_TRUE(n.IsWired());
    EXPECT_EQ(0, memcmp(n.GetMAC(), kZero, 6));
    EXPECT_EQ(0, memcmp(n.GetMAC2(), kZero, 6));
    EXPECT_EQ(0, memcmp(n.GetNASID(), kZero, 6));
    EXPECT_EQ(nullptr, n.GetSocket());
    EXPECT_EQ("00:00:00:00:00:00", n.GetMACText());
}

// A source record with every field filled.
static NAS Filled(int deviceNum)
{
    static const unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
    static const unsigned char mac2[6] = {7, 8, 9, 10, 11, 12};
    NAS s;
    s.SetDeviceNum(deviceNum);
    s.SetHostName("src");
    s.SetMAC(mac);
    s.SetMAC2(mac2);
    // Uses the same bytes as the second MAC. The ID is copied for each device number and the
    // second MAC is not, so the tests can tell the two rules apart.
    s.SetNASID(mac2);
    s.SetIP("192.0.2.10");
    s.SetIP2("198.51.100.10");
    s.SetIfMetric1("5");
    s.SetIfMetric2("6");
    s.SetCustomer("Firm");
    s.SetErrCode(7);
    s.AddShare("public,rw");
    // A made-up address that serves only to compare pointer values. It must never be used as a
    // socket.
    s.SetSocket(reinterpret_cast<wxDatagramSocket*>(0x1234));
    return s;
}

TEST(NASRecord, AssignmentFollowsTheCopyRule)
{
    struct Case
    {
        int deviceNum;
        bool secondPortCopied;
    } cases[] = {{1, false}, {2, true}, {0, false}, {3, false}};
    // Only a device number of exactly 2 copies the second port. 0 and 3 do not, although
    // GetInfoText prints two ports for them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceNum);
        NAS target;
        // Values of the target's own make a skipped field visible: it keeps them, where a copied
        // field would take those of the source.
        target.SetIP2("192.0.2.99");
        target.SetCustomer("Mine");
        target.SetIfMetric1("1");
        target.SetIfMetric2("2");
        const NAS src = Filled(c.deviceNum);
        // Assignment has to return the target itself, as chained assignments expect.
        NAS& r = (target = src);
        EXPECT_EQ(&target, &r);
        EXPECT_EQ("src", target.GetHostName());
        EXPECT_EQ("192.0.2.10", target.GetIP());
        EXPECT_EQ(c.deviceNum, target.GetDeviceNum());
        EXPECT_EQ(7, target.GetErrCode());
        EXPECT_EQ(src.GetSocket(), target.GetSocket());
        EXPECT_EQ("07:08:09:0a:0b:0c", target.GetNASIDText());
        EXPECT_EQ(c.secondPortCopied ? "198.51.100.10" : "192.0.2.99", target.GetIP2());
        EXPECT_EQ(c.secondPortCopied ? "07:08:09:0a:0b:0c" : "00:00:00:00:00:00", target.GetMAC2Text());
        // Never copied.
        EXPECT_EQ("Mine", target.GetCustomer());
        EXPECT_EQ("1", target.GetIfMetric1());
        EXPECT_EQ("2", target.GetIfMetric2());
    }
}

TEST(NASRecord, CopyConstructionSkipsTheSameFields)
{
    const NAS one = Filled(1);
    NAS c1(one);
    // A newly constructed copy has no earlier values to keep, so the skipped fields show their
    // initial state: empty text and a zero MAC.
    EXPECT_TRUE(c1.GetIP2().empty());
    EXPECT_EQ("00:00:00:00:00:00", c1.GetMAC2Text());
    EXPECT_EQ(1, c1.GetDeviceNum());
    EXPECT_TRUE(c1.GetCustomer().empty());
    EXPECT_TRUE(c1.GetIfMetric1().empty());
    EXPECT_EQ(1u, c1.GetShareList().size());

    const NAS two = Filled(2);
    NAS c2(two);
    EXPECT_EQ("198.51.100.10", c2.GetIP2());
    EXPECT_EQ("07:08:09:0a:0b:0c", c2.GetMAC2Text());
}

TEST(NASRecord, ListSettersCannotEmptyAListAndAddsAppend)
{
    NAS n;
    wxArrayString two;
    two.Add("a,rw");
    two.Add("b,r");
    n.SetShareList(two);
    // Setting an empty list is ignored, and the two entries stay.
    n.SetShareList(wxArrayString());
    EXPECT_EQ(2u, n.GetShareList().size());
    // "a,rw" is already in the list. Adding does not look for duplicates, so the count goes from 2
    // to 3.
    n.AddShare("a,rw");
    EXPECT_EQ(3u, n.GetShareList().size());

    n.SetPkgInstalled(wxArrayString());
    EXPECT_TRUE(n.GetPkgInstalled().IsEmpty());
    n.AddAddedUser("u");
    n.AddAddedUser("u");
    EXPECT_EQ(2u, n.GetAddedUsers().size());
    // Clearing needs this separate call, because the list setters tested above ignore an empty
    // array.
    n.ClearAddedUsers();
    EXPECT_TRUE(n.GetAddedUsers().IsEmpty());
}

TEST(NASRecord, CompoundAndNarrowSetters)
{
    NAS n;
    n.SetURL("http://old:8080/");
    n.SetWebGUIPort("8080");
    n.SetAccessIP("192.0.2.7");
    EXPECT_EQ("192.0.2.7", n.GetAccessIP());
    EXPECT_EQ("http://192.0.2.7", n.GetURL());

    n.SetWired(1);
    EXPECT_TRUE(n.IsWired());
    EXPECT_FALSE(n.IsWireless());
    n.SetWired(0);
    EXPECT_TRUE(n.IsWireless());

    // The number is kept in one byte: 258 is 0x102, and only the low byte 2 remains.
    n.SetDeviceNum(258);
    EXPECT_EQ(2, n.GetDeviceNum());
    // 200 does not fit a signed char. It comes back unchanged because the status is held as an
    // unsigned value.
    n.SetStatus(200);
    EXPECT_EQ(200, n.GetStatus());

    NAS src;
    src.SetIP("192.0.2.1");
    src.SetMask("255.255.255.0");
    src.SetGateway("192.0.2.254");
    src.SetDHCP(1);
    src.SetDNS1("192.0.2.53");
    src.SetHostName("other");
    // Takes over the address, mask, gateway and DHCP setting. The DNS server and host name are set
    // in src but stay empty here, so a caller that needs them has to copy them separately.
    n.CopyNetworkFrom(src);
    EXPECT_EQ("192.0.2.1", n.GetIP());
    EXPECT_EQ("255.255.255.0", n.GetMask());
    EXPECT_EQ("192.0.2.254", n.GetGateway());
    EXPECT_EQ(1, n.GetDHCP());
    EXPECT_TRUE(n.GetDNS1().empty());
    EXPECT_TRUE(n.GetHostName().empty());
}

TEST(NASRecord, AddressForms)
{
    NAS n;
    EXPECT_EQ(0xFFFFFFFFu, n.GetIPInAddr());   // empty text
    n.SetIP("255.255.255.255");
    EXPECT_EQ(0xFFFFFFFFu, n.GetIPInAddr());
    n.SetIP("0.0.0.0");
    EXPECT_EQ(0u, n.GetIPInAddr());
    n.SetIP("not an address");
    EXPECT_EQ(0xFFFFFFFFu, n.GetIPInAddr());

    n.SetMask("255.255.255.0");
    const wxUint32 mask = n.GetMaskInAddr();
    // The number is in network byte order, so the first octet comes first in memory whatever the
    // machine's own byte order.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&mask);
    EXPECT_EQ(0xFF, b[0]);
    EXPECT_EQ(0x00, b[3]);

    const wxUint32 values[] = {0u, 0x0A01A8C0u, 0xFFFFFFFFu, 0x01020304u};
    for (wxUint32 v : values) {
        n.SetPPPoEDNSInAddr(&v);
        EXPECT_EQ(v, n.GetPPPoEDNSInAddr());
    }
    const unsigned char raw[4] = {0xC0, 0xA8, 0x01, 0x05};
    wxUint32 v;
    // Copying the raw bytes keeps the octets in network order on any machine. A numeric constant
    // would depend on its byte order.
    memcpy(&v, raw, 4);
    n.SetGateway2InAddr(&v);
    EXPECT_EQ("192.168.1.5", n.GetGateway2());
    wxUint32 zero = 0;
    n.SetIP2InAddr(&zero);
    EXPECT_EQ("0.0.0.0", n.GetIP2());
}

TEST(NASRecord, MACTexts)
{
    NAS n;
    const unsigned char mac[6] = {0x0A, 0xFF, 0x00, 0x12, 0xab, 0x01};
    n.SetMAC(mac);
    EXPECT_EQ("0a:ff:00:12:ab:01", n.GetMACText());

    // Colons, dashes and spaces are all accepted as separators, in upper or lower case. GetMACText
    // always writes colons and lower case.
    const char* texts[] = {"0a:ff:00:12:ab:01", "0A-FF-00-12-AB-01", "0a ff 00 12 ab 01"};
    for (const char* t : texts) {
        NAS m;
        m.SetMACFromText(t);
        EXPECT_EQ(0, memcmp(mac, m.GetMAC(), 6)) << t;
    }
    NAS shortText;
    // Only two bytes are given. The other four read as zero in this new record.
    shortText.SetMACFromText("ff:01");
    EXPECT_EQ("ff:01:00:00:00:00", shortText.GetMACText());
}

TEST(NASRecord, StatusWords)
{
    struct
    {
        int status;
        const char* word;
    } cases[] = {{0, "Configuring"},
                 {1, "Online"},
                 {2, "Config Failed"},
                 {3, "Down"},
                 {4, "Unreachable"},
                 {5, "Uninitialized"},
                 {6, ""},
                 {7, "Initializing"},
                 {8, ""},
                 {9, "No hard disk"},
                 {10, "Rebooting"},
                 {11, ""},
                 {255, ""}};
    for (const auto& c : cases) {
        NAS n;
        // Codes without a word, here 6, 8, 11 and 255, give an empty text and no error.
        n.SetStatus((unsigned char)c.status);
        EXPECT_EQ(c.word, n.GetStatusText()) << c.status;
    }
}

TEST(NASRecord, InfoTextUsesOneOrTwoPortLines)
{
    NAS n;
    n.SetHostName("box");
    n.SetIP("192.0.2.5");
    n.SetModelID("RVM-480");
    n.SetFirmwareVersion("1.2");
    wxString one;
    n.GetInfoText(one);
    EXPECT_EQ("Hostname:box\nIP:192.0.2.5\nMAC Address:00:00:00:00:00:00\nModel ID:RVM-480\n"
              "Firmware Version:1.2\nStatus:Online\n",
              one);

    // Any device number tried here other than 1, even 0, gives the numbered two-port form.
    for (int deviceNum : {0, 2, 3}) {
        n.SetDeviceNum(deviceNum);
        n.SetIP2("198.51.100.5");
        // GetInfoText appends to the string, so the text already there must survive. A caller that
        // reuses a string has to clear it first.
        wxString two = "prefix\n";
        n.GetInfoText(two);
        EXPECT_EQ("prefix\nHostname:box\nIP 1:192.0.2.5\nMAC Address1:00:00:00:00:00:00\nIP 2:198.51.100.5\n"
                  "MAC Address2:00:00:00:00:00:00\nModel ID:RVM-480\nFirmware Version:1.2\nStatus:Online\n",
                  two)
            << deviceNum;
    }
}

TEST(NASRecord, SetKeyStoresTheTextAndLogsOnlyItsSize)
{
    struct Case
    {
        std::string key;
        // The log line gives the text length and the decoded size, never the key: 8 Base64
        // characters with two '=' signs hold 4 bytes.
        const char* logged;
    };
    const Case cases[] = {
        {"", "Device key received: 0 characters, 0 bytes.\n"},
        {"AAEC/w==", "Device key received: 8 characters, 4 bytes.\n"},
    };
    for (const Case& c : cases) {
        NAS n;
        // Has to exist before SetKey runs to catch its message.
        LogCapture log;
        testing::internal::CaptureStdout();
        n.SetKey(c.key);
        EXPECT_EQ("", testing::internal::GetCapturedStdout()) << c.key;
        EXPECT_EQ(c.logged, log.text);
        EXPECT_EQ(c.key, n.GetKey().ToStdString());
    }
}

TEST(NASRecord, NarrowSettersDecodeUtf8AndSpoilOnlyBadCharacters)
{
    NAS n;
    n.SetModelID(std::string("B\xC3\xBCro"));
    EXPECT_EQ(wxString::FromUTF8("B\xC3\xBCro"), n.GetModelID());
    // A stray 0xFF and a truncated sequence each become one replacement character.
    n.SetFirmwareVersion(std::string("1\xFF"
                                     "2\xC3"));
    // The literal is split because a hex escape takes in every hex digit that follows. Unsplit,
    // the '2' would become part of the character code.
    EXPECT_EQ(wxString(L"1\xFFFD"
                       L"2\xFFFD"),
              n.GetFirmwareVersion());
}

TEST(AdapterRecord, DefaultsCopiesAndForms)
{
    Adapter a;
    EXPECT_TRUE(a.GetIP().empty());
    EXPECT_EQ("00:00:00:00:00:00", a.GetMACText());
    std::ostringstream dump;
    a.Dump(dump);
    EXPECT_EQ("MAC Address:00:00:00:00:00:00\nIP:\nMask:\nGateway:\nPrimary DNS:\nSecondary DNS:\n", dump.str());

    const unsigned char mac[6] = {2, 0, 0, 0, 0, 1};
    a.SetName("eth0");
    a.SetDisplayName("eth0");
    a.SetIP("192.0.2.20");
    a.SetMask("255.255.255.0");
    a.SetGateway("192.0.2.1");
    a.SetPrimaryDNS("192.0.2.2");
    a.SetSecondaryDNS("192.0.2.3");
    a.SetMAC(mac);
    // Tests both ways of copying. Unlike NAS, an Adapter carries over every field compared below.
    Adapter b(a), c;
    c = a;
    for (const Adapter* x : {&b, &c}) {
        EXPECT_EQ(a.GetName(), x->GetName());
        EXPECT_EQ(a.GetIP(), x->GetIP());
        EXPECT_EQ(a.GetMask(), x->GetMask());
        EXPECT_EQ(a.GetGateway(), x->GetGateway());
        EXPECT_EQ(a.GetPrimaryDNS(), x->GetPrimaryDNS());
        EXPECT_EQ(a.GetSecondaryDNS(), x->GetSecondaryDNS());
        EXPECT_EQ(a.GetDisplayName(), x->GetDisplayName());
        EXPECT_EQ("02:00:00:00:00:01", x->GetMACText());
    }
    // A MAC pointer sees later changes.
    const unsigned char* p = a.GetMAC();
    // SetMAC overwrites the record's own array in place, so p shows the new bytes. Code that needs
    // the old MAC has to copy it before.
    const unsigned char other[6] = {9, 9, 9, 9, 9, 9};
    a.SetMAC(other);
    EXPECT_EQ(9, p[0]);

    const unsigned char raw[4] = {0xC0, 0xA8, 0x01, 0x05};
    wxUint32 v;
    memcpy(&v, raw, 4);
    a.SetIPInAddr(v);
    EXPECT_EQ("192.168.1.5", a.GetIP());
    EXPECT_EQ(v, a.GetIPInAddr());
}

TEST(AdapterRecord, HostConfigStartsWithPlaceholderMAC)
{
    HostNetConfig h;
    // A new HostNetConfig does not start with a zero MAC as Adapter and NAS do, so a check for
    // zeros would not notice that none has been set.
    const unsigned char expected[6] = {0x61, 0x61, 0x61, 0x61, 0x61, 0x61};
    EXPECT_EQ(0, memcmp(expected, h.GetMAC(), 6));
    EXPECT_EQ(0xFFFFFFFFu, h.GetIPInAddr());
    EXPECT_EQ(0xFFFFFFFFu, h.GetMaskInAddr());
}
