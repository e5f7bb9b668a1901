// Packets of the device protocol: a 12-byte header (magic 0x0042, version, code,
// sender MAC, total length, both 16-bit fields big-endian), a binary part of
// fixed-width fields and a text part of "key:value" items separated by TAB.
//
// Every Build returns NDU_OK or a failure code (the packet is then not to be sent);
// every Parse takes the number of bytes actually received and returns NDU_OK, or
// NDU_ERR_MALFORMED without touching the record when the datagram is shorter than
// its header, its header length, or its kind's fixed part.
#ifndef BRAMBLE_DEVICE_NDUPACKET_H
#define BRAMBLE_DEVICE_NDUPACKET_H

#include "device/Adapter.h"
#include "device/NAS.h"

#include <wx/string.h>

#include <cstddef>
#include <string>

class NDUTextWriter;

#define NDU_MAGIC 0x0042
#define NDU_VERSION 2
#define NDU_HEADER_SIZE 12
#define NDU_PACKET_SIZE 4312
#define NDU_UDP_PORT 50127
#define NDU_TCP_PORT 50128

// Results of Build and Parse.
enum
{
    NDU_OK = 0,
    NDU_ERR_MALFORMED = -1,          // datagram rejected (Parse)
    NDU_ERR_BAD_VALUE = 1,           // a value holds TAB, NUL, CR or LF (or ";" in a list item)
    NDU_ERR_NO_DEVICE_KEY = 2,       // the device's public key is missing or unusable
    NDU_ERR_PASSWORD_TOO_LONG = 3,   // the password does not fit the device key
    NDU_ERR_TOO_LONG = 4,            // the request would exceed NDU_PACKET_SIZE
    NDU_ERR_CRYPTO = 5,              // encryption failed for another reason
    NDU_ERR_DEVICE_CONTESTED = 6     // the device is withdrawn until the user settles a claim on it
};

// NAS::ErrCode after an answer whose result code is missing or not a number:
// a failure, distinct from -1 (answer awaited) and from the device's own codes.
#define NDU_ERRCODE_INVALID (-2)
// Never on the wire: the controller's verdict on a login whose answers disagreed
// (two answers with different results, also when asked again).
#define NDU_ERRCODE_DISAGREED (-3)

class NDUPacket
{
public:
    NDUPacket();
    virtual ~NDUPacket();

    virtual void SetPacketCode() = 0;

    void SetMAC(const unsigned char* mac);
    const unsigned char* GetMAC() const { return m_mac; }
    unsigned int GetVersion() const { return m_version; }
    unsigned char GetCode() const { return m_code; }
    unsigned short GetMagic() const { return m_magic; }

    // The datagram: GetLength() bytes from GetBuffer() (after a successful Build).
    const unsigned char* GetBuffer() const { return m_buffer; }
    unsigned short GetLength() const { return m_length; }

    // After a Build that failed with NDU_ERR_BAD_VALUE (or a key failure): the key or
    // field that was refused, e.g. "PPPoE_ID" or "HostName".
    wxString GetFailedKey() const { return m_failedKey; }

    void EncodeHeader();
    void DecodeHeader();

    // Checks a received datagram of `received` bytes and returns its packet code
    // (0..255), or -1 for a wrong magic, a header length below 12, a datagram
    // shorter than 12 bytes or shorter than its header length. Copies the header
    // MAC (bytes 4..9) into mac first when at least 10 bytes arrived, else zeroes it.
    static int ParseHeader(const unsigned char* datagram, size_t received, unsigned char* mac);

protected:
    // Building helpers. Each returns false (and records the failure) when the
    // field would not fit into the buffer.
    bool PutBytes(const void* data, size_t size);
    bool PutByte(unsigned char value);
    bool PutAddress(wxUint32 networkOrder);
    bool PutName(const wxString& name);
    int FinishBuild(const std::string& text, const unsigned char* senderMAC);
    // As above with the writer's text, or NDU_ERR_BAD_VALUE (naming the refused key)
    // when the writer refused a value.
    int FinishBuild(const NDUTextWriter& text, const unsigned char* senderMAC);

    // Decoding helpers: BeginParse checks the datagram and points the packet at it;
    // the rest read inside the header length only.
    bool BeginParse(const unsigned char* datagram, size_t received, size_t fixedPart);
    const unsigned char* Data() const { return m_rx; }
    size_t TextOffset() const { return m_textOffset; }
    void SetTextOffset(size_t offset) { m_textOffset = offset; }
    wxUint32 GetAddressAt(size_t offset) const;
    wxString GetNameAt(size_t offset) const;
    std::string GetText() const;

    // The network fields every settings layout carries, from the DHCP flag on: DHCP,
    // 16-byte name, address, netmask, gateway, the AutoDNS flag (where the layout has
    // one), DNS1, DNS2. Reading takes the offset of the DHCP flag inside the fixed part.
    enum NetworkFields
    {
        NETWORK_FIELDS_NO_AUTODNS,    // 37 bytes
        NETWORK_FIELDS_WITH_AUTODNS   // 38 bytes
    };
    void ReadNetworkFields(NAS* nas, size_t offset, NetworkFields layout) const;
    void PutNetworkFields(const NAS* nas, NetworkFields layout);

    // The 44-byte binary part of the settings answers (0x04, 0x06, 0x4A): MAC, status,
    // DHCP, name, address, netmask, gateway, DNS1, DNS2.
    void ReadSettingsAnswer(NAS* nas) const;
    void PutSettingsAnswer(const NAS* nas);
    // BeginParse for a settings answer, then ReadSettingsAnswer; false when rejected.
    bool BeginSettingsAnswer(const unsigned char* datagram, size_t received, NAS* nas);
    // The 44-byte binary part of the network-settings and wizard requests: MAC, DHCP,
    // name, address, netmask, gateway, AutoDNS, DNS1, DNS2.
    void ReadNetworkRequest(NAS* nas) const;
    void PutNetworkRequest(const NAS* nas);

    void Fail(const wxString& key) { m_failedKey = key; }
    // Abandons a build: nothing is to be sent, and `key` names the refused value.
    int RefuseBuild(int result, const wxString& key)
    {
        m_length = NDU_HEADER_SIZE;
        m_failedKey = key;
        return result;
    }
    void ResetBuild();

    unsigned char* m_buffer;
    unsigned short m_length;
    unsigned short m_magic;
    unsigned char m_version;
    unsigned char m_code;
    unsigned char m_mac[6];

private:
    NDUPacket(const NDUPacket&) = delete;
    NDUPacket& operator=(const NDUPacket&) = delete;

    const unsigned char* m_rx;
    size_t m_rxLength;
    size_t m_textOffset;
    wxString m_failedKey;
};

// ---- Discovery and get-config ----

class DiscoverPacket : public NDUPacket
{
public:
    DiscoverPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x01; }
    int Build(const HostNetConfig* host);
};

class DiscoverRespPacket : public NDUPacket
{
public:
    DiscoverRespPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x02; }
    int Parse(const unsigned char* datagram, size_t received, NAS* nas);
    // Device side; the header MAC is set beforehand with SetMAC.
    int Build(const NAS* nas);
};

class GetConfigPacket : public NDUPacket
{
public:
    GetConfigPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x91; }
    int Build(const unsigned char* hostMAC, const NAS* nas);
    // Device side: copies the MAC asked for into mac and returns mac, or NULL when
    // the datagram is rejected.
    unsigned char* Parse(const unsigned char* datagram, size_t received, unsigned char* mac);
};

// ---- Login ----

class AuthPacket : public NDUPacket
{
public:
    AuthPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x41; }
    int Build(const HostNetConfig* host, const NAS* nas, wxString user, wxString password, bool shareRequest,
              bool ftpRequest);
    // Device side: does nothing.
    int Parse(const unsigned char* datagram, size_t received, NAS* nas);
};

class AuthRespPacket : public NDUPacket
{
public:
    AuthRespPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x42; }
    // A missing "ERRCODE", or one that is not a number from 0 up, leaves
    // NDU_ERRCODE_INVALID in NAS::ErrCode.
    int Parse(const unsigned char* datagram, size_t received, NAS* nas);
    // Device side: does nothing.
    int Build(const NAS* nas);
};

// ---- Network settings ----

// Encrypts password (UTF-8 bytes plus one NUL) with RSA-OAEP (SHA-1) under the
// device's Base64 PKCS#1 public key and returns the Base64 ciphertext in result.
int EncryptWithDeviceKey(const wxString& keyText, const wxString& password, std::string& result);

class ConfigNetworkPacket : public NDUPacket
{
public:
    ConfigNetworkPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x05; }
    int Build(const HostNetConfig* host, const NAS* nas);
    // Device side.
    int Parse(const unsigned char* datagram, size_t received, NAS* nas);
};

class ConfigNetworkRespPacket : public NDUPacket
{
public:
    ConfigNetworkRespPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x06; }
    int Parse(const unsigned char* datagram, size_t received, NAS* nas);
    // Device side.
    int Build(const NAS* nas);
};

// ---- Full settings ----

class ConfigurationPacket : public NDUPacket
{
public:
    ConfigurationPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x03; }
    // current: the device as it is (its key encrypts both passwords, its address
    // names it); next: the new settings.
    int Build(const HostNetConfig* host, const NAS* current, const NAS* next);
    // Device side.
    int Parse(const unsigned char* datagram, size_t received, NAS* current, NAS* next);
};

class ConfigurationRespPacket : public NDUPacket
{
public:
    ConfigurationRespPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x04; }
    int Parse(const unsigned char* datagram, size_t received, NAS* nas);
    // Device side.
    int Build(const NAS* nas);
};

// ---- Wizard apply ----

class WIZ_ConfigPacket : public NDUPacket
{
public:
    WIZ_ConfigPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x49; }
    int Build(const HostNetConfig* host, const NAS* nas);
};

class WIZ_ConfigRespPacket : public NDUPacket
{
public:
    WIZ_ConfigRespPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x4A; }
    // A missing or non-numeric "ERR_CODE" leaves NDU_ERRCODE_INVALID in NAS::ErrCode.
    int Parse(const unsigned char* datagram, size_t received, NAS* nas);
};

// ---- Initialisation status and progress ----

class InitSystemPacket : public NDUPacket
{
public:
    InitSystemPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x07; }
    int Build(const HostNetConfig* host, const NAS* nas);
    // Device side.
    int Parse(const unsigned char* datagram, size_t received, NAS* nas);
};

class InitSystemRespPacket : public NDUPacket
{
public:
    InitSystemRespPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x08; }
    int Parse(const unsigned char* datagram, size_t received, NAS* nas);
    // Device side.
    int Build(const NAS* nas);
};

// The step a progress report names (1..7).
typedef unsigned char WizProgressStep;

class ProgressPacket : public NDUPacket
{
public:
    ProgressPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x09; }
    // Writes the progress figure as sent (0..255; the wizard fills its gauge at
    // 100) and the step (1..7) only when it is in range; for a step out of range
    // the output keeps what the caller put there.
    int Parse(const unsigned char* datagram, size_t received, NAS* nas, unsigned char* progress, unsigned char* step);
    // Device side.
    int Build(const NAS* nas, unsigned char progress, unsigned char step);
};

// ---- Share list and volumes (no binary part; builders leave the header MAC to
// the caller) ----

class ShareListPacket : public NDUPacket
{
public:
    ShareListPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x81; }
    int Build();
    int Parse(const unsigned char* datagram, size_t received);

    // The device admin password the request carries; a setting of the application,
    // "0000" unless changed. Must not contain TAB, NUL, CR or LF.
    static void SetAdminPassword(const wxString& password);
    static wxString GetAdminPassword();
    static const wxString DefaultAdminPassword;
};

class ShareListRespPacket : public NDUPacket
{
public:
    ShareListRespPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x82; }
    int Parse(const unsigned char* datagram, size_t received);
    int Build() { return NDU_OK; }
};

class VolMgmtPacket : public NDUPacket
{
public:
    VolMgmtPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x43; }
    int Build();
    int Parse(const unsigned char* datagram, size_t received);
};

class VolMgmtRespPacket : public NDUPacket
{
public:
    VolMgmtRespPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x44; }
    int Parse(const unsigned char* datagram, size_t received);
    int Build() { return NDU_OK; }
};

class VolProgressPacket : public NDUPacket
{
public:
    VolProgressPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x45; }
    int Build();
    int Parse(const unsigned char* datagram, size_t received);
};

class VolProgressRespPacket : public NDUPacket
{
public:
    VolProgressRespPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x46; }
    int Parse(const unsigned char* datagram, size_t received);
    int Build() { return NDU_OK; }
};

class VolStatePacket : public NDUPacket
{
public:
    VolStatePacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x41; }
    int Build();
    int Parse(const unsigned char* datagram, size_t received);
};

class VolStateRespPacket : public NDUPacket
{
public:
    VolStateRespPacket() { SetPacketCode(); }
    void SetPacketCode() override { m_code = 0x42; }
    int Parse(const unsigned char* datagram, size_t received);
    int Build() { return NDU_OK; }
};

#endif
