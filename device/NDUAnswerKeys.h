// Text-part keys shared by several answers, and the common binary layouts.
#ifndef BRAMBLE_DEVICE_NDUANSWERKEYS_H
#define BRAMBLE_DEVICE_NDUANSWERKEYS_H

#include "device/NAS.h"

#include <string>

// Each returns true when it knew the key and stored its value.
bool NDUApplyIdentityKey(NAS* nas, const std::string& key, const std::string& value);   // DEV_ID MOD_ID URL ERROR
bool NDUApplySecondPortKey(NAS* nas, const std::string& key, const std::string& value); // IP_2 ... DualPortMode NAS_ID
bool NDUApplyPPPoEKey(NAS* nas, const std::string& key, const std::string& value);      // PPPoE_*
bool NDUParseFlag(const std::string& value);

// a.b.c.d as the decimal of a*2^24 + b*2^16 + c*2^8 + d (the device's own form for
// the second port in a few places).
std::string NDUBigEndianNumber(wxUint32 networkOrder);
wxUint32 NDUParseBigEndianNumber(const std::string& value);

#define NDU_SETTINGS_ANSWER_SIZE 44 // MAC, status, DHCP, name, IP, mask, gateway, DNS1, DNS2

#endif
