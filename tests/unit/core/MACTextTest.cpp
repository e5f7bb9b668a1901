#include "core/MACText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
const unsigned char kUntouched[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

struct Case
{
    const char* text;
    bool parsed;
    unsigned char mac[6];
};

// One case through `parse` (KTBParseMACText in one mode, or with the default one).
template <typename Parse> void Check(const Case& c, Parse parse)
{
    unsigned char got[6];
    std::memcpy(got, kUntouched, 6);
    EXPECT_EQ(c.parsed, parse(wxString::FromUTF8(c.text), got)) << "\"" << c.text << "\"";
    EXPECT_EQ(0, std::memcmp(c.parsed ? c.mac : kUntouched, got, 6)) << "\"" << c.text << "\"";
}

void Check(const Case& c, KTBMACTextMode mode)
{
    Check(c, [mode](const wxString& text, unsigned char* mac) { return KTBParseMACText(text, mac, mode); });
}
}   // namespace

// A text that selects a device: 17 characters of six hexadecimal pairs, nothing else.
// The default mode reads every text as the strict one does.
TEST(MACText, StrictTakesSixHexPairsInSeventeenCharacters)
{
    const Case cases[] = {
        {"0a:1b:2c:3d:4e:5f", true, {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}},
        {"0A:1B:2C:3D:4E:FF", true, {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0xff}},
        // The characters between the pairs are not looked at.
        {"0a-1b-2c-3d-4e-5f", true, {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}},
        {"0a.1b_2cz3d44e#5f", true, {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}},
        {"", false, {}},
        {"0a:1b:2c", false, {}},
        {"0a:1b:2c:3d:4e:5", false, {}},
        {"0a:1b:2c:3d:4e:5f:", false, {}},
        {"0a:1b:2c:3d:4e:5f ", false, {}},
        {"0g:1b:2c:3d:4e:5f", false, {}},
        {"0a:1b:2c:3d:4e:5z", false, {}},
        {" a:1b:2c:3d:4e:5f", false, {}},
        {"+a:1b:2c:3d:4e:5f", false, {}},
        {"0a:1b:2c:3d:4e:\xC3\xA9", false, {}},   // 17 characters, one outside ASCII
    };
    for (const Case& c : cases) {
        Check(c, KTBMACTextMode::Strict);
        Check(c, [](const wxString& text, unsigned char* mac) { return KTBParseMACText(text, mac); });
    }
}

// The record's text setter: every text gives six bytes, each pair read as strtol would.
TEST(MACText, LenientReadsEachPairAsStrtolWould)
{
    const Case cases[] = {
        {"0a:ff:00:12:ab:01", true, {0x0a, 0xff, 0x00, 0x12, 0xab, 0x01}},
        {"0A-FF-00-12-AB-01", true, {0x0a, 0xff, 0x00, 0x12, 0xab, 0x01}},
        {"0a ff 00 12 ab 01", true, {0x0a, 0xff, 0x00, 0x12, 0xab, 0x01}},
        {"ff:01", true, {0xff, 0x01, 0, 0, 0, 0}},   // pairs past the end give 0
        {"", true, {0, 0, 0, 0, 0, 0}},
        {"f", true, {0x0f, 0, 0, 0, 0, 0}},
        {"1g:g1: 7:-1:+f:zz", true, {0x01, 0x00, 0x07, 0xff, 0x0f, 0x00}},
        {"\xC3\xA9"
         "1:22",
         true,
         {0x00, 0x22, 0, 0, 0, 0}},   // "é1": no digit before the é
    };
    for (const Case& c : cases)
        Check(c, KTBMACTextMode::Lenient);
}
