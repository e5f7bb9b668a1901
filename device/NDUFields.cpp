/*
 * Converts between the text forms used in packets and C++ values: decimal numbers with limits,
 * flags, addresses, split MACs, TAB-separated items and semicolon lists. The number, flag, address
 * and MAC parsers all go through NDUParseNumber, which applies one of the ranges below, and they
 * write to the caller's output only after every check has passed. Callers can therefore treat
 * false as "keep the old value".
 */
#include "device/NDUFields.h"
#include "core/KTBHelpers.h"
#include "platform/Utf8Text.h"

// A const at namespace scope is private to its source file by default; the extern declarations in
// the included header are what make these visible to other files. Both limits are inclusive.
const NDURange NDU_RANGE_PORT = {1, 65535};
const NDURange NDU_RANGE_COUNT = {0, 255};
const NDURange NDU_RANGE_LAN_PORTS = {1, 2};
const NDURange NDU_RANGE_BYTE = {0, 255};
const NDURange NDU_RANGE_FLAG = {0, 1};
const NDURange NDU_RANGE_ADDRESS = {0, 0xFFFFFFFFLL};
// The largest value is 16777215, the most that ThreeBytes can hold without dropping high bits.
const NDURange NDU_RANGE_MAC_HALF = {0, 0xFFFFFF};
const NDURange NDU_RANGE_RESULT = {0, 2147483647LL};
const NDURange NDU_RANGE_KILOBYTES = {0, 9223372036854775807LL};
const NDURange NDU_RANGE_REVISION = {0, 2147483647LL};
const NDURange NDU_RANGE_STEP = {1, 7};

bool NDUParseNumber(const std::string& value, const NDURange& range, long long* out)
{
    return KTBParseDecimal(value, range.min, range.max, out);
}

bool NDUInRange(long long value, const NDURange& range)
{
    return value >= range.min && value <= range.max;
}

bool NDUParseFlag(const std::string& value, unsigned char* flag)
{
    long long v;
    if (!NDUParseNumber(value, NDU_RANGE_FLAG, &v))
        return false;
    *flag = (unsigned char)v;
    return true;
}

std::vector<NDUItem> NDUSplitItems(const std::string& text)
{
    std::vector<NDUItem> items;
    size_t pos = 0;
    // For "A:1", two TABs and "B", the pieces end at 3, 4 and 6: the middle one is empty and
    // skipped, and the last ends at the text's end. pos then becomes 7, which stops the loop.
    while (pos <= text.size()) {
        size_t tab = text.find('\t', pos);
        if (tab == std::string::npos)
            tab = text.size();
        if (tab > pos) {
            std::string item = text.substr(pos, tab - pos);
            // Only the first colon splits, so a value such as a URL may hold more of them.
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
    unsigned long v =
        (unsigned long)b[0] | ((unsigned long)b[1] << 8) | ((unsigned long)b[2] << 16) | ((unsigned long)b[3] << 24);
    return std::to_string(v);
}

bool NDUParseAddressNumber(const std::string& value, wxUint32* networkOrder)
{
    long long v;
    if (!NDUParseNumber(value, NDU_RANGE_ADDRESS, &v))
        return false;
    unsigned char* b = reinterpret_cast<unsigned char*>(networkOrder);
    b[0] = (unsigned char)(v & 0xFF);
    b[1] = (unsigned char)((v >> 8) & 0xFF);
    b[2] = (unsigned char)((v >> 16) & 0xFF);
    b[3] = (unsigned char)((v >> 24) & 0xFF);
    return true;
}

std::string NDUSplitMAC(const unsigned char* mac)
{
    // 00:11:22:33:44:55 gives 0x001122 and 0x334455, written as "4386@3359829".
    unsigned long hi = ((unsigned long)mac[0] << 16) | ((unsigned long)mac[1] << 8) | mac[2];
    unsigned long lo = ((unsigned long)mac[3] << 16) | ((unsigned long)mac[4] << 8) | mac[5];
    return std::to_string(hi) + "@" + std::to_string(lo);
}

static void ThreeBytes(long long v, unsigned char* out)
{
    out[0] = (unsigned char)((v >> 16) & 0xFF);
    out[1] = (unsigned char)((v >> 8) & 0xFF);
    out[2] = (unsigned char)(v & 0xFF);
}

bool NDUParseSplitMAC(const std::string& value, unsigned char* mac)
{
    const size_t at = value.find('@');
    if (at == std::string::npos)
        return false;
    long long hi, lo;
    // Both halves are parsed before either is stored, so a bad second half cannot leave a
    // half-changed MAC.
    if (!NDUParseNumber(value.substr(0, at), NDU_RANGE_MAC_HALF, &hi) ||
        !NDUParseNumber(value.substr(at + 1), NDU_RANGE_MAC_HALF, &lo))
        return false;
    ThreeBytes(hi, mac);
    ThreeBytes(lo, mac + 3);
    return true;
}

wxArrayString NDUParseList(const std::string& value)
{
    wxArrayString list;
    size_t pos = 0;
    for (;;) {
        // "a;b;c" yields a and b. Unlike NDUSplitItems, this keeps empty entries, so ";;" yields
        // two.
        size_t semi = value.find(';', pos);
        if (semi == std::string::npos)
            break;
        list.Add(Utf8ToText(value.data() + pos, semi - pos));
        pos = semi + 1;
    }
    return list;
}

bool NDUIsSafeValue(const std::string& bytes)
{
    // The explicit length 4 is needed because the set contains a NUL, at which a plain C string
    // would end.
    return bytes.find_first_of(std::string("\t\r\n\0", 4)) == std::string::npos;
}
