/*
 * Checks and converts short texts without keeping any state between calls. The address checks
 * build on one another: KTBAddressEntriesProblem tests the boxes with IsInvalidIPv4, which reads
 * each part through KTBParseDecimal, and only texts that passed go on to IsSameSubnet. The host
 * name and address checks stop at the first broken rule and return a string literal, which the
 * caller must not free.
 */
#include "core/KTBHelpers.h"

#include <wx/intl.h>
#include <wx/translation.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

const char* KTBHostNameProblem(const wxString& name)
{
    // Plain ranges instead of isalpha, so the locale has no say and a letter such as "é" is
    // refused.
    const auto isLetter = [](wxUniChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto isAllowed = [&](wxUniChar c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '-'; };
    // Has to come first: name[0] and Last() below need at least one character.
    if (name.empty())
        return "Please enter the hostname.";
    if (name.length() > 15)
        return "The hostname can't be more than 15 characters.";
    if (!isLetter(name[0]))
        return "The first character of \n hostname must be [A-Z, a-z].";
    if (name.Last() == '-')
        return "The last character of \n hostname can not be '-'.";
    for (const wxUniChar c : name) {
        if (!isAllowed(c))
            return "All characters must be \n composed of [A-Z, a-z, 0-9,-].";
    }
    return nullptr;
}

bool KTBParseDecimal(const std::string& text, long long min, long long max, long long* value)
{
    size_t i = 0;
    // When min is 0 or more, the "-" is not skipped and fails the digit test below.
    const bool negative = !text.empty() && text[0] == '-' && min < 0;
    if (negative)
        i = 1;
    // Catches the empty text and a lone "-".
    if (i >= text.size())
        return false;
    if (text[i] == '0' && text.size() > i + 1)
        return false;   // a leading zero; "-0" is refused with it below
    // Magnitude in unsigned 64 bits, refused before it can overflow.
    unsigned long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        const unsigned digit = unsigned(c - '0');
        // Tests before multiplying, as unsigned overflow would wrap unnoticed. With magnitude
        // 1844674407370955161, digit 5 still fits (the 64-bit maximum), while digit 6 lowers the
        // limit to 1844674407370955160 and is refused.
        if (magnitude > (~0ULL - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    long long v;
    if (negative) {
        if (magnitude == 0 || magnitude > 0x8000000000000000ULL)
            return false;
        // The lowest long long has no positive counterpart to negate, so it is built as the
        // negated maximum minus one.
        v = magnitude == 0x8000000000000000ULL ? (-0x7FFFFFFFFFFFFFFFLL - 1) : -(long long)magnitude;
    } else {
        if (magnitude > 0x7FFFFFFFFFFFFFFFULL)
            return false;
        v = (long long)magnitude;
    }
    if (v < min || v > max)
        return false;
    *value = v;
    return true;
}

int IsInvalidIPv4(const char* text)
{
    if (!text)
        return 1;
    const std::string s(text);
    if (s.find("..") != std::string::npos || (!s.empty() && (s.front() == '.' || s.back() == '.')))
        return 1;

    std::vector<std::string> parts;
    if (!s.empty()) {
        size_t start = 0;
        for (;;) {
            const size_t dot = s.find('.', start);
            parts.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
    }

    for (const std::string& part : parts) {
        long long value;
        if (!KTBParseDecimal(part, 0, 255, &value))
            return 1;
    }
    // Valid parts are not enough: "1.2.3" gets here with three and the empty text with none, and
    // both are invalid.
    return parts.size() == 4 ? 0 : 1;
}

bool IsSameSubnet(wxString addr1, wxString addr2, wxString mask)
{
    const in_addr_t a = inet_addr(addr1.mb_str());
    const in_addr_t b = inet_addr(addr2.mb_str());
    const in_addr_t m = inet_addr(mask.mb_str());
    return (a & m) == (b & m);
}

KTBAddressProblem KTBAddressEntriesProblem(const KTBAddressEntries& e)
{
    const auto invalid = [](const wxString& text) { return IsInvalidIPv4(text.utf8_str()) != 0; };
    if (e.manualIP) {
        if (e.ip.empty())
            return {KTB_BOX_IP, wxTRANSLATE("Please enter IP address.")};
        if (invalid(e.ip))
            return {KTB_BOX_IP, wxTRANSLATE("Incorrect IP address setting.")};
        if (e.mask.empty())
            return {KTB_BOX_MASK, wxTRANSLATE("Please enter Subnet Mask.")};
        if (invalid(e.mask))
            return {KTB_BOX_MASK, wxTRANSLATE("Incorrect IP Subnet Mask setting.")};
        if (e.gateway.empty())
            return {KTB_BOX_GATEWAY, wxTRANSLATE("Please enter Gateway address.")};
        // The syntax test must stay on the left: inet_addr would turn a malformed gateway into a
        // value that could still match.
        if (invalid(e.gateway) || !IsSameSubnet(e.ip, e.gateway, e.mask))
            return {KTB_BOX_GATEWAY, wxTRANSLATE("Incorrect Gateway setting.")};
    } else if (!e.manualDNS) {
        return {KTB_BOX_NONE, nullptr};
    }
    // Reached with a static address even when manualDNS is false, since DHCP then supplies no
    // server.
    if (e.dns1.empty())
        return {KTB_BOX_DNS1, wxTRANSLATE("Please enter Primary DNS.")};
    if (invalid(e.dns1))
        return {KTB_BOX_DNS1, wxTRANSLATE("Incorrect Primary DNS setting.")};
    return {KTB_BOX_NONE, nullptr};
}

wxString URLEncode(const wxString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    const wxScopedCharBuffer utf8 = text.utf8_str();
    std::string out;
    out.reserve(utf8.length() * 3);
    for (size_t i = 0; i < utf8.length(); ++i) {
        // Unsigned, because a byte from 0x80 up could otherwise be negative and index outside hex.
        // "é" is the bytes C3 A9 and becomes "%C3%A9".
        const unsigned char c = static_cast<unsigned char>(utf8.data()[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
            c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return wxString::FromUTF8(out.data(), out.size());
}

bool KTBSplitShareEntry(const wxString& entry, wxString* name, wxString* permission)
{
    // Later commas stay in the permission: "a,b,rw" gives "a" and "b,rw". A comma at either end
    // leaves that part empty but still returns true.
    const int comma = entry.Find(',');
    if (comma == wxNOT_FOUND) {
        name->clear();
        permission->clear();
        return false;
    }
    *name = entry.Left((size_t)comma);
    *permission = entry.Mid((size_t)comma + 1);
    return true;
}

bool IsControlOrDirectionMark(unsigned int c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

wxString KTBPercentText(int percent)
{
    // TRANSLATORS: a share of a whole; where the language sets the sign apart, a no-break space goes before it.
    return wxString::Format(_("%d%%"), percent);
}
