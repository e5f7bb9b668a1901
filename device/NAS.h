// The record of one storage device: what it reports and what the user sets for it.
#ifndef BRAMBLE_DEVICE_NAS_H
#define BRAMBLE_DEVICE_NAS_H

#include "platform/Utf8Text.h"

#include <wx/string.h>
#include <wx/arrstr.h>
#include <wx/defs.h>

#include <cstring>
#include <ctime>
#include <string>

class wxDatagramSocket;

// Status code of a device (NAS::Status); devices may report other values, which are kept.
namespace DeviceStatus
{
// The parsers copy the status byte at offset 18 straight into NAS::Status, so these numbers are
// part of the packet format and must not be renumbered.
enum
{
    Configuring = 0,
    Online = 1,
    ConfigFailed = 2,
    Down = 3,
    Unreachable = 4,
    Uninitialized = 5,
    // NAS::GetStatusText has no word for this code, nor for InvalidFirmware, and returns an empty
    // text.
    InitNetworkSuccess = 6,
    Initializing = 7,
    InvalidFirmware = 8,
    NoHD = 9,
    Rebooting = 10
};
}

// A holder of values with no locking of its own. Plain value setters store what they are given;
// the discovery parser checks counts, ports and sizes before it calls them. MAC addresses are kept
// as six raw bytes, and IPv4 addresses as dotted text that is converted when a number is needed.
// Parsers update a record in place, so a field can be older than the last answer.
class NAS
{
public:
    // Starts with Status 1, one port, web port "80" and FTP port 21, so these read as real values
    // before a device has answered.
    NAS();
    // Copies by the record's copy rule: IfMetric1/2 and Customer are never copied,
    // IP2 and MAC2 only when the source has two ports (DeviceNum 2).
    NAS(const NAS& other);
    // After an assignment the fields left out keep the target's own values, so the two records
    // need not be equal.
    NAS& operator=(const NAS& other);
    virtual ~NAS();

    // AccessIP and URL together: URL becomes "http://" + address.
    void SetAccessIP(const wxString& address);
    // Port-1 address, netmask, gateway and DHCP flag only.
    void CopyNetworkFrom(const NAS& other);

    // The record does not own the socket: it neither closes nor deletes it, and a copied record
    // points to the same one.
    wxDatagramSocket* GetSocket() const { return Socket; }
    void SetSocket(wxDatagramSocket* socket) { Socket = socket; }
    wxString GetHostName() const { return HostName; }
    void SetHostName(const wxString& value) { HostName = value; }
    // Points at the six bytes inside the record; a later SetMAC or assignment changes what the
    // caller sees through it.
    const unsigned char* GetMAC() const { return MAC; }
    // Reads exactly six bytes, so a datagram must have its length checked before a pointer into it
    // is passed. The bytes are copied, and the source may go away afterwards.
    void SetMAC(const unsigned char* bytes) { memcpy(MAC, bytes, 6); }
    const unsigned char* GetMAC2() const { return MAC2; }
    void SetMAC2(const unsigned char* bytes) { memcpy(MAC2, bytes, 6); }
    wxString GetIP() const { return IP; }
    void SetIP(const wxString& value) { IP = value; }
    wxString GetIP2() const { return IP2; }
    void SetIP2(const wxString& value) { IP2 = value; }
    // There is no setter for this field alone: SetAccessIP changes it together with URL.
    wxString GetAccessIP() const { return AccessIP; }
    wxString GetMask() const { return Mask; }
    void SetMask(const wxString& value) { Mask = value; }
    // Unlike IP2 and MAC2, the second mask and gateway are copied from a one-port source as well.
    wxString GetMask2() const { return Mask2; }
    void SetMask2(const wxString& value) { Mask2 = value; }
    wxString GetGateway() const { return Gateway; }
    void SetGateway(const wxString& value) { Gateway = value; }
    wxString GetGateway2() const { return Gateway2; }
    void SetGateway2(const wxString& value) { Gateway2 = value; }
    wxString GetDNS1() const { return DNS1; }
    void SetDNS1(const wxString& value) { DNS1 = value; }
    wxString GetDNS2() const { return DNS2; }
    void SetDNS2(const wxString& value) { DNS2 = value; }
    // A copy-constructed record has this and IfMetric2 empty, whatever the source held.
    wxString GetIfMetric1() const { return IfMetric1; }
    void SetIfMetric1(const wxString& value) { IfMetric1 = value; }
    wxString GetIfMetric2() const { return IfMetric2; }
    void SetIfMetric2(const wxString& value) { IfMetric2 = value; }
    unsigned char GetStatus() const { return Status; }
    void SetStatus(unsigned char value) { Status = value; }
    unsigned char GetDHCP() const { return DHCP; }
    void SetDHCP(unsigned char value) { DHCP = value; }
    unsigned char GetDHCP2() const { return DHCP2; }
    void SetDHCP2(unsigned char value) { DHCP2 = value; }
    unsigned char GetAutoDNS() const { return AutoDNS; }
    void SetAutoDNS(unsigned char value) { AutoDNS = value; }
    wxString GetFirmwareVersion() const { return FirmwareVersion; }
    void SetFirmwareVersion(const wxString& value) { FirmwareVersion = value; }
    // Takes UTF-8 bytes as they come from a packet; the wxString form takes text that is already
    // decoded.
    void SetFirmwareVersion(const std::string& bytes);
    // Without this overload a string literal would fit the wxString and the std::string form
    // equally well, and the call would be ambiguous. The pointer must not be null, as strlen reads
    // it.
    void SetFirmwareVersion(const char* text) { SetFirmwareVersion(Utf8ToText(text, std::strlen(text))); }
    wxString GetModelID() const { return ModelID; }
    void SetModelID(const wxString& value) { ModelID = value; }
    void SetModelID(const std::string& bytes);
    void SetModelID(const char* text) { SetModelID(Utf8ToText(text, std::strlen(text))); }
    long GetBayNum() const { return BayNum; }
    void SetBayNum(long value) { BayNum = value; }
    wxString GetURL() const { return URL; }
    // Leaves AccessIP alone, so the two can differ; the next SetAccessIP overwrites this URL.
    void SetURL(const wxString& value) { URL = value; }
    void SetURL(const std::string& bytes);
    void SetURL(const char* text) { SetURL(Utf8ToText(text, std::strlen(text))); }
    // This and ConfigSentTime start at 0, so a fresh record looks as old as the epoch to an age
    // test.
    time_t GetLastSeen() const { return LastSeen; }
    void SetLastSeen(time_t value) { LastSeen = value; }
    time_t GetConfigSentTime() const { return ConfigSentTime; }
    void SetConfigSentTime(time_t value) { ConfigSentTime = value; }
    // Base64 text as it was set, in the form DeviceKey::Load expects; the decoded bytes are not
    // kept here.
    wxString GetKey() const { return Key; }
    wxString GetAdminPassword() const { return AdminPassword; }
    void SetAdminPassword(const wxString& value) { AdminPassword = value; }
    void SetAdminPassword(const std::string& bytes);
    void SetAdminPassword(const char* text) { SetAdminPassword(Utf8ToText(text, std::strlen(text))); }
    wxString GetErrorText() const { return ErrorText; }
    void SetErrorText(const wxString& value) { ErrorText = value; }
    void SetErrorText(const std::string& bytes);
    void SetErrorText(const char* text) { SetErrorText(Utf8ToText(text, std::strlen(text))); }
    int GetDeviceNum() const { return DeviceNum; }
    // Kept in one byte: 258 is stored as 2. The copy rule tests for 2, GetInfoText for 1.
    void SetDeviceNum(int value) { DeviceNum = (unsigned char)(value & 0xFF); }
    wxString GetWebGUIPort() const { return WebGUIPort; }
    void SetWebGUIPort(const wxString& value) { WebGUIPort = value; }
    void SetWebGUIPort(const std::string& bytes);
    void SetWebGUIPort(const char* text) { SetWebGUIPort(Utf8ToText(text, std::strlen(text))); }
    int GetDualPortMode() const { return DualPortMode; }
    void SetDualPortMode(int value) { DualPortMode = (unsigned char)(value & 0xFF); }
    const unsigned char* GetNASID() const { return NASID; }
    void SetNASID(const unsigned char* bytes) { memcpy(NASID, bytes, 6); }
    unsigned char GetPPPoEEnable() const { return PPPoEEnable; }
    void SetPPPoEEnable(unsigned char value) { PPPoEEnable = value; }
    wxString GetPPPoEIP() const { return PPPoEIP; }
    void SetPPPoEIP(const wxString& value) { PPPoEIP = value; }
    wxString GetPPPoEUserID() const { return PPPoEUserID; }
    void SetPPPoEUserID(const wxString& value) { PPPoEUserID = value; }
    void SetPPPoEUserID(const std::string& bytes);
    void SetPPPoEUserID(const char* text) { SetPPPoEUserID(Utf8ToText(text, std::strlen(text))); }
    wxString GetPPPoEPassword() const { return PPPoEPassword; }
    void SetPPPoEPassword(const wxString& value) { PPPoEPassword = value; }
    void SetPPPoEPassword(const std::string& bytes);
    void SetPPPoEPassword(const char* text) { SetPPPoEPassword(Utf8ToText(text, std::strlen(text))); }
    wxString GetPPPoEDNS() const { return PPPoEDNS; }
    void SetPPPoEDNS(const wxString& value) { PPPoEDNS = value; }
    wxString GetPPPoEMask() const { return PPPoEMask; }
    void SetPPPoEMask(const wxString& value) { PPPoEMask = value; }
    unsigned char GetInitHDD() const { return InitHDD; }
    void SetInitHDD(unsigned char value) { InitHDD = value; }
    unsigned char GetHDDExist() const { return HDDExist; }
    void SetHDDExist(unsigned char value) { HDDExist = value; }
    // Wireless and wired are two views of one field, so setting either changes both answers.
    void SetWireless(unsigned char value) { Wireless = value; }
    bool IsWireless() const { return Wireless != 0; }
    // Stores the opposite: 0 makes the device wireless, any other value makes it wired.
    void SetWired(unsigned char value) { Wireless = value == 0 ? 1 : 0; }
    bool IsWired() const { return Wireless == 0; }
    wxString GetNewAdminPassword() const { return NewAdminPassword; }
    void SetNewAdminPassword(const wxString& value) { NewAdminPassword = value; }
    // AuthRespPacket::Parse passes 1 only for the exact text "Yes"; without an ISADMIN item the
    // earlier value stays.
    void SetAdmin(unsigned char value) { Admin = value; }
    bool IsAdmin() const { return Admin != 0; }
    wxString GetTimeZone() const { return TimeZone; }
    void SetTimeZone(const wxString& value) { TimeZone = value; }
    wxString GetTZData() const { return TZData; }
    void SetTZData(const wxString& value) { TZData = value; }
    wxString GetTZValue() const { return TZValue; }
    void SetTZValue(const wxString& value) { TZValue = value; }
    wxString GetCurDate() const { return CurDate; }
    void SetCurDate(const wxString& value) { CurDate = value; }
    wxString GetCurTime() const { return CurTime; }
    void SetCurTime(const wxString& value) { CurTime = value; }
    wxString GetDevNode() const { return DevNode; }
    void SetDevNode(const wxString& value) { DevNode = value; }
    wxString GetDisk() const { return Disk; }
    void SetDisk(const wxString& value) { Disk = value; }
    wxString GetInterface() const { return Interface; }
    void SetInterface(const wxString& value) { Interface = value; }
    wxString GetFSType() const { return FSType; }
    void SetFSType(const wxString& value) { FSType = value; }
    wxString GetRaidType() const { return RaidType; }
    void SetRaidType(const wxString& value) { RaidType = value; }
    // 0 in a fresh record, so it says nothing before an answer has been read. A login answer
    // without a readable code sets NDU_ERRCODE_INVALID.
    wxInt32 GetErrCode() const { return ErrCode; }
    void SetErrCode(wxInt32 value) { ErrCode = value; }
    long GetHDAmount() const { return HDAmount; }
    void SetHDAmount(long value) { HDAmount = value; }
    wxString GetTotalVolSize() const { return TotalVolSize; }
    // Decimal text of kilobytes, like the other sizes below. A value that fails the discovery
    // parser's range check is not stored, so the earlier one or "0" remains.
    void SetTotalVolSize(const wxString& value) { TotalVolSize = value; }
    wxString GetTotalUsedSize() const { return TotalUsedSize; }
    void SetTotalUsedSize(const wxString& value) { TotalUsedSize = value; }
    wxString GetDisk1Size() const { return Disk1Size; }
    void SetDisk1Size(const wxString& value) { Disk1Size = value; }
    wxString GetDisk2Size() const { return Disk2Size; }
    void SetDisk2Size(const wxString& value) { Disk2Size = value; }
    unsigned short GetFTPPort() const { return FTPPort; }
    void SetFTPPort(unsigned short value) { FTPPort = value; }
    wxString GetAuthToken() const { return AuthToken; }
    void SetAuthToken(const wxString& value) { AuthToken = value; }
    wxString GetRevision() const { return Revision; }
    void SetRevision(const wxString& value) { Revision = value; }
    wxString GetCustomer() const { return Customer; }
    // Left out of copying, so it has to be set again on a copied record that needs it.
    void SetCustomer(const wxString& value) { Customer = value; }

    // Stores the device's Base64 public key and writes a diagnostic dump of it to stdout.
    void SetKey(const wxString& key);
    void SetKey(const std::string& bytes);
    void SetKey(const char* text) { SetKey(Utf8ToText(text, std::strlen(text))); }

    // Lists. A set replaces the list only when the array has at least one entry.
    wxArrayString GetShareList() const { return ShareList; }
    void SetShareList(const wxArrayString& list);
    // Appends without looking for duplicates: adding a name twice gives two entries.
    void AddShare(const wxString& share) { ShareList.Add(share); }
    wxArrayString GetPkgInstalled() const { return PkgInstalled; }
    void SetPkgInstalled(const wxArrayString& list);
    void AddPkgInstalled(const wxString& name) { PkgInstalled.Add(name); }
    // Returns a copy, so adding to the returned array does not change the record.
    wxArrayString GetAddedUsers() const { return AddedUsers; }
    void AddAddedUser(const wxString& name) { AddedUsers.Add(name); }
    // Empties this list directly; the setters of the other two lists ignore an empty array.
    void ClearAddedUsers() { AddedUsers.Clear(); }

    // Network-order IPv4 forms of the dotted address fields (inet_addr / inet_ntoa rules:
    // empty or malformed text reads as 0xFFFFFFFF).
    wxUint32 GetIPInAddr() const { return TextToInAddr(IP); }
    void SetIPInAddr(const wxUint32* addr) { IP = InAddrToText(*addr); }
    wxUint32 GetIP2InAddr() const { return TextToInAddr(IP2); }
    void SetIP2InAddr(const wxUint32* addr) { IP2 = InAddrToText(*addr); }
    wxUint32 GetMaskInAddr() const { return TextToInAddr(Mask); }
    void SetMaskInAddr(const wxUint32* addr) { Mask = InAddrToText(*addr); }
    wxUint32 GetMask2InAddr() const { return TextToInAddr(Mask2); }
    void SetMask2InAddr(const wxUint32* addr) { Mask2 = InAddrToText(*addr); }
    wxUint32 GetGatewayInAddr() const { return TextToInAddr(Gateway); }
    void SetGatewayInAddr(const wxUint32* addr) { Gateway = InAddrToText(*addr); }
    wxUint32 GetGateway2InAddr() const { return TextToInAddr(Gateway2); }
    void SetGateway2InAddr(const wxUint32* addr) { Gateway2 = InAddrToText(*addr); }
    // An unset DNS field is empty text and reads as 0xFFFFFFFF, not 0, so a test for a missing
    // server has to look at that value or at the text.
    wxUint32 GetDNS1InAddr() const { return TextToInAddr(DNS1); }
    void SetDNS1InAddr(const wxUint32* addr) { DNS1 = InAddrToText(*addr); }
    wxUint32 GetDNS2InAddr() const { return TextToInAddr(DNS2); }
    void SetDNS2InAddr(const wxUint32* addr) { DNS2 = InAddrToText(*addr); }
    wxUint32 GetPPPoEIPInAddr() const { return TextToInAddr(PPPoEIP); }
    void SetPPPoEIPInAddr(const wxUint32* addr) { PPPoEIP = InAddrToText(*addr); }
    wxUint32 GetPPPoEMaskInAddr() const { return TextToInAddr(PPPoEMask); }
    void SetPPPoEMaskInAddr(const wxUint32* addr) { PPPoEMask = InAddrToText(*addr); }
    wxUint32 GetPPPoEDNSInAddr() const { return TextToInAddr(PPPoEDNS); }
    void SetPPPoEDNSInAddr(const wxUint32* addr) { PPPoEDNS = InAddrToText(*addr); }

    // "xx:xx:xx:xx:xx:xx", lower-case hex.
    wxString GetMACText() const;
    // Gives "00:00:00:00:00:00" until MAC2 has been set, never an empty text.
    wxString GetMAC2Text() const;
    wxString GetNASIDText() const;
    // Never refuses a text: KTBParseMACText's lenient mode (core/MACText.h).
    void SetMACFromText(const wxString& text);

    // Translated status word of Status; empty for codes without one.
    wxString GetStatusText() const;
    // Appends the multi-line description shown as the device list's tool tip.
    void GetInfoText(wxString& text) const;
    // The same, with `status` on its status line.
    void GetInfoText(wxString& text, const wxString& status) const;

    // Helpers shared by the record's address forms.
    static wxUint32 TextToInAddr(const wxString& text);
    static wxString InAddrToText(wxUint32 addr);
    // mac must point to six bytes; 0A 1B 2C 3D 4E 5F gives "0a:1b:2c:3d:4e:5f".
    static wxString MACToText(const unsigned char* mac);

private:
    // Copies field by field, so a member added to the class must be added here too or it is
    // silently left out of each copy and assignment.
    void CopyFrom(const NAS& other);

    // Members are initialised in the order of declaration, and the constructor's list follows it;
    // moving one here means moving it there as well.
    wxDatagramSocket* Socket;
    wxString HostName;
    // A plain array has no default content, so the constructor has to clear this one, MAC2 and
    // NASID itself.
    unsigned char MAC[6];
    unsigned char MAC2[6];
    wxString IP;
    wxString IP2;
    wxString AccessIP;
    wxString Mask;
    wxString Mask2;
    wxString Gateway;
    wxString Gateway2;
    wxString DNS1;
    wxString DNS2;
    wxString IfMetric1;
    wxString IfMetric2;
    unsigned char Status;
    unsigned char DHCP;
    unsigned char DHCP2;
    unsigned char AutoDNS;
    wxString FirmwareVersion;
    wxString ModelID;
    long BayNum;
    wxString URL;
    time_t LastSeen;
    time_t ConfigSentTime;
    wxString Key;
    wxString AdminPassword;
    wxString ErrorText;
    unsigned char DeviceNum;
    wxString WebGUIPort;
    unsigned char DualPortMode;
    unsigned char NASID[6];
    unsigned char PPPoEEnable;
    wxString PPPoEIP;
    wxString PPPoEUserID;
    wxString PPPoEPassword;
    wxString PPPoEDNS;
    wxString PPPoEMask;
    unsigned char InitHDD;
    unsigned char HDDExist;
    unsigned char Wireless;
    wxString NewAdminPassword;
    unsigned char Admin;
    wxString TimeZone;
    wxString TZData;
    wxString TZValue;
    wxString CurDate;
    wxString CurTime;
    wxString DevNode;
    wxString Disk;
    wxString Interface;
    wxString FSType;
    wxString RaidType;
    wxArrayString AddedUsers;
    wxArrayString ShareList;
    wxInt32 ErrCode;
    long HDAmount;
    // Kept as text, so comparing by size needs a conversion first: as text "9" sorts after "10".
    wxString TotalVolSize;
    wxString TotalUsedSize;
    wxString Disk1Size;
    wxString Disk2Size;
    unsigned short FTPPort;
    wxString AuthToken;
    wxString Revision;
    wxArrayString PkgInstalled;
    wxString Customer;
};

#endif
