/*
 * Keeps the record of one device: its default state, the rule for copying it, and conversions
 * between the stored text and the forms used in packets or on screen. Both copy operations go
 * through CopyFrom, which leaves some fields out. The byte-string setters decode UTF-8 before they
 * store, and the address helpers translate between dotted text and network-order numbers. The
 * shorter GetInfoText puts the status word into the description that the longer one assembles.
 */
#include "device/NAS.h"
#include "device/Base64.h"
#include "platform/Utf8Text.h"

#include "core/MACText.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <vector>

// A fresh record counts as online with one port, and its sizes are "0" rather than empty text.
// Strings not listed here start empty.
NAS::NAS()
    : Socket(NULL),
      Status(1),
      DHCP(0),
      DHCP2(0),
      AutoDNS(0),
      BayNum(0),
      LastSeen(0),
      ConfigSentTime(0),
      DeviceNum(1),
      WebGUIPort(wxS("80")),
      DualPortMode(0),
      PPPoEEnable(0),
      InitHDD(0),
      HDDExist(0),
      Wireless(0),
      Admin(0),
      RaidType(wxS("N/A")),
      ErrCode(0),
      HDAmount(0),
      TotalVolSize(wxS("0")),
      TotalUsedSize(wxS("0")),
      Disk1Size(wxS("0")),
      Disk2Size(wxS("0")),
      FTPPort(21)
{
    memset(MAC, 0, sizeof(MAC));
    memset(MAC2, 0, sizeof(MAC2));
    memset(NASID, 0, sizeof(NASID));
}

// Runs the default constructor first, so that the fields CopyFrom skips have defined values: from
// a one-port source MAC2 is six zero bytes and IP2 is empty.
NAS::NAS(const NAS& other) : NAS()
{
    CopyFrom(other);
}

NAS& NAS::operator=(const NAS& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

// Socket is left alone: copies share the pointer, so no single record may delete it.
NAS::~NAS() {}

void NAS::CopyFrom(const NAS& o)
{
    // IfMetric1, IfMetric2 and Customer stay as they are; the second port's address
    // and MAC travel only with a two-port source.
    Socket = o.Socket;
    HostName = o.HostName;
    memcpy(MAC, o.MAC, 6);
    // The test looks at the source. Assigning a one-port record to a two-port one leaves the old
    // IP2 and MAC2 in place, while DeviceNum becomes 1 further down.
    if (o.DeviceNum == 2) {
        memcpy(MAC2, o.MAC2, 6);
        IP2 = o.IP2;
    }
    IP = o.IP;
    // Assigned directly and not through SetAccessIP, which would rebuild URL; the source's own URL
    // is copied below.
    AccessIP = o.AccessIP;
    Mask = o.Mask;
    Mask2 = o.Mask2;
    Gateway = o.Gateway;
    Gateway2 = o.Gateway2;
    DNS1 = o.DNS1;
    DNS2 = o.DNS2;
    Status = o.Status;
    DHCP = o.DHCP;
    DHCP2 = o.DHCP2;
    AutoDNS = o.AutoDNS;
    FirmwareVersion = o.FirmwareVersion;
    ModelID = o.ModelID;
    BayNum = o.BayNum;
    URL = o.URL;
    LastSeen = o.LastSeen;
    ConfigSentTime = o.ConfigSentTime;
    Key = o.Key;
    AdminPassword = o.AdminPassword;
    ErrorText = o.ErrorText;
    DeviceNum = o.DeviceNum;
    WebGUIPort = o.WebGUIPort;
    DualPortMode = o.DualPortMode;
    memcpy(NASID, o.NASID, 6);
    PPPoEEnable = o.PPPoEEnable;
    PPPoEIP = o.PPPoEIP;
    PPPoEUserID = o.PPPoEUserID;
    PPPoEPassword = o.PPPoEPassword;
    PPPoEDNS = o.PPPoEDNS;
    PPPoEMask = o.PPPoEMask;
    InitHDD = o.InitHDD;
    HDDExist = o.HDDExist;
    Wireless = o.Wireless;
    NewAdminPassword = o.NewAdminPassword;
    Admin = o.Admin;
    TimeZone = o.TimeZone;
    TZData = o.TZData;
    TZValue = o.TZValue;
    CurDate = o.CurDate;
    CurTime = o.CurTime;
    DevNode = o.DevNode;
    Disk = o.Disk;
    Interface = o.Interface;
    FSType = o.FSType;
    RaidType = o.RaidType;
    AddedUsers = o.AddedUsers;
    ShareList = o.ShareList;
    ErrCode = o.ErrCode;
    HDAmount = o.HDAmount;
    TotalVolSize = o.TotalVolSize;
    TotalUsedSize = o.TotalUsedSize;
    Disk1Size = o.Disk1Size;
    Disk2Size = o.Disk2Size;
    FTPPort = o.FTPPort;
    AuthToken = o.AuthToken;
    Revision = o.Revision;
    PkgInstalled = o.PkgInstalled;
}

void NAS::SetAccessIP(const wxString& address)
{
    AccessIP = address;
    URL = wxS("http://") + address;
}

void NAS::CopyNetworkFrom(const NAS& other)
{
    IP = other.IP;
    Mask = other.Mask;
    Gateway = other.Gateway;
    DHCP = other.DHCP;
}

void NAS::SetFirmwareVersion(const std::string& bytes)
{
    FirmwareVersion = Utf8ToText(bytes);
}
void NAS::SetModelID(const std::string& bytes)
{
    ModelID = Utf8ToText(bytes);
}
void NAS::SetURL(const std::string& bytes)
{
    URL = Utf8ToText(bytes);
}
void NAS::SetAdminPassword(const std::string& bytes)
{
    AdminPassword = Utf8ToText(bytes);
}
void NAS::SetErrorText(const std::string& bytes)
{
    ErrorText = Utf8ToText(bytes);
}
void NAS::SetWebGUIPort(const std::string& bytes)
{
    WebGUIPort = Utf8ToText(bytes);
}
void NAS::SetPPPoEUserID(const std::string& bytes)
{
    PPPoEUserID = Utf8ToText(bytes);
}
void NAS::SetPPPoEPassword(const std::string& bytes)
{
    PPPoEPassword = Utf8ToText(bytes);
}

void NAS::SetKey(const wxString& key)
{
    Key = key;
    // Diagnostics only, and only its size: the key itself is not written anywhere.
    std::vector<unsigned char> scratch(Key.length() + 1);
    unsigned char* buf = scratch.data();
    const long n = Base64Decode(&buf, Key);
    wxLogVerbose("Device key received: %lu characters, %ld bytes.", (unsigned long)Key.length(), n);
}

void NAS::SetKey(const std::string& bytes)
{
    SetKey(Utf8ToText(bytes));
}

void NAS::SetShareList(const wxArrayString& list)
{
    // An answer with an empty list keeps the entries already known, so this setter cannot clear
    // them.
    if (!list.IsEmpty())
        ShareList = list;
}

void NAS::SetPkgInstalled(const wxArrayString& list)
{
    if (!list.IsEmpty())
        PkgInstalled = list;
}

wxUint32 NAS::TextToInAddr(const wxString& text)
{
    const std::string narrow = TextToUtf8(text);
    return (wxUint32)inet_addr(narrow.c_str());
}

wxString NAS::InAddrToText(wxUint32 addr)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&addr);
    return wxString::Format(wxS("%u.%u.%u.%u"), b[0], b[1], b[2], b[3]);
}

wxString NAS::MACToText(const unsigned char* mac)
{
    return wxString::Format(wxS("%02x:%02x:%02x:%02x:%02x:%02x"), mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

wxString NAS::GetMACText() const
{
    return MACToText(MAC);
}
wxString NAS::GetMAC2Text() const
{
    return MACToText(MAC2);
}
wxString NAS::GetNASIDText() const
{
    return MACToText(NASID);
}

void NAS::SetMACFromText(const wxString& text)
{
    KTBParseMACText(text, MAC, KTBMACTextMode::Lenient);
}

wxString NAS::GetStatusText() const
{
    // Stays null for codes without a word, among them 6 and 8 of DeviceStatus; the result is then
    // empty.
    const char* word = NULL;
    switch (Status) {
    case 0:
        word = "Configuring";
        break;
    case 1:
        word = "Online";
        break;
    case 2:
        word = "Config Failed";
        break;
    case 3:
        word = "Down";
        break;
    case 4:
        word = "Unreachable";
        break;
    case 5:
        word = "Uninitialized";
        break;
    case 7:
        word = "Initializing";
        break;
    case 9:
        word = "No hard disk";
        break;
    case 10:
        word = "Rebooting";
        break;
    default:
        break;
    }
    if (!word)
        return wxString();
    // The English word is the lookup key for the translation, so changing one above also needs the
    // catalogue changed. Without a translation the English word itself is returned.
    return wxGetTranslation(wxString::FromUTF8(word));
}

void NAS::GetInfoText(wxString& text) const
{
    GetInfoText(text, GetStatusText());
}

void NAS::GetInfoText(wxString& text, const wxString& status) const
{
    // Everything is appended, so the caller must pass an empty text unless it wants to add to what
    // is there.
    text << wxGetTranslation(wxS("Hostname:")) << HostName << wxS("\n");
    // Any DeviceNum other than 1 takes the two-port layout, 0 included.
    if (DeviceNum == 1) {
        text << wxGetTranslation(wxS("IP:")) << IP << wxS("\n");
        text << wxGetTranslation(wxS("MAC Address:")) << GetMACText() << wxS("\n");
    } else {
        text << wxGetTranslation(wxS("IP 1:")) << IP << wxS("\n");
        text << wxGetTranslation(wxS("MAC Address1:")) << GetMACText() << wxS("\n");
        text << wxGetTranslation(wxS("IP 2:")) << IP2 << wxS("\n");
        text << wxGetTranslation(wxS("MAC Address2:")) << GetMAC2Text() << wxS("\n");
    }
    text << wxGetTranslation(wxS("Model ID:")) << ModelID << wxS("\n");
    text << wxGetTranslation(wxS("Firmware Version:")) << FirmwareVersion << wxS("\n");
    text << wxGetTranslation(wxS("Status:")) << status << wxS("\n");
}
