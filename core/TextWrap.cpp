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

// A mark that belongs to the character before it and never begins a line:
// combining marks (such as the sound marks of kana in a decomposed file name),
// variation selectors and the zero-width joiner.
bool IsMark(wxUniChar c)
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
           || u == 0xFF9E || u == 0xFF9F        // half-width kana sound marks
           || (u >= 0xE0100 && u <= 0xE01EF);   // variation selectors of ideographs
}

// Names that a line never breaks inside: the program's own names for its
// windows, which a text names as the window shows them.
const char* const kWholeNames[] = {"DER Edider"};

// For each character of `line`, whether it lies in a name kept whole, past
// the name's first character: no line breaks before it.
std::vector<bool> InsideNames(const wxString& line)
{
    std::vector<bool> inside(line.size(), false);
    for (const char* name : kWholeNames) {
        const wxString whole(name);
        for (size_t at = line.find(whole); at != wxString::npos; at = line.find(whole, at + 1))
            std::fill(inside.begin() + at + 1, inside.begin() + at + whole.size(), true);
    }
    return inside;
}

// A place where a line may end: the line holds the characters before `end`,
// the next one starts at `next` (past the space a break at a space replaces).
struct Break
{
    size_t end, next;
};

std::vector<Break> BreaksOf(const wxString& line)
{
    std::vector<Break> breaks;
    // The character before each place, or the one that the marks there follow.
    wxUniChar before = line.empty() ? wxUniChar(' ') : line[0];
    for (size_t i = 1; i < line.size(); ++i) {
        const wxUniChar after = line[i];
        if (IsMark(after))
            continue;   // it breaks as the character it follows
        if (IsSpace(after)) {
            if (!IsSpace(before))
                breaks.push_back({i, i + 1});
        } else if (!IsSpace(before) && (IsCJK(before) || IsCJK(after)) && !NeverFirst(after) && !NeverLast(before)) {
            breaks.push_back({i, i});
        }
        before = after;
    }
    const std::vector<bool> inName = InsideNames(line);
    breaks.erase(std::remove_if(breaks.begin(), breaks.end(), [&inName](const Break& b) { return inName[b.end]; }),
                 breaks.end());
    return breaks;
}

// One line of the text (no break in it) wrapped onto `out`.
void WrapLine(const wxString& line, int width, const TextWidthOf& widthOf, wxString& out)
{
    const std::vector<Break> breaks = BreaksOf(line);
    size_t start = 0;
    size_t next = 0;   // the first break after `start`
    while (widthOf(line.substr(start)) > width) {
        while (next < breaks.size() && breaks[next].end <= start)
            ++next;
        if (next == breaks.size())
            break;   // nowhere to break: the rest stays whole
        // The last break whose line fits, or the first one if none does (a word
        // wider than the line); a longer line is never narrower.
        size_t taken = next;
        for (size_t b = next + 1; b < breaks.size(); ++b) {
            if (widthOf(line.substr(start, breaks[b].end - start)) > width)
                break;
            taken = b;
        }
        out += line.substr(start, breaks[taken].end - start);
        out += '\n';
        start = breaks[taken].next;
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
