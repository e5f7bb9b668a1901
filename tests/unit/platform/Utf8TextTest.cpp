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
        { "plain", L"plain" },
        { "\xC3\xA4x", L"\x00E4x" },
        { "a\xFF" "b", L"a\xFFFD" L"b" },
        { "a\xC3", L"a\xFFFD" },
        { "a\xE2\x82" "b", L"a\xFFFD" L"b" },
        { "\xC0\xAF" "z", L"\xFFFD" L"z" },        // overlong
        { "\xED\xA0\x80" "z", L"\xFFFD" L"z" },    // surrogate
        { "\xF0\x9F\x98\x80", L"\U0001F600" },
    };
    for (auto& c : cases)
        EXPECT_EQ(wxString(c.out), Utf8ToText(c.in)) << c.in;
    EXPECT_EQ("\xF0\x9F\x98\x80" "a", TextToUtf8(wxString(L"\U0001F600a")));
}

TEST(Utf8Text, CutLengthEndsOnACharacterBoundary)
{
    const std::string text = "a\xC3\xA4\xF0\x9F\x98\x80";   // 1 + 2 + 4 bytes
    const struct { size_t max; size_t cut; } cases[] = { {0, 0}, {1, 1}, {2, 1}, {3, 3}, {6, 3}, {7, 7}, {99, 7} };
    for (auto& c : cases)
        EXPECT_EQ(c.cut, Utf8CutLength(text, c.max)) << c.max;
}
