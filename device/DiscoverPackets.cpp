/*
 * Builds a discovery request and a request addressed to one device by its MAC, and reads and
 * writes the discovery answer. That answer carries a binary part from offset 12 (MAC, status,
 * network fields) and then text items made of key and value. Parse takes the binary part first and
 * then applies the items to the NAS record one by one, so a field that no item names keeps what it
 * had. Build writes the binary part from a record and picks some of the text items by model.
 */
#include "device/NDUAnswerKeys.h"
#include "device/NDUFields.h"
#include "device/NDUPacket.h"
#include "device/NDUTextWriter.h"
#include "platform/Utf8Text.h"

int DiscoverPacket::Build(const HostNetConfig* host)
{
    ResetBuild();
    // This request names no device: in place of a MAC it carries the host's address and then its
    // mask.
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
    // The caller's buffer must hold six bytes. It is written only after the datagram has passed
    // BeginParse, so on NULL it keeps its old content.
    memcpy(mac, Data() + 12, 6);
    return mac;
}

// Binary part of the discovery answer: 45 bytes from offset 12.
#define DISCOVER_RESP_FIXED 45

int DiscoverRespPacket::Parse(const unsigned char* datagram, size_t received, NAS* nas)
{
    if (!BeginParse(datagram, received, DISCOVER_RESP_FIXED))
        return NDU_ERR_MALFORMED;
    // The 45 fixed bytes are the MAC at 12 to 17, the status at 18 and 38 bytes of network fields
    // from 19 to 56.
    nas->SetMAC(Data() + 12);
    nas->SetStatus(Data()[18]);
    ReadNetworkFields(nas, 19, NETWORK_FIELDS_WITH_AUTODNS);

    const std::vector<NDUItem> items = NDUSplitItems(GetText());
    for (const NDUItem& item : items) {
        const std::string& k = item.first;
        const std::string& v = item.second;
        // Keys that NDUApplyDeviceKey accepts are dealt with there and never reach the chain
        // below.
        if (NDUApplyDeviceKey(nas, k, v))
            continue;
        // A number that does not read within its range counts as an absent key.
        long long n;
        // Sizes are kept as the decimal text of kilobytes.
        auto sizeText = [&](void (NAS::*set)(const wxString&)) {
            // The number is parsed only to test it; what gets stored is the text, so n is not used
            // afterwards.
            if (NDUParseNumber(v, NDU_RANGE_KILOBYTES, &n))
                (nas->*set)(Utf8ToText(v));
        };
        if (k == "HDD_Exist")
            NDUApplyFlag(nas, &NAS::SetHDDExist, v);
        else if (k == "hdAmount") {
            // n can be relied on only after a successful parse, so it must not be read outside
            // this test.
            if (NDUParseNumber(v, NDU_RANGE_COUNT, &n))
                nas->SetHDAmount((long)n);
        } else if (k == "totalVolSize")
            sizeText(&NAS::SetTotalVolSize);
        else if (k == "totalUsedSize")
            sizeText(&NAS::SetTotalUsedSize);
        else if (k == "ftpPort") {
            // The range test has to come before the cast, which alone would turn 65557 into 21.
            if (NDUParseNumber(v, NDU_RANGE_PORT, &n))
                nas->SetFTPPort((unsigned short)n);
        } else if (k == "disk1Size")
            sizeText(&NAS::SetDisk1Size);
        else if (k == "disk2Size")
            sizeText(&NAS::SetDisk2Size);
        else if (k == "raidType")
            nas->SetRaidType(Utf8ToText(v));
        else if (k == "revision")
            NDUApplyRevision(nas, v);
        else if (k == "isWireless")
            nas->SetWireless(v == "Y" ? 1 : 0);
        else if (k == "TimeZone")
            nas->SetTimeZone(Utf8ToText(v));
        else if (k == "pkgInstalled")
            nas->SetPkgInstalled(NDUParseList(v));
        else if (k == "customer")
            nas->SetCustomer(Utf8ToText(v));
        else if (k == "bayNum") {
            if (NDUParseNumber(v, NDU_RANGE_COUNT, &n))
                nas->SetBayNum((long)n);
        }
        // "PACKET_VER", "IVOLUME" and unknown keys are ignored.
    }
    return NDU_OK;
}

int DiscoverRespPacket::Build(const NAS* nas)
{
    ResetBuild();
    PutBytes(nas->GetMAC(), 6);
    PutByte(nas->GetStatus());
    PutNetworkFields(nas, NETWORK_FIELDS_WITH_AUTODNS);

    NDUTextWriter w;
    NDUWriteIdentityItems(w, nas);
    const wxString model = nas->GetModelID();
    // The second-port block and the PPPoE block exclude each other; a dual-port model gets the
    // first even if it is also in the list below.
    if (NDUIsDualPortModel(model)) {
        w.Tab();
        // The device writes the second port's addresses big-endian here.
        w.Raw("IP_2", NDUBigEndianNumber(nas->GetIP2InAddr()));
        w.Tab();
        w.Raw("MAC_2", NDUSplitMAC(nas->GetMAC2()));
        w.Tab();
        w.Raw("DHCP_2", NDUFlagText(nas->GetDHCP2()));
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
        // The closing tab separates this block from DiskNum, which writes none before itself.
        w.Tab();
    } else if (model == wxS("RVM-480") || model == wxS("RVM-480 PLUS") || model == wxS("RVM170"))
        NDUWritePPPoEItems(w, nas);
    // A separate test, because RVM170 can get this item after its PPPoE items.
    if (model == wxS("RVM170")) {
        w.Raw("HDD_Exist", NDUFlagText(nas->GetHDDExist()));
        w.Tab();
    }
    w.Raw("DiskNum", std::to_string(nas->GetHDAmount()));
    w.Tab();
    w.Item("TotalSize", nas->GetTotalVolSize());
    w.Tab();
    w.Item("TotalAvailSize", nas->GetTotalUsedSize());
    w.Tab();
    w.Item("KEY", nas->GetKey());
    return FinishBuild(w, NULL);
}
