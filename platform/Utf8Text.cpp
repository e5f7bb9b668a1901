#include "platform/Utf8Text.h"

void AppendUtf8(std::string* out, wxUint32 c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80)
        *out += (char)c;
    else if (c < 0x800) {
        *out += (char)(0xC0 | (c >> 6));
        *out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += (char)(0xE0 | (c >> 12));
        *out += (char)(0x80 | ((c >> 6) & 0x3F));
        *out += (char)(0x80 | (c & 0x3F));
    } else {
        *out += (char)(0xF0 | (c >> 18));
        *out += (char)(0x80 | ((c >> 12) & 0x3F));
        *out += (char)(0x80 | ((c >> 6) & 0x3F));
        *out += (char)(0x80 | (c & 0x3F));
    }
}

std::string TextToUtf8(const wxString& text)
{
    std::string out;
    out.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
        AppendUtf8(&out, (wxUint32)(*it).GetValue());
    return out;
}

// Length of the valid UTF-8 sequence at p (at most n bytes), or 0 when invalid.
static size_t SequenceLength(const unsigned char* p, size_t n, wxUint32* cp)
{
    unsigned char b = p[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    size_t len;
    wxUint32 c, min;
    if ((b & 0xE0) == 0xC0) {
        len = 2;
        c = b & 0x1F;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        c = b & 0x0F;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        c = b & 0x07;
        min = 0x10000;
    } else
        return 0;
    if (len > n)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *cp = c;
    return len;
}

// A byte that stands for itself in a file name's text: U+10FF80 to U+10FFFF,
// the end of the last private-use plane (no name is expected to hold these).
static const wxUint32 kRawByteBase = 0x10FF00;

static bool IsRawByte(wxUint32 c)
{
    return c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF;
}

// How the bytes that do not decode are read.
enum class Undecoded
{
    REPLACED,         // a bad lead byte and the continuation bytes after it: one U+FFFD
    STAND_INS,        // each byte: the character that stands for it; a character of the
                      // stand-in range itself is taken apart into its bytes
    STAND_INS_WHOLE   // as STAND_INS, but a character of the stand-in range is kept whole
};

// The one decode loop of every reader below.
static wxString DecodeUtf8(const char* bytes, size_t length, Undecoded undecoded)
{
    wxString out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        wxUint32 cp = 0;
        const size_t len = SequenceLength(p + i, length - i, &cp);
        if (len != 0 && !(undecoded == Undecoded::STAND_INS && IsRawByte(cp))) {
            out += wxUniChar(cp);
            i += len;
        } else if (undecoded == Undecoded::REPLACED) {
            // Skip the bad lead byte and any continuation bytes that follow it.
            out += wxUniChar(0xFFFD);
            ++i;
            while (i < length && (p[i] & 0xC0) == 0x80)
                ++i;
        } else {
            // Byte by byte: a character of the raw-byte range is kept as its
            // own four bytes, so that it comes back as it was.
            const size_t n = len == 0 ? 1 : len;
            for (size_t k = 0; k < n; ++k)
                out += wxUniChar(kRawByteBase + p[i + k]);
            i += n;
        }
    }
    return out;
}

wxString Utf8ToText(const char* bytes, size_t length)
{
    return DecodeUtf8(bytes, length, Undecoded::REPLACED);
}

size_t Utf8CutLength(const std::string& bytes, size_t maxBytes)
{
    if (bytes.size() <= maxBytes)
        return bytes.size();
    size_t cut = maxBytes;
    // Back up over continuation bytes so the character that straddles the limit goes whole.
    while (cut > 0 && ((unsigned char)bytes[cut] & 0xC0) == 0x80)
        --cut;
    return cut;
}

wxString FileNameToText(const char* bytes, size_t length)
{
    return DecodeUtf8(bytes, length, Undecoded::STAND_INS);
}

wxString SavedBytesToText(const char* bytes, size_t length)
{
    return DecodeUtf8(bytes, length, Undecoded::STAND_INS_WHOLE);
}

bool IsUtf8(const char* bytes, size_t length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length;) {
        wxUint32 cp = 0;
        const size_t len = SequenceLength(p + i, length - i, &cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string TextToFileName(const wxString& text)
{
    // Most names are ASCII: their characters are copied straight.
    const wxStringCharType* p = text.wx_str();
    const size_t n = text.length();
    std::string out(n, '\0');
    size_t ascii = 0;
    for (; ascii < n && (wxUint32)p[ascii] < 0x80; ++ascii)
        out[ascii] = (char)p[ascii];
    if (ascii == n)
        return out;
    out.resize(ascii);
    for (wxString::const_iterator it = text.begin() + ascii; it != text.end(); ++it) {
        const wxUint32 c = (wxUint32)(*it).GetValue();
        if (c < 0x80)
            out += (char)c;
        else if (IsRawByte(c))
            out += (char)(unsigned char)(c - kRawByteBase);
        else
            AppendUtf8(&out, c);
    }
    return out;
}

wxString ReadableFileName(const wxString& text)
{
    // Windows-1252 from 0x80 to 0x9F; 0 where it has no character.
    static const wxUint32 kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    const wxStringCharType* p = text.wx_str();
    size_t plain = 0;
    while (plain < text.length() && !IsRawByte((wxUint32)p[plain]))
        ++plain;
    if (plain == text.length())
        return text;   // no byte stands for itself: nothing to change
    wxString out;
    out.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUint32 c = (wxUint32)(*it).GetValue();
        if (!IsRawByte(c)) {
            out += *it;
            continue;
        }
        const wxUint32 b = c - kRawByteBase;
        const wxUint32 r = b >= 0xA0 ? b : kHigh[b - 0x80];
        out += wxUniChar(r ? r : 0xFFFD);
    }
    return out;
}
