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

// Local file names are bytes, UTF-8 as a rule but not always. These two carry
// them through text without loss: each byte that is not part of a valid UTF-8
// sequence becomes a private-use character of its own (as does each byte of a
// character of that range itself), and goes back as that very byte. Every
// other text reads as it does with Utf8ToText.
wxString FileNameToText(const char* bytes, size_t length);
inline wxString FileNameToText(const std::string& bytes)
{
    return FileNameToText(bytes.data(), bytes.size());
}
std::string TextToFileName(const wxString& text);

// Text that files of the program keep as bytes (a value TextToFileName wrote,
// or TextToUtf8 before it): read as FileNameToText reads it, except that a
// character of the stand-in range, written whole, is taken as the byte it
// stands for. TextToFileName writes it back byte for byte.
wxString SavedBytesToText(const char* bytes, size_t length);
inline wxString SavedBytesToText(const std::string& bytes)
{
    return SavedBytesToText(bytes.data(), bytes.size());
}

// True when the bytes are all valid UTF-8.
bool IsUtf8(const char* bytes, size_t length);

// Appends the UTF-8 form of one code point (U+FFFD for one that has none).
void AppendUtf8(std::string* out, wxUint32 c);

// A text from FileNameToText as people read it: each byte that stood for
// itself is taken as a character of Windows-1252 (where that has none, U+FFFD).
wxString ReadableFileName(const wxString& text);

// The longest prefix of bytes, at most maxBytes long, that ends on a character boundary.
size_t Utf8CutLength(const std::string& bytes, size_t maxBytes);

#endif
