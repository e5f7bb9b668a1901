/*
 * Turns bytes into Base64 text and back. Encoding packs three bytes into a 24-bit number and cuts
 * it into four 6-bit indexes into the alphabet; decoding gathers four characters and reverses
 * this. Neither direction keeps state between calls.
 */
#include "device/Base64.h"

const std::string Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const unsigned char* data, unsigned int length)
{
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give ((4 + 2) / 3) * 4 = 8.
    out.reserve(((length + 2) / 3) * 4);
    unsigned int i = 0;
    for (; i + 3 <= length; i += 3) {
        // The bytes of "Man", 4D 61 6E, make the indexes 19, 22, 5 and 46, that is "TWFu".
        unsigned long v = ((unsigned long)data[i] << 16) | ((unsigned long)data[i + 1] << 8) | data[i + 2];
        out += Base64Alphabet[(v >> 18) & 0x3F];
        out += Base64Alphabet[(v >> 12) & 0x3F];
        out += Base64Alphabet[(v >> 6) & 0x3F];
        out += Base64Alphabet[v & 0x3F];
    }
    unsigned int rest = length - i;
    if (rest == 1) {
        // One byte fills two characters, the second with four zero bits at its end: "M" becomes
        // "TQ==".
        unsigned long v = (unsigned long)data[i] << 16;
        out += Base64Alphabet[(v >> 18) & 0x3F];
        out += Base64Alphabet[(v >> 12) & 0x3F];
        out += "==";
    } else if (rest == 2) {
        unsigned long v = ((unsigned long)data[i] << 16) | ((unsigned long)data[i + 1] << 8);
        out += Base64Alphabet[(v >> 18) & 0x3F];
        out += Base64Alphabet[(v >> 12) & 0x3F];
        out += Base64Alphabet[(v >> 6) & 0x3F];
        out += '=';
    }
    return out;
}

bool IsBase64Char(int c)
{
    // The mask makes 0x141 count as "A", which is why Base64Decode tests for characters above 127
    // first.
    c &= 0xFF;
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Expects a character that IsBase64Char accepted; anything it does not recognise comes out as 63,
// the value of "/".
static unsigned int ValueOf(int c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : 63;
}

long Base64Decode(unsigned char** buffer, const wxString& text)
{
    unsigned char* out = *buffer;
    long written = 0;
    unsigned int group[4];
    int n = 0;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        wxUint32 c = (wxUint32)(*it).GetValue();
        // Anything outside ASCII ends the text, whatever its low 8 bits are.
        if (c > 127 || c == '=' || !IsBase64Char((int)c))
            break;
        group[n++] = ValueOf((int)c);
        if (n == 4) {
            unsigned long v = (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | group[3];
            out[written++] = (unsigned char)(v >> 16);
            out[written++] = (unsigned char)(v >> 8);
            out[written++] = (unsigned char)v;
            n = 0;
        }
    }
    // Two characters left over carry one byte and three carry two, with or without "=". A single
    // one holds just 6 bits and gives no byte.
    if (n == 2) {
        unsigned long v = (group[0] << 18) | (group[1] << 12);
        out[written++] = (unsigned char)(v >> 16);
    } else if (n == 3) {
        unsigned long v = (group[0] << 18) | (group[1] << 12) | (group[2] << 6);
        out[written++] = (unsigned char)(v >> 16);
        out[written++] = (unsigned char)(v >> 8);
    }
    return written;
}
