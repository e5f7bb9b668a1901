// Reading a MAC text ("0a:1b:2c:3d:4e:5f", the form of the device maps' keys and of
// "/Selected/MAC1") back into its six bytes.
#ifndef BRAMBLE_CORE_MACTEXT_H
#define BRAMBLE_CORE_MACTEXT_H

#include <wx/string.h>

// In both modes byte i is the pair of characters at position 3 * i; the characters
// between the pairs are not looked at, so any separator works.
enum class KTBMACTextMode
{
    // Exactly 17 characters whose six pairs are hexadecimal digits (either case);
    // any other text names no device. For texts that select a device.
    Strict,
    // Every text gives six bytes: each pair is read as strtol reads base 16 (leading
    // white space, an optional sign, digits up to the first non-digit; none gives 0),
    // its low 8 bits kept; a pair beyond the end of a short text gives 0.
    Lenient
};

// True when the text gave six bytes (always in Lenient mode); mac is left untouched
// otherwise.
bool KTBParseMACText(const wxString& text, unsigned char mac[6], KTBMACTextMode mode = KTBMACTextMode::Strict);

#endif
