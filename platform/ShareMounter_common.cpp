#include "platform/ShareMounter.h"

wxString SmbURLEscape(const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    wxString out;
    for (size_t i = 0; i < bytes.length(); ++i) {
        const unsigned char c = (unsigned char)bytes.data()[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            out += (wxChar)c;
        else
            out += wxString::Format(wxT("%%%02X"), c);
    }
    return out;
}
