/*
 * Runs the text helpers for IPv4 addresses, decimal numbers, subnets, URL encoding and host names
 * against accepted and refused input, and checks the exact result each time. No case relies on
 * state left by another. The last test covers the address checks together: it fills one structure
 * per row and expects the first failing box with its message. In both message tests a null message
 * means that nothing is wrong.
 */
#include "core/KTBHelpers.h"

#include <gtest/gtest.h>

TEST(IsInvalidIPv4, AcceptsOnlyPlainDottedQuads)
{
    struct Case
    {
        const char* text;
        // The result is a flag for a bad address, so 0 means accepted and 1 refused.
        int expected;
    };
    // Each octet is a plain number from 0 to 255 with no sign, blank or leading zero: a lone 0
    // passes, but 01 and 00 do not. The 20-digit octet is too long for a 64-bit integer, so it
    // must be refused for its size and not judged by a wrapped value.
    const Case cases[] = {
        {"192.168.1.1", 0}, {"0.0.0.0", 0},  {"255.255.255.255", 0}, {"10.0.100.9", 0},
        {"256.1.1.1", 1},   {"1.2.3", 1},    {"1.2.3.4.5", 1},       {"1..2.3", 1},
        {".1.2.3", 1},      {"1.2.3.4.", 1}, {"01.2.3.4", 1},        {"00.1.2.3", 1},
        {" 1.2.3.4", 1},    {"1.2.3.4 ", 1}, {"+1.2.3.4", 1},        {"1.-2.3.4", 1},
        {"1.2.3.a", 1},     {"", 1},         {"1.2.3.4\xC3\xA9", 1}, {"1.2.3.99999999999999999999", 1},
        {"1.2.3.0x1", 1},   {"1.2.3.-0", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInvalidIPv4(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(IsInvalidIPv4(nullptr), 1);
}

TEST(KTBParseDecimal, TakesPlainDigitsWithinTheRangeOnly)
{
    // The minimum is built as -max - 1 because C++ reads the minus sign apart from the digits, and
    // 9223372036854775808 alone does not fit in a long long.
    const long long kMin = -9223372036854775807LL - 1, kMax = 9223372036854775807LL;
    struct Case
    {
        const char* text;
        long long min, max;
        bool ok;
        long long value;
    };
    const Case cases[] = {
        {"21", 1, 65535, true, 21},
        {"65535", 1, 65535, true, 65535},
        {"0", 0, 1, true, 0},
        {"-3", -5, 5, true, -3},
        {"-9223372036854775808", kMin, kMax, true, kMin},
        {"9223372036854775807", kMin, kMax, true, kMax},
        // out of range
        {"65536", 1, 65535, false, 0},
        {"999999", 1, 65535, false, 0},
        {"0", 1, 65535, false, 0},
        {"-1", 0, 255, false, 0},
        {"-6", -5, 5, false, 0},
        // too long for 64 bits: refused, never wrapped
        {"9223372036854775808", kMin, kMax, false, 0},
        {"18446744073709551616", kMin, kMax, false, 0},
        {"99999999999999999999999", kMin, kMax, false, 0},
        {"-9223372036854775809", kMin, kMax, false, 0},
        // not plain decimal digits
        {"", kMin, kMax, false, 0},
        {"-", kMin, kMax, false, 0},
        {"0x50", kMin, kMax, false, 0},
        {"21abc", kMin, kMax, false, 0},
        {" 21", kMin, kMax, false, 0},
        {"21 ", kMin, kMax, false, 0},
        {"+21", kMin, kMax, false, 0},
        {"021", kMin, kMax, false, 0},
        {"00", kMin, kMax, false, 0},
        {"-0", kMin, kMax, false, 0},
        {"--1", kMin, kMax, false, 0},
        {"1e3", kMin, kMax, false, 0},
        {"2.5", kMin, kMax, false, 0},
        {"\xD9\xA1", kMin, kMax, false, 0},
        {"2\t1", kMin, kMax, false, 0},
    };
    for (const Case& c : cases) {
        // No accepted row expects 77, so a success that fails to store its number shows up, and so
        // does a refusal that touches the caller's variable.
        long long value = 77;
        EXPECT_EQ(KTBParseDecimal(c.text, c.min, c.max, &value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 77) << '"' << c.text << '"';
    }
    // The explicit length keeps the NUL as a second character; built from the literal alone, the
    // string would end at the NUL and read as 2, which is in range. The refusal must also cope
    // with a null output pointer.
    EXPECT_FALSE(KTBParseDecimal(std::string("2\0", 2), 0, 100, nullptr));
}

TEST(IsSameSubnet, ComparesMaskedBits)
{
    EXPECT_TRUE(IsSameSubnet("192.168.1.10", "192.168.1.200", "255.255.255.0"));
    EXPECT_FALSE(IsSameSubnet("192.168.1.10", "192.168.2.10", "255.255.255.0"));
    // A mask of zero clears every bit, leaving 0 equal to 0 for two unrelated addresses.
    EXPECT_TRUE(IsSameSubnet("10.1.2.3", "172.16.0.1", "0.0.0.0"));
    // 254 is 11111110 in binary, so the third octets 2 and 3 both mask to 2 and the addresses
    // share a subnet.
    EXPECT_TRUE(IsSameSubnet("192.168.2.10", "192.168.3.10", "255.255.254.0"));
    // Unparsable texts both become all-ones and so compare equal.
    EXPECT_TRUE(IsSameSubnet("nonsense", "also bad", "255.255.255.255"));
}

TEST(URLEncode, EncodesReservedCharactersAndUtf8Bytes)
{
    EXPECT_EQ(URLEncode(""), "");
    EXPECT_EQ(URLEncode("/admin/index.html"), "%2Fadmin%2Findex.html");
    // A space becomes a plus sign as in form data, not %20, so a decoder must follow the same
    // convention.
    EXPECT_EQ(URLEncode("a b"), "a+b");
    EXPECT_EQ(URLEncode("AZaz09.-_"), "AZaz09.-_");
    EXPECT_EQ(URLEncode("=;~*"), "%3D%3B%7E%2A");
    // The byte 0x0A keeps its leading zero: a percent form has two hex digits.
    EXPECT_EQ(URLEncode("\n"), "%0A");
    // Non-ASCII characters become the percent form of each UTF-8 byte.
    EXPECT_EQ(URLEncode(wxString::FromUTF8("\xC3\xA9")), "%C3%A9");
    EXPECT_EQ(URLEncode(wxString::FromUTF8("\xE2\x82\xAC")), "%E2%82%AC");
    EXPECT_EQ(URLEncode(wxString::FromUTF8("\xF0\x9F\x98\x80")), "%F0%9F%98%80");
}

TEST(KTBHostNameProblem, FirstBrokenRuleNamesTheMessage)
{
    struct Case
    {
        wxString name;
        const char* expected;
    };
    // Names of 1 to 15 characters pass, and a sixteenth brings the length message. The last row
    // has 1 + 7 + 7 = 15 characters but 22 bytes in UTF-8, so a byte count would give the length
    // message in place of the character one. Its literal is split because b is a hex digit and
    // would be drawn into the escape before it.
    const Case cases[] = {
        {"NAS1", nullptr},
        {"a", nullptr},
        {"Abcdefghijklmno", nullptr},
        {"my-nas-2", nullptr},
        {"", "Please enter the hostname."},
        {"Abcdefghijklmnop", "The hostname can't be more than 15 characters."},
        {"1nas", "The first character of \n hostname must be [A-Z, a-z]."},
        {"-nas", "The first character of \n hostname must be [A-Z, a-z]."},
        {wxString::FromUTF8("\xC3\x84nas"), "The first character of \n hostname must be [A-Z, a-z]."},
        {"nas-", "The last character of \n hostname can not be '-'."},
        {"na s", "All characters must be \n composed of [A-Z, a-z, 0-9,-]."},
        {"nas_1", "All characters must be \n composed of [A-Z, a-z, 0-9,-]."},
        {wxString::FromUTF8("n\xC3\xA4s"), "All characters must be \n composed of [A-Z, a-z, 0-9,-]."},
        // 15 characters of which some are not ASCII: counted as characters, not bytes.
        {wxString::FromUTF8("a\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"
                            "bbbbbbb"),
         "All characters must be \n composed of [A-Z, a-z, 0-9,-]."},
    };
    for (const Case& c : cases) {
        const char* got = KTBHostNameProblem(c.name);
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare
        // addresses, which suits only the null case.
        if (!c.expected)
            EXPECT_EQ(got, nullptr) << c.name;
        else
            EXPECT_STREQ(got, c.expected) << c.name;
    }
}

TEST(KTBAddressEntriesProblem, FirstFailedTestNamesItsBoxAndMessage)
{
    // Each box has two messages: one for an empty text, one for a text that is there but does not
    // pass.
    const char* const enterIP = "Please enter IP address.";
    const char* const badIP = "Incorrect IP address setting.";
    const char* const enterMask = "Please enter Subnet Mask.";
    const char* const badMask = "Incorrect IP Subnet Mask setting.";
    const char* const enterGateway = "Please enter Gateway address.";
    const char* const badGateway = "Incorrect Gateway setting.";
    const char* const enterDNS = "Please enter Primary DNS.";
    const char* const badDNS = "Incorrect Primary DNS setting.";
    struct Case
    {
        bool manualIP, manualDNS;
        const char *ip, *mask, *gateway, *dns1;
        // The box the message belongs to; KTB_BOX_NONE goes with a null message.
        KTBAddressBox box;
        const char* message;
    };
    const Case cases[] = {
        // Everything from DHCP: nothing is looked at, however broken.
        {false, false, "", "x", "1..2", "", KTB_BOX_NONE, nullptr},
        // DHCP address, DNS by hand: only the primary DNS server counts.
        {false, true, "bad", "bad", "bad", "", KTB_BOX_DNS1, enterDNS},
        {false, true, "bad", "bad", "bad", "8.8.8.256", KTB_BOX_DNS1, badDNS},
        {false, true, "", "", "", "8.8.8.8", KTB_BOX_NONE, nullptr},
        // Static address: one message, the first failed test's.
        {true, false, "", "", "", "", KTB_BOX_IP, enterIP},
        {true, true, "   ", "", "", "", KTB_BOX_IP, badIP},   // blanks are input, not empty
        {true, true, "192.168.001.10", "255.255.255.0", "192.168.1.1", "1.1.1.1", KTB_BOX_IP, badIP},
        {true, true, "256.1.1.1", "", "", "", KTB_BOX_IP, badIP},
        {true, true, "1.2.3", "", "", "", KTB_BOX_IP, badIP},
        {true, true, "1.2.3.4.5", "", "", "", KTB_BOX_IP, badIP},
        {true, true, "1..2.3", "", "", "", KTB_BOX_IP, badIP},
        {true, true, ".192.168.1.10", "255.255.255.0", "192.168.1.1", "1.1.1.1", KTB_BOX_IP, badIP},
        {true, true, "192.168.1.10.", "255.255.255.0", "192.168.1.1", "1.1.1.1", KTB_BOX_IP, badIP},
        {true, true, "192.168.1.10", "", "", "", KTB_BOX_MASK, enterMask},
        {true, true, "192.168.1.10", "255.255.255.", "", "", KTB_BOX_MASK, badMask},
        {true, true, "192.168.1.10", "255.255.255.0", "", "", KTB_BOX_GATEWAY, enterGateway},
        {true, true, "192.168.1.10", "255.255.255.0", "192.168.1.x", "", KTB_BOX_GATEWAY, badGateway},
        {true, true, "192.168.1.10", "255.255.255.0", "192.168.2.1", "1.1.1.1", KTB_BOX_GATEWAY, badGateway},
        {true, true, "192.168.1.10", "255.255.0.0", "192.168.2.1", "1.1.1.1", KTB_BOX_NONE, nullptr},
        // The gateway may be the address itself or the subnet's first or last address.
        {true, true, "192.168.1.10", "255.255.255.0", "192.168.1.10", "1.1.1.1", KTB_BOX_NONE, nullptr},
        {true, true, "192.168.1.10", "255.255.255.0", "192.168.1.0", "1.1.1.1", KTB_BOX_NONE, nullptr},
        {true, true, "192.168.1.10", "255.255.255.0", "192.168.1.255", "1.1.1.1", KTB_BOX_NONE, nullptr},
        // The mask's bit pattern is not examined; 0.0.0.0 puts every gateway in the subnet.
        {true, true, "192.168.1.10", "255.0.255.0", "192.7.1.9", "1.1.1.1", KTB_BOX_NONE, nullptr},
        {true, true, "192.168.1.10", "0.0.0.0", "10.0.0.1", "1.1.1.1", KTB_BOX_NONE, nullptr},
        {true, true, "192.168.1.10", "255.255.255.255", "192.168.1.11", "1.1.1.1", KTB_BOX_GATEWAY, badGateway},
        // With a static address the primary DNS server is checked whatever the DNS choice.
        {true, false, "192.168.1.10", "255.255.255.0", "192.168.1.1", "", KTB_BOX_DNS1, enterDNS},
        {true, false, "192.168.1.10", "255.255.255.0", "192.168.1.1", " 1.1.1.1", KTB_BOX_DNS1, badDNS},
        // A DNS server outside the address's subnet is fine.
        {true, false, "192.168.1.10", "255.255.255.0", "192.168.1.1", "8.8.4.4", KTB_BOX_NONE, nullptr},
    };
    for (const Case& c : cases) {
        KTBAddressEntries e;
        e.manualIP = c.manualIP;
        e.manualDNS = c.manualDNS;
        e.ip = c.ip;
        e.mask = c.mask;
        e.gateway = c.gateway;
        e.dns1 = c.dns1;
        const KTBAddressProblem got = KTBAddressEntriesProblem(e);
        // Names the row if a check below fails, as the rows carry no label. The first operand is
        // made a std::string because two char pointers cannot be added.
        SCOPED_TRACE(std::string(c.ip) + " / " + c.mask + " / " + c.gateway + " / " + c.dns1);
        EXPECT_EQ(got.box, c.box);
        if (c.message)
            EXPECT_STREQ(got.message, c.message);
        else
            EXPECT_EQ(got.message, nullptr);
    }
}
