/*
 * Tests the rules behind the device configuration dialog with plain values and no window. A NAS
 * record becomes ConfigEntries, the entries are checked for a problem to report, and
 * ConfigApplyToRecord writes them back; the time zone rows, the enabling of controls and the send
 * errors are tested beside that path. Reading and writing both take the OnLocalNet predicate to
 * choose a port, and both get their records from TwoPorts, whose masks, gateways and DHCP flags
 * differ between the ports. The tests share no changing state, so their order does not matter.
 */
#include "ui/ConfigDlgLogic.h"
#include "ui/PopLoginLogic.h"

#include "device/NAS.h"
#include "device/NDUPacket.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The computer's adapters in these tests sit on 192.0.2.0/24.
bool OnLocalNet(const wxString& ip)
{
    return ip.StartsWith("192.0.2.");
}

// A device with distinct values on both ports.
NAS TwoPorts(const char* ip, const char* ip2)
{
    NAS nas;
    nas.SetIP(ip);
    nas.SetMask("255.255.255.0");
    nas.SetGateway("192.0.2.1");
    // Manual on port 1, DHCP on port 2: the flag alone tells which port was read.
    nas.SetDHCP(0);
    nas.SetIP2(ip2);
    nas.SetMask2("255.255.0.0");
    nas.SetGateway2("198.51.1.1");
    nas.SetDHCP2(1);
    // One setting for the whole record, unlike the fields above. It starts at 1 so that a later
    // write of 0 shows.
    nas.SetAutoDNS(1);
    return nas;
}
}

// A text with nothing but digits after its first character is read as an offset, other texts are
// looked up by name. For "-0430" the minutes are -(4 * 60 + 30) = -270, row 17; with the sign on
// the hours alone they would be -240 + 30 = -210, which is -3:30 and row 23. In "05300" the first
// 0 stands in the sign's place, which leaves 53 and 00.
TEST(ConfigTimeZoneIndex, DisplayNamesAndOffsetTexts)
{
    const struct
    {
        const char* text;
        // Row 91 is both the answer for an unknown name and the upper end for offsets, as row 0 is
        // the lower end: "+1400" gives 91 and "-1300" gives 0.
        int entry;
    } cases[] = {
        {"Eniwetok,Kwajalein", 0},
        {"Arizona", 7},   // the first of the two rows with this name
        {"Nuku'alofa", 91},
        {"arizona", 91},   // names match exactly, else the last entry
        {" Arizona", 91},
        {"CET", 91},
        {"Europe/Moscow", 91},
        {"-0430", 17},   // minutes take the sign: minus 4:30, not minus 3:30
        {"-0330", 23},
        {"+0000", 31},   // the first row at 0:00
        {"+0545", 64},
        {"+1300", 91},
        {"+0330", 53},   // between two offsets: the last row of the smaller one
        {"+0200", 39},
        {"+1400", 91},   // beyond the table: clamped
        {"-1300", 0},
        {"+05301", 62},   // only five characters are read
        {"05300", 91},    // no sign: 53 hours
        {"", 31},         // never reported: no digits count as 0:00
        {"-", 31},
        {"+12a0", 91},   // not all digits: a name, and no such name
    };
    // Quotes around the text make the empty one and the leading blank of " Arizona" visible in a
    // failure message.
    for (const auto& c : cases)
        EXPECT_EQ(ConfigTimeZoneIndex(c.text), c.entry) << '"' << c.text << '"';
}

// With an automatic address the DNS choice decides the DNS boxes: closed for DHCP, open for
// manual. With a manual address they are open and the DHCP DNS button is off, since no DHCP answer
// would bring a server. The PPPoE boxes follow their own tick and nothing else.
TEST(ConfigEnabling, SelectionsDecideTheEnabledControls)
{
    const struct
    {
        bool autoIP, dhcpDNS, pppoe;
        // The expected results. dhcpButton is whether the DHCP DNS button can be used; dhcpDNS
        // above is whether it is selected.
        bool addressBoxes, dhcpButton, dnsBoxes, pppoeBoxes;
    } cases[] = {
        {true, true, false, false, true, false, false},
        {true, false, true, false, true, true, true},
        {false, false, false, true, false, true, false},
        {false, false, true, true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.autoIP << c.dhcpDNS << c.pppoe);
        const ConfigEnabling e = ConfigEnablingFor(c.autoIP, c.dhcpDNS, c.pppoe);
        EXPECT_EQ(e.addressBoxes, c.addressBoxes);
        EXPECT_EQ(e.dhcpDNS, c.dhcpButton);
        // Expected in each case: manual DNS can be picked with either kind of address.
        EXPECT_TRUE(e.manualDNS);
        EXPECT_EQ(e.dnsBoxes, c.dnsBoxes);
        EXPECT_EQ(e.pppoeBoxes, c.pppoeBoxes);
    }
}

TEST(ConfigEntriesFromRecord, ShowsThePortTheComputerReaches)
{
    const struct
    {
        const char* ip;
        const char* ip2;
        bool port2;
    } cases[] = {
        {"192.0.2.20", "198.51.100.20", false}, {"192.0.2.20", "192.0.2.21", false},   // both local: port 1
        {"0.0.0.0", "192.0.2.21", true},        {"", "192.0.2.21", true},
        {"198.51.100.20", "192.0.2.21", true},  {"198.51.100.20", "198.51.100.21", false},   // neither local: port 1
        {"0.0.0.0", "0.0.0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ip << " / " << c.ip2);
        const ConfigEntries e = ConfigEntriesFromRecord(TwoPorts(c.ip, c.ip2), OnLocalNet);
        EXPECT_EQ(e.ip, c.port2 ? c.ip2 : c.ip);
        EXPECT_EQ(e.mask, c.port2 ? "255.255.0.0" : "255.255.255.0");
        EXPECT_EQ(e.gateway, c.port2 ? "198.51.1.1" : "192.0.2.1");
        // Port 2 takes its address from DHCP, port 1 not; AutoDNS counts only with DHCP.
        EXPECT_EQ(e.autoIP, c.port2);
        EXPECT_EQ(e.dhcpDNS, c.port2);
    }
}

TEST(ConfigEntriesFromRecord, PPPoEAccountOnlyWhilePPPoEIsOn)
{
    NAS nas = TwoPorts("192.0.2.20", "0.0.0.0");
    nas.SetHostName("bramble");
    nas.SetDNS1("192.0.2.53");
    // Not an address, and still expected unchanged in the entries: reading a record does not judge
    // its texts.
    nas.SetDNS2("junk");
    nas.SetTimeZone("-0430");
    nas.SetPPPoEUserID("isp-user");
    nas.SetPPPoEPassword("isp-secret");

    nas.SetPPPoEEnable(1);
    ConfigEntries on = ConfigEntriesFromRecord(nas, OnLocalNet);
    EXPECT_TRUE(on.pppoe);
    EXPECT_EQ(on.pppoeUser, "isp-user");
    EXPECT_EQ(on.pppoePassword, "isp-secret");
    // Filled from the same stored password, because ConfigPPPoEProblem compares the two boxes: an
    // account nobody edits must pass that check.
    EXPECT_EQ(on.pppoeVerify, "isp-secret");
    EXPECT_EQ(on.hostName, "bramble");
    EXPECT_EQ(on.dns1, "192.0.2.53");
    EXPECT_EQ(on.dns2, "junk");
    EXPECT_EQ(on.timeZoneRow, 17);

    // Only the flag changes and the account stays in the record, so the empty entries below come
    // from the flag.
    nas.SetPPPoEEnable(0);
    ConfigEntries off = ConfigEntriesFromRecord(nas, OnLocalNet);
    EXPECT_FALSE(off.pppoe);
    EXPECT_TRUE(off.pppoeUser.empty());
    EXPECT_TRUE(off.pppoePassword.empty());
    EXPECT_TRUE(off.pppoeVerify.empty());
}

TEST(ConfigIPSettingsProblem, FirstFailingTestOnly)
{
    // EXPECT_STREQ tells a null pointer from an empty string, so "no problem" has to be null and
    // not "".
    const char* const none = nullptr;
    const struct
    {
        bool autoIP, dhcpDNS;
        const char *ip, *mask, *gateway, *dns1;
        const char* problem;
    } cases[] = {
        // DHCP address and DNS: nothing is looked at.
        {true, true, "", "x", "", "", none},
        // DHCP address, manual DNS: only the primary DNS.
        {true, false, "bad", "bad", "bad", "", "Please enter Primary DNS."},
        {true, false, "bad", "bad", "bad", "192.0.2.300", "Incorrect Primary DNS setting."},
        {true, false, "", "", "", "192.0.2.53", none},
        // Manual address: in order, IP, mask, gateway, primary DNS.
        {false, false, "", "", "", "", "Please enter IP address."},
        {false, false, "192.168.001.10", "", "", "", "Incorrect IP address setting."},
        {false, false, " 192.168.1.10", "", "", "", "Incorrect IP address setting."},
        {false, false, "192.168.1.10", "", "", "", "Please enter Subnet Mask."},
        {false, false, "192.168.1.10", "255.255.255", "", "", "Incorrect IP Subnet Mask setting."},
        {false, false, "192.168.1.10", "255.255.255.0", "", "", "Please enter Gateway address."},
        {false, false, "192.168.1.10", "255.255.255.0", " ", "", "Incorrect Gateway setting."},
        {false, false, "192.168.1.10", "255.255.255.0", "192.168.2.1", "", "Incorrect Gateway setting."},
        {false, false, "192.168.1.10", "255.255.0.0", "192.168.2.1", "", "Please enter Primary DNS."},
        {false, false, "192.168.1.10", "0.0.0.0", "10.9.8.7", "8.8.8.8", none},
        {false, false, "192.168.1.10", "255.255.255.255", "192.168.1.11", "8.8.8.8", "Incorrect Gateway setting."},
        {false, false, "192.168.1.10", "255.255.255.255", "192.168.1.10", "8.8.8.8", none},
        {false, false, "192.168.1.10", "255.255.255.0", "192.168.1.1", "8.8..8.8", "Incorrect Primary DNS setting."},
        {false, false, "192.168.1.10", "255.255.255.0", "192.168.1.1", "8.8.8.8", none},
        // With a manual address the DNS buttons are not looked at.
        {false, true, "192.168.1.10", "255.255.255.0", "192.168.1.1", "", "Please enter Primary DNS."},
    };
    for (const auto& c : cases) {
        ConfigEntries e;
        e.autoIP = c.autoIP;
        e.dhcpDNS = c.dhcpDNS;
        e.ip = c.ip;
        e.mask = c.mask;
        e.gateway = c.gateway;
        e.dns1 = c.dns1;
        // No valid address, yet the cases that expect no problem must still pass: the secondary
        // DNS is not checked.
        e.dns2 = "never tested";
        const char* problem = ConfigIPSettingsProblem(e);
        EXPECT_STREQ(problem, c.problem) << c.ip << " " << c.mask << " " << c.gateway << " " << c.dns1;
    }
}

// Empty boxes are reported before a mismatch, so a user with no password gets the first message
// although both password boxes are equal. The comparison minds case, and a single blank counts as
// filled in.
TEST(ConfigPPPoEProblem, CheckedOnlyWhileTicked)
{
    const char* const none = nullptr;
    const struct
    {
        bool pppoe;
        const char *user, *password, *verify;
        const char* problem;
    } cases[] = {
        {false, "someone", "one", "two", none},
        {true, "u", "", "", "Please input username and password."},
        {true, "", "pw", "pw", "Please input username and password."},
        {true, "u", "Secret", "secret", "The password verification failed, please re-enter the password."},
        {true, " ", " ", " ", none},
    };
    for (const auto& c : cases) {
        ConfigEntries e;
        e.pppoe = c.pppoe;
        e.pppoeUser = c.user;
        e.pppoePassword = c.password;
        e.pppoeVerify = c.verify;
        EXPECT_STREQ(ConfigPPPoEProblem(e), c.problem) << c.user << "/" << c.password << "/" << c.verify;
    }
}

// The port rule is the one ConfigEntriesFromRecord uses, so that the entries go back to the port
// they were read from. If the two rules differed, editing one port would overwrite the other.
TEST(ConfigApplyToRecord, WritesThePortTheRuleChoosesAndKeepsTheOther)
{
    const struct
    {
        const char* ip;
        const char* ip2;
        bool port2;
    } cases[] = {
        {"0.0.0.0", "192.0.2.21", true},
        {"192.0.2.20", "192.0.2.21", false},
        {"198.51.100.20", "198.51.100.21", false},   // neither local: port 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ip << " / " << c.ip2);
        const NAS selected = TwoPorts(c.ip, c.ip2);
        // Starts as a copy, so a field that ConfigApplyToRecord leaves alone still holds the
        // selected device's value.
        NAS working = selected;
        working.SetIP2(c.ip2);   // the record's copy rule keeps IP2 only for two-port models
        ConfigEntries e;
        // Address, mask and gateway differ from those of both ports in TwoPorts, so a value found
        // afterwards can only have come from the entries.
        e.ip = "192.0.2.99";
        e.mask = "255.255.255.128";
        e.gateway = "192.0.2.126";
        e.autoIP = true;   // boxes disabled: their texts still go, with the DHCP flag
        ConfigApplyToRecord(working, selected, e, "pw", OnLocalNet, wxDateTime::Now());

        EXPECT_EQ(c.port2 ? working.GetIP2() : working.GetIP(), "192.0.2.99");
        EXPECT_EQ(c.port2 ? working.GetMask2() : working.GetMask(), "255.255.255.128");
        EXPECT_EQ(c.port2 ? working.GetGateway2() : working.GetGateway(), "192.0.2.126");
        EXPECT_EQ(c.port2 ? working.GetDHCP2() : working.GetDHCP(), 1);
        // The other port as copied.
        EXPECT_EQ(c.port2 ? working.GetIP() : working.GetIP2(), c.port2 ? c.ip : c.ip2);
        EXPECT_EQ(c.port2 ? working.GetMask() : working.GetMask2(), c.port2 ? "255.255.255.0" : "255.255.0.0");
        EXPECT_EQ(c.port2 ? working.GetGateway() : working.GetGateway2(), c.port2 ? "192.0.2.1" : "198.51.1.1");
        EXPECT_EQ(c.port2 ? working.GetDHCP() : working.GetDHCP2(), c.port2 ? 0 : 1);
    }
}

// With PPPoE unticked just the flag is written: the typed account is dropped and the stored one
// kept, so ticking it again later finds the old account. With it ticked the typed account replaces
// the stored one.
TEST(ConfigApplyToRecord, SettingsTimeZoneAndClock)
{
    NAS selected = TwoPorts("192.0.2.20", "0.0.0.0");
    selected.SetPPPoEEnable(1);
    selected.SetPPPoEUserID("copied-user");
    selected.SetPPPoEPassword("copied-secret");
    // wxDateTime counts months from 0, so December must still come out as 12. The second date, 9
    // January at 7:05:03, checks the padding to two digits.
    const wxDateTime lastSecond(31, wxDateTime::Dec, 2026, 23, 59, 59);

    ConfigEntries e;
    // The leading blank must survive: the host name is not trimmed on its way to the record.
    e.hostName = " kept as typed";
    e.dns1 = "192.0.2.53";
    e.dns2 = "";
    e.autoIP = false;
    e.dhcpDNS = false;
    e.pppoe = false;
    e.pppoeUser = "typed-user";
    e.pppoePassword = "typed-secret";
    e.timeZoneRow = 0;
    NAS off = selected;
    ConfigApplyToRecord(off, selected, e, "admin-pw", OnLocalNet, lastSecond);
    EXPECT_EQ(off.GetHostName(), " kept as typed");
    EXPECT_EQ(off.GetAutoDNS(), 0);
    EXPECT_EQ(off.GetDNS1(), "192.0.2.53");
    EXPECT_EQ(off.GetDNS2(), "");
    // The administrator password comes in as an argument of its own; the entries do not carry it.
    EXPECT_EQ(off.GetAdminPassword(), "admin-pw");
    EXPECT_EQ(off.GetPPPoEEnable(), 0);
    EXPECT_EQ(off.GetPPPoEUserID(), "copied-user");
    EXPECT_EQ(off.GetPPPoEPassword(), "copied-secret");
    EXPECT_EQ(off.GetTimeZone(), "Eniwetok,Kwajalein");
    EXPECT_EQ(off.GetTZData(), "");
    EXPECT_EQ(off.GetTZValue(), "-1200");
    EXPECT_EQ(off.GetCurDate(), "2026-12-31");
    EXPECT_EQ(off.GetCurTime(), "23:59:59");

    e.pppoe = true;
    e.timeZoneRow = 64;
    // A new copy of the selected record, so nothing the first call wrote can reach these checks.
    NAS on = selected;
    ConfigApplyToRecord(on, selected, e, "admin-pw", OnLocalNet, wxDateTime(9, wxDateTime::Jan, 2016, 7, 5, 3));
    EXPECT_EQ(on.GetPPPoEEnable(), 1);
    EXPECT_EQ(on.GetPPPoEUserID(), "typed-user");
    EXPECT_EQ(on.GetPPPoEPassword(), "typed-secret");
    // Row 64 is also the row that ConfigTimeZoneIndex gives for "+0545", so a zone written here is
    // found again when its offset is read.
    EXPECT_EQ(on.GetTimeZone(), "Kathmandu");
    EXPECT_EQ(on.GetTZValue(), "+0545");
    EXPECT_EQ(on.GetCurDate(), "2016-01-09");
    EXPECT_EQ(on.GetCurTime(), "07:05:03");
}

// An empty text means there is nothing to report, so each failure code needs words of its own or
// shared ones. The set keeps one copy of equal texts: six codes leave four.
TEST(ConfigSendProblem, EveryBuildFailureHasAMessage)
{
    EXPECT_TRUE(ConfigSendProblem(NDU_OK).empty());
    std::set<wxString> seen;
    // The casts give the list a single element type, which a range for over a braced list needs.
    for (int rc : {-1, int(NDU_ERR_BAD_VALUE), int(NDU_ERR_NO_DEVICE_KEY), int(NDU_ERR_PASSWORD_TOO_LONG),
                   int(NDU_ERR_TOO_LONG), int(NDU_ERR_CRYPTO)}) {
        EXPECT_FALSE(ConfigSendProblem(rc).empty()) << rc;
        seen.insert(ConfigSendProblem(rc));
    }
    EXPECT_EQ(seen.size(), 4u);   // key, length and character problems are told apart
    // A disputed device: the words the login popup uses.
    EXPECT_EQ(ConfigSendProblem(NDU_ERR_DEVICE_CONTESTED), LoginSendProblem(NDU_ERR_DEVICE_CONTESTED));
}
