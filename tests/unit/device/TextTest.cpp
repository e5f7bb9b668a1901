// Base64, UTF-8 and the text-part field encodings.
#include "device/Base64.h"
#include "device/NDUFields.h"
#include "platform/Utf8Text.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Base64, EncodesRFC4648Vectors)
{
    struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (auto& c : cases)
        EXPECT_EQ(c.out, Base64Encode(reinterpret_cast<const unsigned char*>(c.in), (unsigned)strlen(c.in)));
    // The bits of FB FF BF regroup into 62, 63, 62, 63, the last two characters of the alphabet.
    // Bytes above 7F also show whether the encoder treats its input as unsigned.
    const unsigned char high[3] = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ("+/+/", Base64Encode(high, 3));
}

// Decodes into a buffer one byte longer than the text, so it is never empty and data() is valid
// for "" too. Base64Decode must leave the caller's pointer where it was and return a count no
// larger than the text length; the EE filling exposes bytes counted but not written.
static std::string Decode(const wxString& text, long* n = nullptr)
{
    std::vector<unsigned char> buf(text.length() + 1, 0xEE);
    unsigned char* p = buf.data();
    long got = Base64Decode(&p, text);
    EXPECT_EQ(buf.data(), p);
    EXPECT_LE(got, (long)text.length());
    if (n)
        *n = got;
    return std::string(buf.begin(), buf.begin() + got);
}

TEST(Base64, DecodeStopsAtTheFirstCharacterOutsideTheAlphabet)
{
    // Padding is optional: six characters carry 36 bits, which give 4 whole bytes. A lone "Z"
    // carries 6 bits, too few for one. Text after the first foreign character is dropped, even if
    // valid.
    struct
    {
        wxString in;
        std::string out;
    } cases[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYg", "foob"},
        {"Zm9vYmE", "fooba"},
        {"Z", ""},
        {"", ""},
        {"=Zm9v", ""},
        {"Zm9v Zm9v", "foo"},
        {"Zm9v\nZm9v", "foo"},
        {"Zm9v=Zm9v", "foo"},
        {"Zm9v-Zm9v", "foo"},
        // Non-ASCII ends the text even when its low byte would be a letter (U+0141, U+0161).
        {wxString(L"Zm9v\x0141Zm9v"), "foo"},
        {wxString(L"Zm9v\x0161"), "foo"},
        {wxString(L"\x00C1QUJD"), ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.out, Decode(c.in)) << c.in.utf8_str();
}

TEST(Base64, RoundTripOfEveryLength)
{
    std::vector<unsigned char> data;
    for (int len = 0; len < 70; ++len) {
        const std::string enc = Base64Encode(data.data(), (unsigned)data.size());
        EXPECT_EQ(4 * ((data.size() + 2) / 3), enc.size());
        // For lengths divisible by 3 there is no padding, find gives npos and both texts are the
        // same.
        std::string stripped = enc.substr(0, enc.find('='));
        for (const std::string& t : {enc, stripped}) {
            long n = 0;
            EXPECT_EQ(std::string(data.begin(), data.end()), Decode(wxString(t), &n));
            EXPECT_EQ((long)data.size(), n);
        }
        // Appended last, so each pass sees exactly len bytes, starting with none. The factor 37 is
        // odd, so the 70 values all differ modulo 256.
        data.push_back((unsigned char)(len * 37 + 11));
    }
}

TEST(Base64, AlphabetMembership)
{
    EXPECT_EQ(64u, Base64Alphabet.size());
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(Base64Alphabet.find((char)c) != std::string::npos, IsBase64Char(c)) << c;
    EXPECT_FALSE(IsBase64Char('='));
    // 0x141 passes as 'A', so code holding wider characters has to turn them away before asking
    // here.
    EXPECT_TRUE(IsBase64Char(0x100 + 'A'));   // only the low 8 bits count
}

TEST(FieldEncodings, AddressNumbersSplitMACsAndLists)
{
    // The first octet is the lowest byte of the number: 192 + 168 * 256 + 1 * 65536 + 10 *
    // 16777216 = 167880896.
    struct
    {
        const char* text;
        unsigned char bytes[4];
    } addresses[] = {{"167880896", {192, 168, 1, 10}},
                     {"16777215", {255, 255, 255, 0}},
                     {"0", {0, 0, 0, 0}},
                     {"4294967295", {255, 255, 255, 255}}};
    for (auto& a : addresses) {
        wxUint32 v;
        memcpy(&v, a.bytes, 4);
        EXPECT_EQ(a.text, NDUAddressNumber(v));
        wxUint32 back = 0;
        EXPECT_TRUE(NDUParseAddressNumber(a.text, &back));
        EXPECT_EQ(v, back);
    }

    const unsigned char mac[6] = {0x02, 0x00, 0x00, 0x12, 0x34, 0x56};
    // Each half of the MAC is a 24-bit number, high byte first: 02 00 00 is 131072 and 12 34 56 is
    // 1193046.
    EXPECT_EQ("131072@1193046", NDUSplitMAC(mac));
    unsigned char back[6];
    EXPECT_TRUE(NDUParseSplitMAC("131072@1193046", back));
    EXPECT_EQ(0, memcmp(mac, back, 6));
    EXPECT_FALSE(NDUParseSplitMAC("garbage", back));
    EXPECT_EQ(0, memcmp(mac, back, 6));   // left as it was

    struct
    {
        const char* value;
        std::vector<std::string> items;
    } lists[] = {{"a;b;c", {"a", "b"}}, {"a;;b;", {"a", "", "b"}}, {"", {}}, {"abc", {}}, {";", {""}}};
    for (auto& l : lists) {
        const wxArrayString got = NDUParseList(l.value);
        ASSERT_EQ(l.items.size(), got.size()) << l.value;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(l.items[i], got[i]);
    }

    // Empty stretches between tabs are skipped, which leaves four items. The first colon splits
    // key from value; an item without one serves as both.
    const std::vector<NDUItem> items = NDUSplitItems("\t\tDEV_ID:A\t\tMOD_ID:B\tURL:a:b\tLONE\t");
    ASSERT_EQ(4u, items.size());
    EXPECT_EQ(NDUItem("DEV_ID", "A"), items[0]);
    EXPECT_EQ(NDUItem("URL", "a:b"), items[2]);
    EXPECT_EQ(NDUItem("LONE", "LONE"), items[3]);
}
