#include "platform/ShareMounter.h"

#include <cerrno>
#include <cstring>
#include <locale.h>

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

namespace
{
struct CauseWords
{
    ShareMountCause cause;
    const char* const* words;   // English, lower case
    const int* errors;          // whose system texts say it; 0 ends the list
};

const char* const kTimedOutWords[] = {"timed out", "timeout", nullptr};
const int kTimedOutErrors[] = {ETIMEDOUT, 0};
const char* const kUnreachableWords[] = {"connection refused",        "unreachable",  "no route",
                                         "failed to connect",         "host is down", "host not found",
                                         "name or service not known", nullptr};
const int kUnreachableErrors[] = {ECONNREFUSED, EHOSTUNREACH, ENETUNREACH, EHOSTDOWN, ECONNRESET, 0};
const char* const kRefusedWords[] = {"permission denied",     "access denied", "logon failure",
                                     "authentication failed", "not permitted", nullptr};
const int kRefusedErrors[] = {EACCES, EPERM, 0};
const char* const kNoShareWords[] = {"no such", "not found", "does not exist", "bad_network_name", nullptr};
const int kNoShareErrors[] = {ENOENT, ENODEV, ENXIO, 0};

// In this order: a line naming a lost connection and a missing file is about the connection.
const CauseWords kCauses[] = {
    {ShareMountCause::TimedOut, kTimedOutWords, kTimedOutErrors},
    {ShareMountCause::Unreachable, kUnreachableWords, kUnreachableErrors},
    {ShareMountCause::Refused, kRefusedWords, kRefusedErrors},
    {ShareMountCause::NoShare, kNoShareWords, kNoShareErrors},
};

// The system's texts for errors in the language the environment asks for
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as a service of the same desktop reads
// them), whatever locale this process has set for itself.
class DesktopErrorTexts
{
public:
    DesktopErrorTexts()
    {
#if defined(__GLIBC__)
        locale_t base = newlocale(LC_ALL_MASK, "C.UTF-8", (locale_t)0);
        if (base) {
            m_locale = newlocale(LC_MESSAGES_MASK, "", base);
            if (!m_locale)
                freelocale(base);
        }
#endif
    }
    ~DesktopErrorTexts()
    {
#if defined(__GLIBC__)
        if (m_locale)
            freelocale(m_locale);
#endif
    }
    DesktopErrorTexts(const DesktopErrorTexts&) = delete;
    DesktopErrorTexts& operator=(const DesktopErrorTexts&) = delete;

    // Lower case; empty where the platform cannot say.
    wxString Of(int error) const
    {
#if defined(__GLIBC__)
        if (m_locale)
            return wxString::FromUTF8(strerror_l(error, m_locale)).Lower();
#else
        (void)error;
#endif
        return wxString();
    }

private:
#if defined(__GLIBC__)
    locale_t m_locale = (locale_t)0;
#endif
};
}   // namespace

ShareMountCause ShareMountCauseOf(const wxString& toolError)
{
    const wxString line = toolError.Lower();
    const DesktopErrorTexts desktop;
    for (const CauseWords& c : kCauses) {
        for (const char* const* w = c.words; *w; ++w)
            if (line.Contains(wxString::FromUTF8(*w)))
                return c.cause;
        for (const int* e = c.errors; *e; ++e) {
            const wxString said = desktop.Of(*e);
            if (!said.empty() && line.Contains(said))
                return c.cause;
        }
    }
    return ShareMountCause::Other;
}
