// Assembles the text part of a request, refusing values that would break the item
// structure (TAB, NUL, CR, LF; ";" inside a list item).
#ifndef BRAMBLE_DEVICE_NDUTEXTWRITER_H
#define BRAMBLE_DEVICE_NDUTEXTWRITER_H

#include <wx/arrstr.h>
#include <wx/string.h>

#include <string>

class NDUTextWriter
{
public:
    NDUTextWriter() : m_ok(true) {}

    // "key:value" with the value as UTF-8 text.
    void Item(const char* key, const wxString& value);
    // "key:value" with a value the program made itself (numbers, flags, Base64).
    void Raw(const char* key, const std::string& value);
    // "key:" then every entry followed by ";".
    void List(const char* key, const wxArrayString& entries);
    void Tab() { m_text += '\t'; }

    bool Ok() const { return m_ok; }
    const wxString& FailedKey() const { return m_failedKey; }
    const std::string& Text() const { return m_text; }

private:
    void Refuse(const char* key);

    bool m_ok;
    wxString m_failedKey;
    std::string m_text;
};

#endif
