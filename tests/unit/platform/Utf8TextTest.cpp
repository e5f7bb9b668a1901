// The one UTF-8 conversion for bytes from outside: the device protocol, child
// programs, the secret store, interface names.
#include "platform/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

TEST(Utf8Text, InvalidSequencesSpoilOneCharacter)
{
    struct
    {
        std::string in;
        const wchar_t* out;
    } cases[] = {
        {"plain", L"plain"},
        {"\xC3\xA4x", L"\x00E4x"},
        {"a\xFF"
         "b",
         L"a\xFFFD"
         L"b"},
        {"a\xC3", L"a\xFFFD"},
        {"a\xE2\x82"
         "b",
         L"a\xFFFD"
         L"b"},
        {"\xC0\xAF"
         "z",
         L"\xFFFD"
         L"z"},   // overlong
        {"\xED\xA0\x80"
         "z",
         L"\xFFFD"
         L"z"},   // surrogate
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
    };
    for (auto& c : cases)
        EXPECT_EQ(wxString(c.out), Utf8ToText(c.in)) << c.in;
    EXPECT_EQ("\xF0\x9F\x98\x80"
              "a",
              TextToUtf8(wxString(L"\U0001F600a")));
}

TEST(Utf8Text, CutLengthEndsOnACharacterBoundary)
{
    const std::string text = "a\xC3\xA4\xF0\x9F\x98\x80";   // 1 + 2 + 4 bytes
    const struct
    {
        size_t max;
        size_t cut;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {6, 3}, {7, 7}, {99, 7}};
    for (auto& c : cases)
        EXPECT_EQ(c.cut, Utf8CutLength(text, c.max)) << c.max;
}

// A local file name goes through text and back byte for byte, whatever its
// bytes; people read the stray bytes as Windows-1252.
TEST(Utf8Text, FileNamesKeepEveryByte)
{
    const struct
    {
        std::string bytes;
        const wchar_t* readable;
    } cases[] = {
        {"plain.txt", L"plain.txt"},
        {"What? A:B*.txt", L"What? A:B*.txt"},
        {"caf\xC3\xA9.txt", L"caf\x00E9.txt"},
        {"caf\xE9.txt", L"caf\x00E9.txt"},                       // Latin-1
        {"\x93quoted\x94 \x80", L"\x201Cquoted\x201D \x20AC"},   // Windows-1252
        {"\x81\x8D", L"\xFFFD\xFFFD"},                           // no character there
        {"a\xC3", L"a\x00C3"},                                   // cut short
        {"\xF4\x8F\xBE\x80x", L"\x00F4\xFFFD\x00BE\x20AC"
                              L"x"},   // a character of the stand-in range itself
        {"tab\there\x01", L"tab\there\x01"},
    };
    for (const auto& c : cases) {
        const wxString text = FileNameToText(c.bytes);
        EXPECT_EQ(TextToFileName(text), c.bytes) << c.bytes;
        EXPECT_EQ(ReadableFileName(text), wxString(c.readable)) << c.bytes;
        // The task file keeps texts as UTF-8: the name survives that too.
        EXPECT_EQ(TextToFileName(Utf8ToText(TextToUtf8(text))), c.bytes) << c.bytes;
    }
}

// Texts the program's files keep as bytes come back byte for byte, whether a
// stray byte was written as itself or, by an earlier version, as its stand-in
// character in UTF-8.
TEST(Utf8Text, SavedBytesComeBackAsTheyWere)
{
    const std::string cases[] = {"plain", "caf\xC3\xA9", "adm\xE9n", "x\xFF\xFE\x80", "a\xC3", ""};
    for (const std::string& bytes : cases) {
        EXPECT_EQ(TextToFileName(SavedBytesToText(bytes)), bytes) << bytes;
        EXPECT_EQ(TextToFileName(SavedBytesToText(TextToUtf8(FileNameToText(bytes)))), bytes) << bytes;
        EXPECT_EQ(IsUtf8(bytes.data(), bytes.size()), Utf8ToText(bytes).Find(wxUniChar(0xFFFD)) == wxNOT_FOUND)
            << bytes;
    }
}
