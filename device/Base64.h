// Base64 (standard alphabet, "=" padding, no line breaks) for device keys and
// encrypted passwords.
#ifndef BRAMBLE_DEVICE_BASE64_H
#define BRAMBLE_DEVICE_BASE64_H

#include <wx/string.h>

#include <string>

extern const std::string Base64Alphabet;

std::string Base64Encode(const unsigned char* data, unsigned int length);

// Decodes into the caller's buffer (*buffer, which must hold at least text.length()
// bytes) and returns the number of bytes written. Stops at the end, at "=", or at
// the first character outside the alphabet (any character above 127 included).
long Base64Decode(unsigned char** buffer, const wxString& text);

// True for A-Z, a-z, 0-9, "+" and "/"; only the low 8 bits of c count.
bool IsBase64Char(int c);

#endif
