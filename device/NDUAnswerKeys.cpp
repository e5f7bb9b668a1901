#include "device/NDUAnswerKeys.h"
#include "device/NDUFields.h"
#include "device/NDUTextWriter.h"
#include "platform/Utf8Text.h"

#include <cstdlib>

bool NDUParseFlag(const std::string& value)
{
    return NDUAtoi(value) != 0;
}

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

bool NDUApplySecondPortKey(NAS* nas, const std::string& key, const std::string& value)
{
    if (key == "IP_2")
    {
        wxUint32 a = NDUParseAddressNumber(value);
        nas->SetIP2InAddr(&a);
    }
    else if (key == "MAC_2")
    {
        unsigned char mac[6];
        NDUParseSplitMAC(value, mac);
        nas->SetMAC2(mac);
    }
    else if (key == "DHCP_2")
        nas->SetDHCP2(NDUParseFlag(value) ? 1 : 0);
    else if (key == "Mask_2")
    {
        wxUint32 a = NDUParseAddressNumber(value);
        nas->SetMask2InAddr(&a);
    }
    else if (key == "Gateway_2")
    {
        wxUint32 a = NDUParseAddressNumber(value);
        nas->SetGateway2InAddr(&a);
    }
    else if (key == "DeviceNum")
        nas->SetDeviceNum((int)(NDUAtoi(value) & 0xFF));
    else if (key == "WebGUIPort")
        nas->SetWebGUIPort(value);
    else if (key == "DualPortMode")
        nas->SetDualPortMode((int)(NDUAtoi(value) & 0xFF));
    else if (key == "NAS_ID")
    {
        unsigned char mac[6];
        NDUParseSplitMAC(value, mac);
        nas->SetNASID(mac);
    }
    else
        return false;
    return true;
}

bool NDUApplyPPPoEKey(NAS* nas, const std::string& key, const std::string& value)
{
    if (key == "PPPoE_Enable")
        nas->SetPPPoEEnable(NDUParseFlag(value) ? 1 : 0);
    else if (key == "PPPoE_IP")
    {
        wxUint32 a = NDUParseAddressNumber(value);
        nas->SetPPPoEIPInAddr(&a);
    }
    else if (key == "PPPoE_MASK")
    {
        wxUint32 a = NDUParseAddressNumber(value);
        nas->SetPPPoEMaskInAddr(&a);
    }
    else if (key == "PPPoE_DNS")
    {
        wxUint32 a = NDUParseAddressNumber(value);
        nas->SetPPPoEDNSInAddr(&a);
    }
    else if (key == "PPPoE_UserID")
        nas->SetPPPoEUserID(value);
    else if (key == "PPPoE_PassWd")
        nas->SetPPPoEPassword(value);
    else
        return false;
    return true;
}

bool NDUApplyDeviceKey(NAS* nas, const std::string& key, const std::string& value)
{
    if (NDUApplyIdentityKey(nas, key, value) || NDUApplySecondPortKey(nas, key, value) ||
        NDUApplyPPPoEKey(nas, key, value))
        return true;
    if (key != "KEY")
        return false;
    nas->SetKey(value);
    return true;
}

void NDUApplyIdentityKeys(NAS* nas, const std::string& text)
{
    for (const NDUItem& item : NDUSplitItems(text))
        NDUApplyIdentityKey(nas, item.first, item.second);
}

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

wxUint32 NDUParseBigEndianNumber(const std::string& value)
{
    unsigned long v = strtoul(value.c_str(), NULL, 10);
    wxUint32 out;
    unsigned char* b = reinterpret_cast<unsigned char*>(&out);
    b[0] = (unsigned char)((v >> 24) & 0xFF);
    b[1] = (unsigned char)((v >> 16) & 0xFF);
    b[2] = (unsigned char)((v >> 8) & 0xFF);
    b[3] = (unsigned char)(v & 0xFF);
    return out;
}
