/*
 * Turns device records into network and full settings requests and answers, and back again. Each
 * builder resets the buffer, lays down the fixed-width binary part, then collects text items in a
 * writer; a value the writer refuses surfaces only when FinishBuild gets it, while a failed
 * encryption leaves earlier through RefuseBuild. Each parser has the datagram checked first, then
 * reads the binary fields, and applies the text items last.
 */
#include "device/DeviceKey.h"
#include "device/NDUAnswerKeys.h"
#include "device/NDUFields.h"
#include "device/NDUPacket.h"
#include "device/NDUTextWriter.h"
#include "platform/Utf8Text.h"

// ---- Network settings (0x05 / 0x06) ----

int ConfigNetworkPacket::Build(const HostNetConfig* host, const NAS* nas)
{
    ResetBuild();
    PutNetworkRequest(nas);

    NDUTextWriter w;
    // The password is encrypted before any item is written, so a missing or unusable key abandons
    // the packet at once. With PPPoE off, all three items are left out and no device key is
    // needed.
    if (nas->GetPPPoEEnable()) {
        std::string cipher;
        int rc = EncryptWithDeviceKey(nas->GetKey(), nas->GetPPPoEPassword(), cipher);
        if (rc != NDU_OK)
            return RefuseBuild(rc, wxS("PPPoE_PW"));
        w.Raw("PPPoE_Enable", "1");
        w.Tab();
        w.Item("PPPoE_ID", nas->GetPPPoEUserID());
        w.Tab();
        w.Raw("PPPoE_PW", cipher);
        w.Tab();
    }
    // The helper has to end with its own TAB, because DDNS follows without one.
    NDUWriteIdentityItems(w, nas);
    w.Raw("DDNS", NDUFlagText(nas->GetAutoDNS()));
    return FinishBuild(w, host->GetMAC());
}

int ConfigNetworkPacket::Parse(const unsigned char* datagram, size_t received, NAS* nas)
{
    // 44 bytes are the MAC (6) plus the network fields with the AutoDNS flag (38), so a datagram
    // must reach 12 + 44 = 56 bytes before the record is touched.
    if (!BeginParse(datagram, received, 44))
        return NDU_ERR_MALFORMED;
    ReadNetworkRequest(nas);
    NDUApplyIdentityKeys(nas, GetText());
    return NDU_OK;
}

int ConfigNetworkRespPacket::Parse(const unsigned char* datagram, size_t received, NAS* nas)
{
    if (!BeginSettingsAnswer(datagram, received, nas))
        return NDU_ERR_MALFORMED;
    for (const NDUItem& item : NDUSplitItems(GetText())) {
        const std::string& k = item.first;
        const std::string& v = item.second;
        if (NDUApplyIdentityKey(nas, k, v))
            continue;
        if (k == "revision")
            NDUApplyRevision(nas, v);
        else if (k == "InitHDD")
            NDUApplyFlag(nas, &NAS::SetInitHDD, v);
        else if (k == "DDNS")
            NDUApplyFlag(nas, &NAS::SetAutoDNS, v);
    }
    return NDU_OK;
}

int ConfigNetworkRespPacket::Build(const NAS* nas)
{
    ResetBuild();
    PutSettingsAnswer(nas);
    NDUTextWriter w;
    NDUWriteIdentityItems(w, nas);
    w.Raw("InitHDD", NDUFlagText(nas->GetInitHDD()));
    w.Tab();
    // The binary part of an answer has no AutoDNS flag, unlike that of the requests, so this item
    // is what carries the setting.
    w.Raw("DDNS", NDUFlagText(nas->GetAutoDNS()));
    return FinishBuild(w, NULL);
}

// ---- Full settings (0x03 / 0x04) ----

int ConfigurationPacket::Build(const HostNetConfig* host, const NAS* current, const NAS* next)
{
    ResetBuild();
    // Positions in the datagram: MAC at 12, the device's present address at 18, the new network
    // fields from 22 to 59. Parse reads them at the same offsets, so both must change together.
    PutBytes(next->GetMAC(), 6);
    PutAddress(current->GetIPInAddr());
    PutNetworkFields(next, NETWORK_FIELDS_WITH_AUTODNS);

    // Both passwords go out under the key the device reported, never the edited copy's.
    DeviceKey key;
    // Loaded once and used for both passwords. A bad key is reported under PASS, since that
    // password is sent for every model while PPPoE_PW is not.
    int rc = key.Load(current->GetKey());
    if (rc != NDU_OK)
        return RefuseBuild(rc, wxS("PASS"));
    std::string pass;
    rc = key.Encrypt(next->GetAdminPassword(), pass);
    if (rc != NDU_OK)
        return RefuseBuild(rc, wxS("PASS"));

    NDUTextWriter w;
    w.Raw("IP_2", NDUAddressNumber(next->GetIP2InAddr()));
    w.Tab();
    w.Raw("MAC_2", NDUSplitMAC(next->GetMAC2()));
    w.Tab();
    w.Raw("DHCP_2", NDUFlagText(next->GetDHCP2()));
    w.Tab();
    w.Raw("Mask_2", NDUAddressNumber(next->GetMask2InAddr()));
    w.Tab();
    w.Raw("Gateway_2", NDUAddressNumber(next->GetGateway2InAddr()));
    w.Tab();
    w.Raw("DeviceNum", std::to_string(next->GetDeviceNum()));
    w.Tab();
    w.Item("WebGUIPort", next->GetWebGUIPort());
    w.Tab();
    w.Raw("DualPortMode", std::to_string(next->GetDualPortMode()));
    w.Tab();
    // Two-port models get no PPPoE items, so their PPPoE password is not encrypted either. For the
    // others it is encrypted and sent even when PPPoE_Enable says off, unlike in
    // ConfigNetworkPacket::Build.
    if (!NDUIsDualPortModel(next->GetModelID())) {
        std::string pppoe;
        rc = key.Encrypt(next->GetPPPoEPassword(), pppoe);
        if (rc != NDU_OK)
            return RefuseBuild(rc, wxS("PPPoE_PW"));
        w.Raw("PPPoE_Enable", NDUFlagText(next->GetPPPoEEnable()));
        w.Tab();
        w.Item("PPPoE_ID", next->GetPPPoEUserID());
        w.Tab();
        w.Raw("PPPoE_PW", pppoe);
        w.Tab();
    }
    // The item before already ended with a TAB, so this one leaves an empty item ahead of TZCITY.
    w.Tab();
    w.Item("TZCITY", next->GetTimeZone());
    w.Tab();
    w.Item("TZDATA", next->GetTZData());
    w.Tab();
    w.Item("TZVALUE", next->GetTZValue());
    w.Tab();
    w.Item("CURDATE", next->GetCurDate());
    w.Tab();
    w.Item("CURTIME", next->GetCurTime());
    w.Tab();
    NDUWriteEmptyVolumeItems(w);
    w.Raw("PASS", pass);
    return FinishBuild(w, host->GetMAC());
}

int ConfigurationPacket::Parse(const unsigned char* datagram, size_t received, NAS* current, NAS* next)
{
    if (!BeginParse(datagram, received, 48))
        return NDU_ERR_MALFORMED;
    current->SetMAC(Data() + 12);
    next->SetMAC(Data() + 12);
    // Holds the device's present address here; the IP_2, Mask_2 and Gateway_2 branches reuse it as
    // scratch and call their setter only when the number parses, so an unreadable value leaves
    // that field alone.
    wxUint32 a = GetAddressAt(18);
    current->SetIPInAddr(&a);
    ReadNetworkFields(next, 22, NETWORK_FIELDS_WITH_AUTODNS);

    for (const NDUItem& item : NDUSplitItems(GetText())) {
        const std::string& k = item.first;
        const std::string& v = item.second;
        if (k == "PASS")
            next->SetAdminPassword(v);
        else if (k == "IP_2") {
            if (NDUParseBigEndianNumber(v, &a))
                next->SetIP2InAddr(&a);
        } else if (k == "Mask_2") {
            if (NDUParseBigEndianNumber(v, &a))
                next->SetMask2InAddr(&a);
        } else if (k == "Gateway_2") {
            if (NDUParseBigEndianNumber(v, &a))
                next->SetGateway2InAddr(&a);
        } else if (k == "MAC_2" || k == "DHCP_2" || k == "DeviceNum" || k == "WebGUIPort" || k == "DualPortMode")
            NDUApplySecondPortKey(next, k, v);
        else if (k == "PPPoE_Enable")
            NDUApplyPPPoEKey(next, k, v);
        else if (k == "PPPoE_ID")
            next->SetPPPoEUserID(v);
        else if (k == "PPPoE_PW")
            next->SetPPPoEPassword(v);
    }
    return NDU_OK;
}

int ConfigurationRespPacket::Parse(const unsigned char* datagram, size_t received, NAS* nas)
{
    if (!BeginSettingsAnswer(datagram, received, nas))
        return NDU_ERR_MALFORMED;
    for (const NDUItem& item : NDUSplitItems(GetText())) {
        const std::string& k = item.first;
        const std::string& v = item.second;
        if (NDUApplyDeviceKey(nas, k, v))
            continue;
        // For isWireless only an exact "Y" stores 1; any other value, "y" or empty included,
        // stores 0.
        if (k == "DDNS")
            NDUApplyFlag(nas, &NAS::SetAutoDNS, v);
        else if (k == "isWireless")
            nas->SetWireless(v == "Y" ? 1 : 0);
        else if (k == "revision")
            NDUApplyRevision(nas, v);
        else if (k == "TimeZone")
            nas->SetTimeZone(Utf8ToText(v));
    }
    return NDU_OK;
}

int ConfigurationRespPacket::Build(const NAS* nas)
{
    ResetBuild();
    PutSettingsAnswer(nas);
    // Decides both the source of the IP_2, Mask_2 and Gateway_2 items and whether PPPoE items are
    // sent. The three must switch together, or one answer would mix two ports.
    const bool dual = NDUIsDualPortModel(nas->GetModelID());
    NDUTextWriter w;
    NDUWriteIdentityItems(w, nas);
    w.Item("KEY", nas->GetKey());
    w.Tab();
    // Two-port models send the second port big-endian; the others their port 1.
    w.Raw("IP_2", dual ? NDUBigEndianNumber(nas->GetIP2InAddr()) : NDUAddressNumber(nas->GetIPInAddr()));
    w.Tab();
    w.Raw("MAC_2", NDUSplitMAC(nas->GetMAC2()));
    w.Tab();
    w.Raw("DHCP_2", NDUFlagText(nas->GetDHCP2()));
    w.Tab();
    w.Raw("Mask_2", dual ? NDUBigEndianNumber(nas->GetMask2InAddr()) : NDUAddressNumber(nas->GetMaskInAddr()));
    w.Tab();
    w.Raw("Gateway_2", dual ? NDUBigEndianNumber(nas->GetGateway2InAddr()) : NDUAddressNumber(nas->GetGatewayInAddr()));
    w.Tab();
    w.Raw("DeviceNum", std::to_string(nas->GetDeviceNum()));
    w.Tab();
    w.Item("WebGUIPort", nas->GetWebGUIPort());
    w.Tab();
    w.Raw("NAS_ID", NDUSplitMAC(nas->GetNASID()));
    w.Tab();
    w.Raw("DualPortMode", std::to_string(nas->GetDualPortMode()));
    w.Tab();
    if (!dual)
        NDUWritePPPoEItems(w, nas);
    w.Raw("DDNS", NDUFlagText(nas->GetAutoDNS()));
    return FinishBuild(w, NULL);
}
