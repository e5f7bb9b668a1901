#include "core/TextWrap.h"

#include <vector>

namespace
{
bool IsCJK(wxUniChar c)
{
    const unsigned int u = c.GetValue();
    return (u >= 0x2E80 && u <= 0x2FFF)         // radicals, ideographic description
           || (u >= 0x3000 && u <= 0x9FFF)      // punctuation, kana, bopomofo, ideographs
           || (u >= 0xA000 && u <= 0xA4CF)      // Yi
           || (u >= 0xAC00 && u <= 0xD7AF)      // Hangul syllables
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

// A place where a line may end: the line holds the characters before `end`,
// the next one starts at `next` (past the space a break at a space replaces).
struct Break
{
    size_t end, next;
};

std::vector<Break> BreaksOf(const wxString& line)
{
    std::vector<Break> breaks;
    for (size_t i = 1; i < line.size(); ++i) {
        const wxUniChar before = line[i - 1], after = line[i];
        if (IsSpace(after)) {
            if (!IsSpace(before))
                breaks.push_back({i, i + 1});
        } else if (!IsSpace(before) && (IsCJK(before) || IsCJK(after)) && !NeverFirst(after) && !NeverLast(before)) {
            breaks.push_back({i, i});
        }
    }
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
