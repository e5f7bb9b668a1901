#include "core/KTBHelpers.h"

#include <gtest/gtest.h>

TEST(IsInvalidIPv4, AcceptsOnlyPlainDottedQuads)
{
    struct Case { const char* text; int expected; };
    const Case cases[] = {
        {"192.168.1.1", 0}, {"0.0.0.0", 0}, {"255.255.255.255", 0}, {"10.0.100.9", 0},
        {"256.1.1.1", 1}, {"1.2.3", 1}, {"1.2.3.4.5", 1}, {"1..2.3", 1},
        {".1.2.3", 1}, {"1.2.3.4.", 1}, {"01.2.3.4", 1}, {"00.1.2.3", 1},
        {" 1.2.3.4", 1}, {"1.2.3.4 ", 1}, {"+1.2.3.4", 1}, {"1.-2.3.4", 1},
        {"1.2.3.a", 1}, {"", 1}, {"1.2.3.4\xC3\xA9", 1}, {"1.2.3.99999999999999999999", 1},
        {"1.2.3.0x1", 1}, {"1.2.3.-0", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInvalidIPv4(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(IsInvalidIPv4(nullptr), 1);
}

TEST(IsSameSubnet, ComparesMaskedBits)
{
    EXPECT_TRUE(IsSameSubnet("192.168.1.10", "192.168.1.200", "255.255.255.0"));
    EXPECT_FALSE(IsSameSubnet("192.168.1.10", "192.168.2.10", "255.255.255.0"));
    EXPECT_TRUE(IsSameSubnet("10.1.2.3", "172.16.0.1", "0.0.0.0"));
    EXPECT_TRUE(IsSameSubnet("192.168.2.10", "192.168.3.10", "255.255.254.0"));
    // Unparsable texts both become all-ones and so compare equal.
    EXPECT_TRUE(IsSameSubnet("nonsense", "also bad", "255.255.255.255"));
}

TEST(URLEncode, EncodesReservedCharactersAndUtf8Bytes)
{
    EXPECT_EQ(URLEncode(""), "");
    EXPECT_EQ(URLEncode("/admin/index.html"), "%2Fadmin%2Findex.html");
    EXPECT_EQ(URLEncode("a b"), "a+b");
    EXPECT_EQ(URLEncode("AZaz09.-_"), "AZaz09.-_");
    EXPECT_EQ(URLEncode("=;~*"), "%3D%3B%7E%2A");
    EXPECT_EQ(URLEncode("\n"), "%0A");
    // Non-ASCII characters become the percent form of each UTF-8 byte.
    EXPECT_EQ(URLEncode(wxString::FromUTF8("\xC3\xA9")), "%C3%A9");
    EXPECT_EQ(URLEncode(wxString::FromUTF8("\xE2\x82\xAC")), "%E2%82%AC");
    EXPECT_EQ(URLEncode(wxString::FromUTF8("\xF0\x9F\x98\x80")), "%F0%9F%98%80");
}

TEST(KTBHostNameProblem, FirstBrokenRuleNamesTheMessage)
{
    struct Case { wxString name; const char* expected; };
    const Case cases[] = {
        {"NAS1", nullptr}, {"a", nullptr}, {"Abcdefghijklmno", nullptr}, {"my-nas-2", nullptr},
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
        {wxString::FromUTF8("a\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4""bbbbbbb"), "All characters must be \n composed of [A-Z, a-z, 0-9,-]."},
    };
    for (const Case& c : cases) {
        const char* got = KTBHostNameProblem(c.name);
        if (!c.expected)
            EXPECT_EQ(got, nullptr) << c.name;
        else
            EXPECT_STREQ(got, c.expected) << c.name;
    }
}
