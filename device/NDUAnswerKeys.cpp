/*
 * Moves settings between the key:value items of a packet's text part and a NAS record, in both
 * directions. Each item is offered to one key table after another, and a table answers true when
 * it recognises the key, which ends the search. Numbers, flags, addresses and MACs first pass
 * through the parsers of NDUFields, and a value they reject leaves the record as it was. The write
 * functions append their groups to a caller's NDUTextWriter, and nothing is remembered here
 * between calls.
 */
#include "device/NDUAnswerKeys.h"
#include "device/NDUFields.h"
#include "device/NDUTextWriter.h"
#include "platform/Utf8Text.h"

bool NDUApplyIdentityKey(NAS* nas, const std::string& key, const std::string& value)
{
    if (key == "DEV_ID")
        nas->SetFirmwareVersion(value);
    else if (key == "MOD_ID")
        nas->SetModelID(value);
    else if (key == "URL")
        nas->SetURL(value);
    else if (key == "ERROR")
        nas->SetErrorText(value);
    else
        return false;
    return true;
}

// True means only that the key belongs to this group. DeviceNum:3 lies outside 1 to 2, so the
// field is left alone, yet the result is still true and no later table sees the item.
bool NDUApplySecondPortKey(NAS* nas, const std::string& key, const std::string& value)
{
    // A value that does not read is taken as an absent key: the field keeps what it held.
    wxUint32 a;
    unsigned char mac[6];
    long long n;
    if (key == "IP_2") {
        if (NDUParseAddressNumber(value, &a))
            nas->SetIP2InAddr(&a);
    } else if (key == "MAC_2") {
        if (NDUParseSplitMAC(value, mac))
            nas->SetMAC2(mac);
    } else if (key == "DHCP_2")
        NDUApplyFlag(nas, &NAS::SetDHCP2, value);
    else if (key == "Mask_2") {
        if (NDUParseAddressNumber(value, &a))
            nas->SetMask2InAddr(&a);
    } else if (key == "Gateway_2") {
        if (NDUParseAddressNumber(value, &a))
            nas->SetGateway2InAddr(&a);
    } else if (key == "DeviceNum") {
        if (NDUParseNumber(value, NDU_RANGE_LAN_PORTS, &n))
            nas->SetDeviceNum((int)n);
    } else if (key == "WebGUIPort") {
        // The parsed number serves only as the range check; the setter receives the text as it
        // arrived.
        if (NDUParseNumber(value, NDU_RANGE_PORT, &n))
            nas->SetWebGUIPort(value);
    } else if (key == "DualPortMode") {
        if (NDUParseNumber(value, NDU_RANGE_BYTE, &n))
            nas->SetDualPortMode((int)n);
    } else if (key == "NAS_ID") {
        if (NDUParseSplitMAC(value, mac))
            nas->SetNASID(mac);
    } else
        return false;
    return true;
}

// User ID and password are stored as received, even when empty, while the flag and the three
// addresses must parse before their setters run.
bool NDUApplyPPPoEKey(NAS* nas, const std::string& key, const std::string& value)
{
    wxUint32 a;
    if (key == "PPPoE_Enable")
        NDUApplyFlag(nas, &NAS::SetPPPoEEnable, value);
    else if (key == "PPPoE_IP") {
        if (NDUParseAddressNumber(value, &a))
            nas->SetPPPoEIPInAddr(&a);
    } else if (key == "PPPoE_MASK") {
        if (NDUParseAddressNumber(value, &a))
            nas->SetPPPoEMaskInAddr(&a);
    } else if (key == "PPPoE_DNS") {
        if (NDUParseAddressNumber(value, &a))
            nas->SetPPPoEDNSInAddr(&a);
    } else if (key == "PPPoE_UserID")
        nas->SetPPPoEUserID(value);
    else if (key == "PPPoE_PassWd")
        nas->SetPPPoEPassword(value);
    else
        return false;
    return true;
}

bool NDUApplyDeviceKey(NAS* nas, const std::string& key, const std::string& value)
{
    // The three tables have no key in common, so their order does not affect the result; the first
    // that takes the item ends the test.
    if (NDUApplyIdentityKey(nas, key, value) || NDUApplySecondPortKey(nas, key, value) ||
        NDUApplyPPPoEKey(nas, key, value))
        return true;
    if (key != "KEY")
        return false;
    nas->SetKey(value);
    return true;
}

// The member pointer lets one check serve several setters. With the text "2" the parse fails and
// the setter is not called at all.
void NDUApplyFlag(NAS* nas, void (NAS::*setter)(unsigned char), const std::string& value)
{
    unsigned char flag;
    if (NDUParseFlag(value, &flag))
        (nas->*setter)(flag);
}

void NDUApplyRevision(NAS* nas, const std::string& value)
{
    long long n;
    // As with WebGUIPort, the number is dropped after the check and the text itself is stored.
    if (NDUParseNumber(value, NDU_RANGE_REVISION, &n))
        nas->SetRevision(Utf8ToText(value));
}

void NDUApplyIdentityKeys(NAS* nas, const std::string& text)
{
    // Items are applied in text order, so a repeated key is set again by its later item. An item
    // without a colon, such as a bare URL, arrives with its own name as the value.
    for (const NDUItem& item : NDUSplitItems(text))
        NDUApplyIdentityKey(nas, item.first, item.second);
}

// The closing TAB lets another group follow directly; if none does, NDUSplitItems skips the empty
// piece behind it.
void NDUWriteIdentityItems(NDUTextWriter& w, const NAS* nas)
{
    w.Item("DEV_ID", nas->GetFirmwareVersion());
    w.Tab();
    w.Item("MOD_ID", nas->GetModelID());
    w.Tab();
    w.Item("URL", nas->GetURL());
    w.Tab();
    w.Item("ERROR", nas->GetErrorText());
    w.Tab();
}

void NDUWritePPPoEItems(NDUTextWriter& w, const NAS* nas)
{
    w.Raw("PPPoE_Enable", NDUFlagText(nas->GetPPPoEEnable()));
    w.Tab();
    w.Raw("PPPoE_IP", NDUAddressNumber(nas->GetPPPoEIPInAddr()));
    w.Tab();
    w.Raw("PPPoE_MASK", NDUAddressNumber(nas->GetPPPoEMaskInAddr()));
    w.Tab();
    w.Raw("PPPoE_DNS", NDUAddressNumber(nas->GetPPPoEDNSInAddr()));
    w.Tab();
    w.Item("PPPoE_UserID", nas->GetPPPoEUserID());
    w.Tab();
    w.Item("PPPoE_PassWd", nas->GetPPPoEPassword());
    w.Tab();
}

void NDUWriteEmptyVolumeItems(NDUTextWriter& w)
{
    w.Raw("VOL_FSTYPE", "");
    w.Tab();
    w.Raw("VOL_RAIDTYPE", "");
    w.Tab();
    w.Raw("VOL_DISK", "");
    w.Tab();
}

const char* NDUFlagText(unsigned char value)
{
    return value ? "1" : "0";
}

bool NDUIsDualPortModel(const wxString& model)
{
    return model == wxS("RVM-8601") || model == wxS("QD-HUB4");
}

std::string NDUBigEndianNumber(wxUint32 networkOrder)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&networkOrder);
    unsigned long v = ((unsigned long)b[0] << 24) | ((unsigned long)b[1] << 16) | ((unsigned long)b[2] << 8) | b[3];
    return std::to_string(v);
}

bool NDUParseBigEndianNumber(const std::string& value, wxUint32* networkOrder)
{
    long long v;
    if (!NDUParseNumber(value, NDU_RANGE_ADDRESS, &v))
        return false;
    // Reached only after the range check, so a failed parse leaves the caller's address untouched.
    // The first byte in memory takes the top eight bits, mirroring NDUBigEndianNumber.
    unsigned char* b = reinterpret_cast<unsigned char*>(networkOrder);
    b[0] = (unsigned char)((v >> 24) & 0xFF);
    b[1] = (unsigned char)((v >> 16) & 0xFF);
    b[2] = (unsigned char)((v >> 8) & 0xFF);
    b[3] = (unsigned char)(v & 0xFF);
    return true;
}
