#include "core/KTBHelpers.h"

#include <wx/translation.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

const char* KTBHostNameProblem(const wxString& name)
{
    const auto isLetter = [](wxUniChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto isAllowed = [&](wxUniChar c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '-'; };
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
        const long value = std::strtol(part.c_str(), nullptr, 10);
        if (value < 0 || value > 255)
            return 1;
        for (const char c : part) {
            if (c < '0' || c > '9')
                return 1;
        }
        if (part.size() >= 2 && (value == 0 || part[0] == '0'))
            return 1;
    }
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
        if (invalid(e.gateway) || !IsSameSubnet(e.ip, e.gateway, e.mask))
            return {KTB_BOX_GATEWAY, wxTRANSLATE("Incorrect Gateway setting.")};
    } else if (!e.manualDNS) {
        return {KTB_BOX_NONE, nullptr};
    }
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
        const unsigned char c = static_cast<unsigned char>(utf8.data()[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_') {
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
