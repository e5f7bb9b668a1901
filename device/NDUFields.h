// Field encodings of the device protocol's text part.
#ifndef BRAMBLE_DEVICE_NDUFIELDS_H
#define BRAMBLE_DEVICE_NDUFIELDS_H

#include <wx/arrstr.h>
#include <wx/defs.h>
#include <wx/string.h>

#include <string>
#include <utility>
#include <vector>

// One "key:value" item; an item without ":" is its own key and value.
typedef std::pair<std::string, std::string> NDUItem;

// Splits a text part into items at TABs; empty items (runs of TABs) are skipped.
std::vector<NDUItem> NDUSplitItems(const std::string& text);

// What a number in an answer may be. A value outside its range, or not written as
// plain decimal digits (KTBParseDecimal), is taken as if its key were absent: the
// record field keeps what it held.
struct NDURange
{
    long long min;
    long long max;
};
extern const NDURange NDU_RANGE_PORT;        // ftpPort, WebGUIPort: 1 to 65535
extern const NDURange NDU_RANGE_COUNT;       // hdAmount, bayNum: disks and bays, 0 to 255
extern const NDURange NDU_RANGE_LAN_PORTS;   // DeviceNum: a device has 1 or 2 LAN ports
extern const NDURange NDU_RANGE_BYTE;        // DualPortMode, a byte carried as received
extern const NDURange NDU_RANGE_FLAG;        // flag text: 0 or 1
extern const NDURange NDU_RANGE_ADDRESS;     // an IPv4 address as one 32-bit number
extern const NDURange NDU_RANGE_MAC_HALF;    // three bytes of a split MAC
extern const NDURange NDU_RANGE_RESULT;      // ERRCODE, ERR_CODE: 0 up; -1 means "awaited" to the program
extern const NDURange NDU_RANGE_KILOBYTES;   // totalVolSize, totalUsedSize, disk1Size, disk2Size
extern const NDURange NDU_RANGE_REVISION;    // the firmware build number
extern const NDURange NDU_RANGE_STEP;        // the step byte of a progress report, 1 to 7

// True, with the value, when the text is a number within the range.
bool NDUParseNumber(const std::string& value, const NDURange& range, long long* out);
bool NDUInRange(long long value, const NDURange& range);
// A flag text, "0" or "1".
bool NDUParseFlag(const std::string& value, unsigned char* flag);

// Address number: a.b.c.d as a + b*2^8 + c*2^16 + d*2^24, from/to a network-order value.
std::string NDUAddressNumber(wxUint32 networkOrder);
bool NDUParseAddressNumber(const std::string& value, wxUint32* networkOrder);

// Split MAC: "hi@lo", each half three bytes read big-endian (0 to 2^24-1).
std::string NDUSplitMAC(const unsigned char* mac);
bool NDUParseSplitMAC(const std::string& value, unsigned char* mac);

// List text: every item followed by ";"; text after the last ";" is dropped.
wxArrayString NDUParseList(const std::string& value);

// A value may not hold TAB, NUL, CR or LF (they would split or end the item).
bool NDUIsSafeValue(const std::string& bytes);

#endif
