#include "core/MACText.h"

#include <cstdlib>
#include <cstring>

namespace
{
int HexValue(wxUniChar c)
{
    if (c >= '0' && c <= '9')
        return c.GetValue() - '0';
    if (c >= 'a' && c <= 'f')
        return c.GetValue() - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c.GetValue() - 'A' + 10;
    return -1;
}

// The pair at pos as strtol reads it in base 16; characters past the end are not there.
unsigned char LenientPair(const wxString& text, size_t pos)
{
    char pair[3] = {0, 0, 0};
    for (size_t k = 0; k < 2 && pos + k < text.length(); ++k) {
        const wxUniChar c = text[pos + k];
        // Outside ASCII nothing is a digit, a sign or white space.
        pair[k] = c.IsAscii() && c.GetValue() != 0 ? (char)c.GetValue() : '?';
    }
    return (unsigned char)(std::strtol(pair, nullptr, 16) & 0xFF);
}
}   // namespace

bool KTBParseMACText(const wxString& text, unsigned char mac[6], KTBMACTextMode mode)
{
    unsigned char bytes[6];
    if (mode == KTBMACTextMode::Lenient) {
        for (size_t i = 0; i < 6; ++i)
            bytes[i] = LenientPair(text, 3 * i);
        std::memcpy(mac, bytes, 6);
        return true;
    }
    if (text.length() != 17)
        return false;
    for (size_t i = 0; i < 6; ++i) {
        const int hi = HexValue(text[3 * i]);
        const int lo = HexValue(text[3 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = (unsigned char)(hi * 16 + lo);
    }
    std::memcpy(mac, bytes, 6);
    return true;
}
