// Text-part keys shared by several packets, and the common binary layouts.
#ifndef BRAMBLE_DEVICE_NDUANSWERKEYS_H
#define BRAMBLE_DEVICE_NDUANSWERKEYS_H

#include "device/NAS.h"

#include <string>

class NDUTextWriter;

// Each returns true when it knew the key and stored its value.
bool NDUApplyIdentityKey(NAS* nas, const std::string& key, const std::string& value);   // DEV_ID MOD_ID URL ERROR
bool NDUApplySecondPortKey(NAS* nas, const std::string& key,
                           const std::string& value);                                // IP_2 ... DualPortMode NAS_ID
bool NDUApplyPPPoEKey(NAS* nas, const std::string& key, const std::string& value);   // PPPoE_*
// The keys the discovery, full-settings and wizard answers share: the three tables above and KEY.
bool NDUApplyDeviceKey(NAS* nas, const std::string& key, const std::string& value);
// A flag text stored through the setter only when it reads as 0 or 1.
void NDUApplyFlag(NAS* nas, void (NAS::*setter)(unsigned char), const std::string& value);
// "revision", the firmware build number: kept only when it reads as a number.
void NDUApplyRevision(NAS* nas, const std::string& value);
// Applies the identity keys of a whole text part and ignores the rest.
void NDUApplyIdentityKeys(NAS* nas, const std::string& text);

// Writers of the same groups, every item followed by a TAB:
// DEV_ID, MOD_ID, URL, ERROR.
void NDUWriteIdentityItems(NDUTextWriter& w, const NAS* nas);
// PPPoE_Enable, PPPoE_IP, PPPoE_MASK, PPPoE_DNS (address numbers), PPPoE_UserID, PPPoE_PassWd.
void NDUWritePPPoEItems(NDUTextWriter& w, const NAS* nas);
// VOL_FSTYPE, VOL_RAIDTYPE, VOL_DISK, all empty: the requests that carry them leave
// the volumes as they are.
void NDUWriteEmptyVolumeItems(NDUTextWriter& w);

// "1" or "0".
const char* NDUFlagText(unsigned char value);

// Models with a second network port, which answer with its settings.
bool NDUIsDualPortModel(const wxString& model);

// a.b.c.d as the decimal of a*2^24 + b*2^16 + c*2^8 + d (the device's own form for
// the second port in a few places).
std::string NDUBigEndianNumber(wxUint32 networkOrder);
bool NDUParseBigEndianNumber(const std::string& value, wxUint32* networkOrder);

#define NDU_SETTINGS_ANSWER_SIZE 44   // MAC, status, DHCP, name, IP, mask, gateway, DNS1, DNS2

#endif
