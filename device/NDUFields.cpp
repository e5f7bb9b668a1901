#include "device/NDUFields.h"
#include "platform/Utf8Text.h"

#include <cctype>
#include <climits>
#include <cstdlib>

std::vector<NDUItem> NDUSplitItems(const std::string& text)
{
    std::vector<NDUItem> items;
    size_t pos = 0;
    while (pos <= text.size())
    {
        size_t tab = text.find('\t', pos);
        if (tab == std::string::npos)
            tab = text.size();
        if (tab > pos)
        {
            std::string item = text.substr(pos, tab - pos);
            size_t colon = item.find(':');
            if (colon == std::string::npos)
                items.push_back(NDUItem(item, item));
            else
                items.push_back(NDUItem(item.substr(0, colon), item.substr(colon + 1)));
        }
        pos = tab + 1;
    }
    return items;
}

std::string NDUAddressNumber(wxUint32 networkOrder)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&networkOrder);
    unsigned long v = (unsigned long)b[0] | ((unsigned long)b[1] << 8) | ((unsigned long)b[2] << 16) |
                      ((unsigned long)b[3] << 24);
    return std::to_string(v);
}

wxUint32 NDUParseAddressNumber(const std::string& value)
{
    unsigned long v = strtoul(value.c_str(), NULL, 10);
    wxUint32 out;
    unsigned char* b = reinterpret_cast<unsigned char*>(&out);
    b[0] = (unsigned char)(v & 0xFF);
    b[1] = (unsigned char)((v >> 8) & 0xFF);
    b[2] = (unsigned char)((v >> 16) & 0xFF);
    b[3] = (unsigned char)((v >> 24) & 0xFF);
    return out;
}

std::string NDUSplitMAC(const unsigned char* mac)
{
    unsigned long hi = ((unsigned long)mac[0] << 16) | ((unsigned long)mac[1] << 8) | mac[2];
    unsigned long lo = ((unsigned long)mac[3] << 16) | ((unsigned long)mac[4] << 8) | mac[5];
    return std::to_string(hi) + "@" + std::to_string(lo);
}

static void ThreeBytes(long v, unsigned char* out)
{
    unsigned long u = (unsigned long)v;
    out[0] = (unsigned char)((u >> 16) & 0xFF);
    out[1] = (unsigned char)((u >> 8) & 0xFF);
    out[2] = (unsigned char)(u & 0xFF);
}

void NDUParseSplitMAC(const std::string& value, unsigned char* mac)
{
    size_t at = value.find('@');
    std::string hi = value.substr(0, at);
    std::string lo = at == std::string::npos ? std::string() : value.substr(at + 1);
    ThreeBytes(NDUAtoi(hi), mac);
    ThreeBytes(NDUAtoi(lo), mac + 3);
}

wxArrayString NDUParseList(const std::string& value)
{
    wxArrayString list;
    size_t pos = 0;
    for (;;)
    {
        size_t semi = value.find(';', pos);
        if (semi == std::string::npos)
            break;
        list.Add(Utf8ToText(value.data() + pos, semi - pos));
        pos = semi + 1;
    }
    return list;
}

bool NDUParseDecimal(const std::string& value, long* result)
{
    // atoi rules: leading white space, an optional sign, digits up to the first non-digit.
    size_t i = 0;
    while (i < value.size() && isspace((unsigned char)value[i]))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-'))
    {
        negative = value[i] == '-';
        ++i;
    }
    if (i >= value.size() || !isdigit((unsigned char)value[i]))
    {
        *result = 0;
        return false;
    }
    // Accumulate in 64 bits and keep the low 32, so huge numbers cannot overflow.
    unsigned long long v = 0;
    for (; i < value.size() && isdigit((unsigned char)value[i]); ++i)
        v = v * 10 + (unsigned)(value[i] - '0');
    wxUint32 low = (wxUint32)(negative ? (0ULL - v) : v);
    *result = (long)(wxInt32)low;
    return true;
}

long NDUAtoi(const std::string& value)
{
    long v;
    NDUParseDecimal(value, &v);
    return v;
}

bool NDUIsSafeValue(const std::string& bytes)
{
    return bytes.find_first_of(std::string("\t\r\n\0", 4)) == std::string::npos;
}
