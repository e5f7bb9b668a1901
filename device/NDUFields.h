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

// Address number: a.b.c.d as a + b*2^8 + c*2^16 + d*2^24, from/to a network-order value.
std::string NDUAddressNumber(wxUint32 networkOrder);
wxUint32 NDUParseAddressNumber(const std::string& value);

// Split MAC: "hi@lo", each half three bytes read big-endian.
std::string NDUSplitMAC(const unsigned char* mac);
void NDUParseSplitMAC(const std::string& value, unsigned char* mac);

// List text: every item followed by ";"; text after the last ";" is dropped.
wxArrayString NDUParseList(const std::string& value);

// atoi rules; false when the value does not begin with a number.
bool NDUParseDecimal(const std::string& value, long* result);
long NDUAtoi(const std::string& value);

// A value may not hold TAB, NUL, CR or LF (they would split or end the item).
bool NDUIsSafeValue(const std::string& bytes);

#endif
