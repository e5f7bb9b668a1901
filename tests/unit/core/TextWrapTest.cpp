#include "core/TextWrap.h"

#include <gtest/gtest.h>
#include <wx/arrstr.h>

namespace
{
// A font of the test: a CJK character two units wide, any other one.
int Units(const wxString& line)
{
    int units = 0;
    for (wxUniChar c : line)
        units += c.GetValue() >= 0x2E80 ? 2 : 1;
    return units;
}

struct Case
{
    const char* text;
    int width;
    const char* wrapped;
};

const Case kCases[] = {
    {"", 5, ""},
    {"fits as it is", 13, "fits as it is"},
    {"one two three", 7, "one two\nthree"},
    // A run wider than the line with nowhere to break breaks anyway, as a last
    // resort, at the last character that fits.
    {"a verylongword b", 5, "a\nveryl\nongwo\nrd b"},
    {"verylongword", 3, "ver\nylo\nngw\nord"},
    // The text's own breaks stay; each of its lines wraps alone.
    {"ab\ncd ef", 3, "ab\ncd\nef"},
    {"ab\n\ncd", 2, "ab\n\ncd"},
    // Between any two CJK characters.
    {"一二三四五", 6, "一二三\n四五"},
    {"一二三四五", 1, "一\n二\n三\n四\n五"},
    // Never before closing punctuation, never after opening punctuation.
    {"一二、三四", 4, "一\n二、\n三四"},
    {"一二。三", 4, "一\n二。\n三"},
    // A name quoted 「…」 or 『…』 (a button's, a window's) stays whole where
    // it fits on a line, with what may not begin a line after it; where it
    // does not, it breaks as any other text.
    {"按「連線」再", 4, "按\n「連\n線」\n再"},
    {"按「連線」再", 8, "按\n「連線」\n再"},
    {"請按「重新整理」以尋找", 12, "請按\n「重新整理」\n以尋找"},
    {"請按『重新整理』以尋找", 12, "請按\n『重新整理』\n以尋找"},
    {"請按「重新整理」。再", 14, "請按\n「重新整理」。\n再"},
    {"請按「重新整理」。再", 12, "請按「重新整\n理」。再"},
    {"（一二）三", 4, "（一\n二）\n三"},
    // A Latin run beside CJK characters breaks at its ends, not inside.
    {"位址192.0.2.10的", 10, "位址\n192.0.2.10\n的"},
    {"裝置 nas-1 在其位址", 9, "裝置\nnas-1 在\n其位址"},
    // Korean breaks at its spaces, as Latin text does, and beside a CJK
    // character; never between its syllables.
    {"장치를 찾는 중입니다", 8, "장치를\n찾는\n중입니다"},
    {"x nas-1에 연결", 8, "x\nnas-1에\n연결"},
    {"言語：한국어の設定", 6, "言語：\n한국어\nの設定"},
    // A mark takes the breaks of the character it follows: an ideograph with
    // its variation selector breaks before a Latin word.
    {"葛\U000E0100NAS", 4, "葛\U000E0100\nNAS"},
    // The device list's name stays on one line.
    {"NAS 沒有回應，請在 DER Edider 中按「重新整理」以尋找它。", 12,
     "NAS 沒有回\n應，請在\nDER Edider\n中按\n「重新整理」\n以尋找它。"},
    {"NAS не отвечает. Нажмите «Обновить» в окне DER Edider, чтобы найти его.", 13,
     "NAS не\nотвечает.\nНажмите\n«Обновить» в\nокне\nDER Edider,\nчтобы найти\nего."},
    // No width: no wrap.
    {"one two three", -1, "one two three"},
};

TEST(TextWrap, BreaksAtSpacesAndBetweenCJKCharacters)
{
    for (const Case& c : kCases) {
        const wxString text = wxString::FromUTF8(c.text);
        EXPECT_EQ(wxString::FromUTF8(c.wrapped), WrapText(text, c.width, Units))
            << "\"" << c.text << "\" at " << c.width;
    }
}

// A run with no break in it wider than the line (a long Korean name written
// without spaces, a long Latin word, an address) breaks at the last character that fits, never before a mark:
// a letter keeps its accents, a decomposed Korean syllable its vowel and
// final consonant.
TEST(TextWrap, ARunWiderThanTheLineBreaksAtACharacterAsALastResort)
{
    const Case cases[] = {
        {"가나다라마바사아", 6, "가나다\n라마바\n사아"},
        {"사진 가나다라마바사아자차.jpg 올림", 8, "사진\n가나다라\n마바사아\n자차.jpg\n올림"},
        {"cafe\u0301cafe\u0301", 3, "caf\ne\u0301c\naf\ne\u0301"},
        // 가각간 written as their letters, ᄀ with ᅡ (and ᆨ, ᆫ), as a Mac
        // names a file.
        {"\u1100\u1161\u1100\u1161\u11A8\u1100\u1161\u11AB", 4, "\u1100\u1161\n\u1100\u1161\u11A8\n\u1100\u1161\u11AB"},
        {"位址192.0.2.10的", 4, "位址\n192.\n0.2.\n10的"},
        // A character with its mark wider than the line, alone before a
        // space: the space goes with the break.
        {"一\u0300 ab", 2, "一\u0300\nab"},
    };
    for (const Case& c : cases) {
        const wxString text = wxString::FromUTF8(c.text);
        EXPECT_EQ(wxString::FromUTF8(c.wrapped), WrapText(text, c.width, Units))
            << "\"" << c.text << "\" at " << c.width;
    }
}

// Hangul of each block (syllables, compatibility letters, half-width forms):
// a word of it that fits on a line stays whole.
TEST(TextWrap, HangulBreaksOnlyAtSpaces)
{
    for (const char* hangul : {"가", "힣", "ㄱ", "ㆎ", "ﾡ", "ￜ"}) {
        const wxString c = wxString::FromUTF8(hangul), word = c + c + c;
        EXPECT_EQ(c + c + "\n" + word, WrapText(c + c + " " + word, Units(word) + 1, Units)) << hangul;
    }
}

// A character and a mark that follows it in real text: a file name as macOS
// stores it (パ as ハ and its mark), half-width kana, a kanji's variant, a
// combining accent or a joiner.
struct Marked
{
    const char* base;
    const char* mark;
};

const Marked kMarked[] = {
    {"ハ", "\u309A"},     {"ハ", "\u3099"},     {"ﾊ", "\uFF9E"},      {"ﾊ", "\uFF9F"},  {"葛", "\uFE00"},
    {"葛", "\uFE0F"},     {"葛", "\U000E0100"}, {"葛", "\U000E01EF"}, {"一", "\u0300"}, {"一", "\u036F"},
    {"一", "\u1AB0"},     {"一", "\u1AFF"},     {"一", "\u1DC0"},     {"一", "\u1DFF"}, {"一", "\u20D0"},
    {"一", "\u20FF"},     {"一", "\uFE20"},     {"一", "\uFE2F"},     {"一", "\u200D"}, {"\u1100", "\u1160"},
    {"\u1100", "\u11FF"}, {"\u1100", "\uD7B0"}, {"\u1100", "\uD7FB"},
};

// Narrower than a character with its mark, each pair is wider than the line:
// it stays whole, on a line of its own, even as a last resort.
TEST(TextWrap, NeverBreaksBeforeAMark)
{
    for (const Marked& m : kMarked) {
        const wxString base = wxString::FromUTF8(m.base), pair = base + wxString::FromUTF8(m.mark);
        EXPECT_EQ(pair + "\n" + pair + "\n" + pair, WrapText(pair + pair + pair, Units(base), Units))
            << m.base << " U+" << std::hex << wxString::FromUTF8(m.mark)[0].GetValue();
    }
}

// A long warning in Chinese at a message box's width: every line fits, none
// begins with a closing mark or ends with an opening one, and nothing but the
// spaces at the breaks is taken out.
TEST(TextWrap, ChineseLinesFitAndKeepEveryCharacter)
{
    const wxString text = wxString::FromUTF8(
        "裝置 bramble-one 在其位址 192.0.2.10 以與先前不同的金鑰回應，如同重設之後，或有其他主機在該位址回應。"
        "如果您重設了裝置，請在 DER Edider 中按「重新整理」，選取標示為「其他金鑰」的 192.0.2.10 那一列，按「連線」，"
        "再按「確定」以新金鑰接受該裝置。");
    const wxString wrapped = WrapText(text, 42, Units);
    EXPECT_GE(wrapped.Freq('\n'), 5u) << wrapped;
    for (const wxString& line : wxSplit(wrapped, '\n', '\0')) {
        ASSERT_FALSE(line.empty());
        EXPECT_LE(Units(line), 42) << line;
        EXPECT_EQ(wxString::FromUTF8("，。、」）").Find(line[0]), wxNOT_FOUND) << line;
        EXPECT_EQ(wxString::FromUTF8("「（").Find(line.Last()), wxNOT_FOUND) << line;
    }
    wxString joined = wrapped, spaceless = text;
    joined.Replace("\n", "");
    joined.Replace(" ", "");
    spaceless.Replace(" ", "");
    EXPECT_EQ(spaceless, joined);
}
}   // namespace
