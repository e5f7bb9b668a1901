#include "device/NDUAnswerKeys.h"
#include "device/NDUFields.h"
#include "device/NDUPacket.h"
#include "device/NDUTextWriter.h"
#include "device/Utf8Text.h"

int DiscoverPacket::Build(const HostNetConfig* host)
{
    ResetBuild();
    PutAddress(host->GetIPInAddr());
    PutAddress(host->GetMaskInAddr());
    return FinishBuild(std::string(), host->GetMAC());
}

int GetConfigPacket::Build(const unsigned char* hostMAC, const NAS* nas)
{
    ResetBuild();
    PutBytes(nas->GetMAC(), 6);
    return FinishBuild(std::string(), hostMAC);
}

unsigned char* GetConfigPacket::Parse(const unsigned char* datagram, size_t received, unsigned char* mac)
{
    if (!BeginParse(datagram, received, 6))
        return NULL;
    memcpy(mac, Data() + 12, 6);
    return mac;
}

// Binary part of the discovery answer: 45 bytes from offset 12.
#define DISCOVER_RESP_FIXED 45

int DiscoverRespPacket::Parse(const unsigned char* datagram, size_t received, NAS* nas)
{
    if (!BeginParse(datagram, received, DISCOVER_RESP_FIXED))
        return NDU_ERR_MALFORMED;
    const unsigned char* p = Data();
    nas->SetMAC(p + 12);
    nas->SetStatus(p[18]);
    nas->SetDHCP(p[19] != 0 ? 1 : 0);
    nas->SetHostName(GetNameAt(20));
    wxUint32 a;
    a = GetAddressAt(36);
    nas->SetIPInAddr(&a);
    a = GetAddressAt(40);
    nas->SetMaskInAddr(&a);
    a = GetAddressAt(44);
    nas->SetGatewayInAddr(&a);
    nas->SetAutoDNS(p[48] != 0 ? 1 : 0);
    a = GetAddressAt(49);
    nas->SetDNS1InAddr(&a);
    a = GetAddressAt(53);
    nas->SetDNS2InAddr(&a);

    const std::vector<NDUItem> items = NDUSplitItems(GetText());
    for (const NDUItem& item : items)
    {
        const std::string& k = item.first;
        const std::string& v = item.second;
        if (NDUApplyIdentityKey(nas, k, v) || NDUApplySecondPortKey(nas, k, v) || NDUApplyPPPoEKey(nas, k, v))
            continue;
        if (k == "KEY")
            nas->SetKey(v);
        else if (k == "HDD_Exist")
            nas->SetHDDExist(NDUParseFlag(v) ? 1 : 0);
        else if (k == "hdAmount")
            nas->SetHDAmount(NDUAtoi(v));
        else if (k == "totalVolSize")
            nas->SetTotalVolSize(Utf8ToText(v));
        else if (k == "totalUsedSize")
            nas->SetTotalUsedSize(Utf8ToText(v));
        else if (k == "ftpPort")
            nas->SetFTPPort((unsigned short)(NDUAtoi(v) & 0xFFFF));
        else if (k == "disk1Size")
            nas->SetDisk1Size(Utf8ToText(v));
        else if (k == "disk2Size")
            nas->SetDisk2Size(Utf8ToText(v));
        else if (k == "raidType")
            nas->SetRaidType(Utf8ToText(v));
        else if (k == "revision")
            nas->SetRevision(Utf8ToText(v));
        else if (k == "isWireless")
            nas->SetWireless(v == "Y" ? 1 : 0);
        else if (k == "TimeZone")
            nas->SetTimeZone(Utf8ToText(v));
        else if (k == "pkgInstalled")
            nas->SetPkgInstalled(NDUParseList(v));
        else if (k == "customer")
            nas->SetCustomer(Utf8ToText(v));
        else if (k == "bayNum")
            nas->SetBayNum(NDUAtoi(v));
        // "PACKET_VER", "IVOLUME" and unknown keys are ignored.
    }
    return NDU_OK;
}

static bool IsDualPortModel(const wxString& model)
{
    return model == wxS("RVM-8601") || model == wxS("QD-HUB4");
}

int DiscoverRespPacket::Build(const NAS* nas)
{
    ResetBuild();
    PutBytes(nas->GetMAC(), 6);
    PutByte(nas->GetStatus());
    PutByte(nas->GetDHCP() ? 1 : 0);
    PutName(nas->GetHostName());
    PutAddress(nas->GetIPInAddr());
    PutAddress(nas->GetMaskInAddr());
    PutAddress(nas->GetGatewayInAddr());
    PutByte(nas->GetAutoDNS() ? 1 : 0);
    PutAddress(nas->GetDNS1InAddr());
    PutAddress(nas->GetDNS2InAddr());

    NDUTextWriter w;
    w.Item("DEV_ID", nas->GetFirmwareVersion());
    w.Tab();
    w.Item("MOD_ID", nas->GetModelID());
    w.Tab();
    w.Item("URL", nas->GetURL());
    w.Tab();
    w.Item("ERROR", nas->GetErrorText());
    w.Tab();
    const wxString model = nas->GetModelID();
    if (IsDualPortModel(model))
    {
        w.Tab();
        // The device writes the second port's addresses big-endian here.
        w.Raw("IP_2", NDUBigEndianNumber(nas->GetIP2InAddr()));
        w.Tab();
        w.Raw("MAC_2", NDUSplitMAC(nas->GetMAC2()));
        w.Tab();
        w.Raw("DHCP_2", nas->GetDHCP2() ? "1" : "0");
        w.Tab();
        w.Raw("Mask_2", NDUBigEndianNumber(nas->GetMask2InAddr()));
        w.Tab();
        w.Raw("Gateway_2", NDUBigEndianNumber(nas->GetGateway2InAddr()));
        w.Tab();
        w.Raw("DeviceNum", std::to_string(nas->GetDeviceNum()));
        w.Tab();
        w.Item("WebGUIPort", nas->GetWebGUIPort());
        w.Tab();
        w.Raw("DualPortMode", std::to_string(nas->GetDualPortMode()));
        w.Tab();
        w.Raw("NAS_ID", NDUSplitMAC(nas->GetNASID()));
        w.Tab();
    }
    else if (model == wxS("RVM-480") || model == wxS("RVM-480 PLUS") || model == wxS("RVM170"))
    {
        w.Raw("PPPoE_Enable", nas->GetPPPoEEnable() ? "1" : "0");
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
    if (model == wxS("RVM170"))
    {
        w.Raw("HDD_Exist", nas->GetHDDExist() ? "1" : "0");
        w.Tab();
    }
    w.Raw("DiskNum", std::to_string(nas->GetHDAmount()));
    w.Tab();
    w.Item("TotalSize", nas->GetTotalVolSize());
    w.Tab();
    w.Item("TotalAvailSize", nas->GetTotalUsedSize());
    w.Tab();
    w.Item("KEY", nas->GetKey());
    if (!w.Ok())
        return RefuseBuild(NDU_ERR_BAD_VALUE, w.FailedKey());
    return FinishBuild(w.Text(), NULL);
}
