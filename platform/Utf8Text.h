// The one UTF-8 conversion for bytes from outside the program: the device protocol,
// child programs' output, the secret store, interface names. Decoding is lenient, so a
// damaged byte costs one character, never the whole text.
#ifndef BRAMBLE_PLATFORM_UTF8TEXT_H
#define BRAMBLE_PLATFORM_UTF8TEXT_H

#include <wx/string.h>

#include <cstddef>
#include <string>

// Text to UTF-8 bytes; a code point that cannot be encoded becomes U+FFFD.
std::string TextToUtf8(const wxString& text);

// UTF-8 bytes to text; each invalid or truncated sequence becomes one U+FFFD,
// the rest of the text is kept.
wxString Utf8ToText(const char* bytes, size_t length);
inline wxString Utf8ToText(const std::string& bytes)
{
    return Utf8ToText(bytes.data(), bytes.size());
}

// The longest prefix of bytes, at most maxBytes long, that ends on a character boundary.
size_t Utf8CutLength(const std::string& bytes, size_t maxBytes);

#endif
