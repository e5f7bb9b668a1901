#include "core/TextWrap.h"

#include <algorithm>
#include <vector>

namespace
{
// Korean, written with spaces between its words: it breaks at them, as Latin
// text does.
bool IsHangul(unsigned int u)
{
    return (u >= 0x3130 && u <= 0x318F)       // compatibility letters
           || (u >= 0xAC00 && u <= 0xD7AF)    // syllables
           || (u >= 0xFFA0 && u <= 0xFFDC);   // half-width letters
}

// A character of the scripts written without spaces (Chinese, Japanese, Yi),
// beside which a line may break.
bool IsCJK(wxUniChar c)
{
    const unsigned int u = c.GetValue();
    if (IsHangul(u))
        return false;
    return (u >= 0x2E80 && u <= 0x2FFF)         // radicals, ideographic description
           || (u >= 0x3000 && u <= 0x9FFF)      // punctuation, kana, bopomofo, ideographs
           || (u >= 0xA000 && u <= 0xA4CF)      // Yi
           || (u >= 0xF900 && u <= 0xFAFF)      // compatibility ideographs
           || (u >= 0xFE30 && u <= 0xFE4F)      // vertical compatibility forms
           || (u >= 0xFF00 && u <= 0xFFEF)      // full-width and half-width forms
           || (u >= 0x20000 && u <= 0x3FFFF);   // supplementary ideographs
}

// Closing punctuation and marks that never begin a line.
bool NeverFirst(wxUniChar c)
{
    static const wxString closing =
        wxString::FromUTF8("、。，．：；？！」』）】〕〗〙〛〉》〞ー…‥・々ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮ"
                           "！），．：；？］｝｣､｡,.:;!?)]}%");
    return closing.Find(c) != wxNOT_FOUND;
}

// Opening punctuation that never ends a line.
bool NeverLast(wxUniChar c)
{
    static const wxString opening = wxString::FromUTF8("「『（【〔〖〘〚〈《〝（［｛｢([{");
    return opening.Find(c) != wxNOT_FOUND;
}

bool IsSpace(wxUniChar c)
{
    return c == ' ' || c == '\t';
}
}   // namespace

bool ContinuesCharacter(wxUniChar c)
{
    const unsigned int u = c.GetValue();
    return (u >= 0x0300 && u <= 0x036F)         // combining diacritical marks
           || (u >= 0x1AB0 && u <= 0x1AFF)      // their extension
           || (u >= 0x1DC0 && u <= 0x1DFF)      // their supplement
           || u == 0x200D                       // zero-width joiner
           || (u >= 0x20D0 && u <= 0x20FF)      // combining marks for symbols
           || u == 0x3099 || u == 0x309A        // kana sound marks
           || (u >= 0xFE00 && u <= 0xFE0F)      // variation selectors
           || (u >= 0xFE20 && u <= 0xFE2F)      // combining half marks
           || (u >= 0x1160 && u <= 0x11FF)      // vowels and final consonants of a Korean syllable
           || (u >= 0xD7B0 && u <= 0xD7FF)      // written as its letters, and their extension
           || u == 0xFF9E || u == 0xFF9F        // half-width kana sound marks
           || (u >= 0xE0100 && u <= 0xE01EF);   // variation selectors of ideographs
}

bool IsCharacterBoundary(const wxString& text, size_t at)
{
    return at == 0 || at >= text.length() || !ContinuesCharacter(text[at]);
}

namespace
{
// Names that a line never breaks inside: the program's own names for its
// windows, which a text names as the window shows them.
const char* const kWholeNames[] = {"DER Edider"};

// The quotation marks that name a button or a window in Chinese and Japanese
// text, each opening one with its closing one.
const wchar_t* const kQuotes[] = {L"\u300C\u300D", L"\u300E\u300F"};   // 「」 『』

// A place where a line may end: the line holds the characters before `end`,
// the next one starts at `next` (past the space a break at a space replaces).
struct Break
{
    size_t end, next;
};

// For each character of `line`, whether no line breaks before it: it lies in
// a name kept whole, past the name's first character, or inside a quoted name
// that fits on a line (with what follows it up to the next break, `breaks`).
std::vector<bool> KeptTogether(const wxString& line, const std::vector<Break>& breaks, int width,
                               const TextWidthOf& widthOf)
{
    std::vector<bool> inside(line.size(), false);
    for (const char* name : kWholeNames) {
        const wxString whole(name);
        for (size_t at = line.find(whole); at != wxString::npos; at = line.find(whole, at + 1))
            std::fill(inside.begin() + at + 1, inside.begin() + at + whole.size(), true);
    }
    for (const wchar_t* quote : kQuotes) {
        for (size_t open = line.find(quote[0]); open != wxString::npos; open = line.find(quote[0], open + 1)) {
            const size_t close = line.find(quote[1], open + 1);
            if (close == wxString::npos)
                break;
            const auto after =
                std::find_if(breaks.begin(), breaks.end(), [close](const Break& b) { return b.end > close; });
            const size_t end = after == breaks.end() ? line.size() : after->end;
            if (widthOf(line.substr(open, end - open)) <= width)
                std::fill(inside.begin() + open + 1, inside.begin() + close + 1, true);
        }
    }
    return inside;
}

std::vector<Break> BreaksOf(const wxString& line, int width, const TextWidthOf& widthOf)
{
    std::vector<Break> breaks;
    // The character before each place, or the one that the marks there follow.
    wxUniChar before = line.empty() ? wxUniChar(' ') : line[0];
    for (size_t i = 1; i < line.size(); ++i) {
        const wxUniChar after = line[i];
        if (ContinuesCharacter(after))
            continue;   // it breaks as the character it follows
        if (IsSpace(after)) {
            if (!IsSpace(before))
                breaks.push_back({i, i + 1});
        } else if (!IsSpace(before) && (IsCJK(before) || IsCJK(after)) && !NeverFirst(after) && !NeverLast(before)) {
            breaks.push_back({i, i});
        }
        before = after;
    }
    const std::vector<bool> kept = KeptTogether(line, breaks, width, widthOf);
    breaks.erase(std::remove_if(breaks.begin(), breaks.end(), [&kept](const Break& b) { return kept[b.end]; }),
                 breaks.end());
    return breaks;
}

// The last place in line[start, limit) where a line that begins at `start`
// may end and fit, breaking between any two characters; past the first
// character at least (a character with its marks wider than the line stays
// whole).
size_t LastFittingCharacter(const wxString& line, size_t start, size_t limit, int width, const TextWidthOf& widthOf)
{
    std::vector<size_t> ends;
    for (size_t at = start + 1; at < limit; ++at)
        if (IsCharacterBoundary(line, at))
            ends.push_back(at);
    if (ends.empty())
        return limit;
    // Found by halving: a longer line is never narrower.
    size_t low = 0, high = ends.size();   // ends[low - 1] fits; none from `high` on does
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (widthOf(line.substr(start, ends[mid] - start)) <= width)
            low = mid + 1;
        else
            high = mid;
    }
    return low == 0 ? ends.front() : ends[low - 1];
}

// One line of the text (no break in it) wrapped onto `out`.
void WrapLine(const wxString& line, int width, const TextWidthOf& widthOf, wxString& out)
{
    const std::vector<Break> breaks = BreaksOf(line, width, widthOf);
    size_t start = 0;
    size_t next = 0;   // the first break after `start`
    while (widthOf(line.substr(start)) > width) {
        while (next < breaks.size() && breaks[next].end <= start)
            ++next;
        // The last break whose line fits; a longer line is never narrower.
        size_t taken = next;
        while (taken < breaks.size() && widthOf(line.substr(start, breaks[taken].end - start)) <= width)
            ++taken;
        if (taken > next) {
            out += line.substr(start, breaks[taken - 1].end - start);
            start = breaks[taken - 1].next;
        } else {
            // None fits: the run up to the first break (or the line's end) is
            // wider than the line, and breaks at a character as a last resort.
            const size_t limit = next < breaks.size() ? breaks[next].end : line.size();
            const size_t end = LastFittingCharacter(line, start, limit, width, widthOf);
            if (end >= line.size())
                break;   // one character wider than the line: it stays whole
            out += line.substr(start, end - start);
            // A character wider than the line alone before a break takes
            // that break (past its space).
            start = end == limit ? breaks[next].next : end;
        }
        out += '\n';
    }
    out += line.substr(start);
}
}   // namespace

wxString WrapText(const wxString& text, int width, const TextWidthOf& widthOf)
{
    if (width < 0)
        return text;
    wxString out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        WrapLine(text.substr(start, end == wxString::npos ? wxString::npos : end - start), width, widthOf, out);
        if (end == wxString::npos)
            return out;
        out += '\n';
        start = end + 1;
    }
}
