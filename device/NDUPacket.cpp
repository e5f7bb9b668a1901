/*
 * Builds and parses datagrams made of a header, a fixed binary part and a text part. To build, the
 * Put methods append after the header and FinishBuild adds the text and then writes the header,
 * which needs the final length. To parse, BeginParse checks the datagram and keeps a pointer to
 * it, after which the getters read at offsets from its start. The build buffer belongs to the
 * packet, but a parsed datagram stays the caller's and must outlive the reads.
 */
#include "device/NDUPacket.h"
#include "device/NDUAnswerKeys.h"
#include "device/NDUFields.h"
#include "device/NDUTextWriter.h"
#include "platform/Utf8Text.h"

#include <cstring>

// ---- Text part writer ----

void NDUTextWriter::Refuse(const char* key)
{
    // Only the first refused key is kept, so the reported name is that of the earliest bad item.
    if (m_ok)
        m_failedKey = wxString::FromUTF8(key);
    m_ok = false;
}

void NDUTextWriter::Item(const char* key, const wxString& value)
{
    Raw(key, TextToUtf8(value));
}

void NDUTextWriter::Raw(const char* key, const std::string& value)
{
    // A refused value is still appended, but the writer is no longer Ok, and FinishBuild then
    // rejects the whole text.
    if (!NDUIsSafeValue(value))
        Refuse(key);
    m_text += key;
    m_text += ':';
    m_text += value;
}

void NDUTextWriter::List(const char* key, const wxArrayString& entries)
{
    m_text += key;
    m_text += ':';
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string entry = TextToUtf8(entries[i]);
        // A semicolon inside an entry would make NDUParseList read it as two. Entries a and b are
        // written as "a;b;", and an empty list leaves just the key and colon.
        if (!NDUIsSafeValue(entry) || entry.find(';') != std::string::npos)
            Refuse(key);
        m_text += entry;
        m_text += ';';
    }
}

// ---- Packet base ----

NDUPacket::NDUPacket()
    : m_buffer(new unsigned char[NDU_PACKET_SIZE]),
      m_length(NDU_HEADER_SIZE),
      m_magic(NDU_MAGIC),
      m_version(NDU_VERSION),
      m_code(0),
      m_rx(NULL),
      m_rxLength(0),
      m_textOffset(NDU_HEADER_SIZE)
{
    memset(m_buffer, 0, NDU_PACKET_SIZE);
    memset(m_mac, 0, sizeof(m_mac));
}

NDUPacket::~NDUPacket()
{
    delete[] m_buffer;
}

void NDUPacket::SetMAC(const unsigned char* mac)
{
    memcpy(m_mac, mac, 6);
}

void NDUPacket::EncodeHeader()
{
    m_buffer[0] = (unsigned char)(m_magic >> 8);
    m_buffer[1] = (unsigned char)(m_magic & 0xFF);
    m_buffer[2] = m_version;
    m_buffer[3] = m_code;
    memcpy(m_buffer + 4, m_mac, 6);
    m_buffer[10] = (unsigned char)(m_length >> 8);
    m_buffer[11] = (unsigned char)(m_length & 0xFF);
}

void NDUPacket::DecodeHeader()
{
    // Falls back to the packet's own buffer when no datagram has been parsed.
    const unsigned char* p = m_rx ? m_rx : m_buffer;
    m_magic = (unsigned short)((p[0] << 8) | p[1]);
    m_version = p[2];
    m_code = p[3];
    memcpy(m_mac, p + 4, 6);
    m_length = (unsigned short)((p[10] << 8) | p[11]);
}

int NDUPacket::ParseHeader(const unsigned char* datagram, size_t received, unsigned char* mac)
{
    // The MAC is filled in before the header is judged, so a caller can get it from a datagram
    // that is then rejected; with fewer than 10 bytes it becomes all zero.
    if (mac) {
        if (datagram && received >= 10)
            memcpy(mac, datagram + 4, 6);
        else
            memset(mac, 0, 6);
    }
    if (!datagram || received < NDU_HEADER_SIZE)
        return -1;
    if (datagram[0] != 0x00 || datagram[1] != 0x42)
        return -1;
    // The stated length may be smaller than the received size, as trailing bytes are tolerated,
    // but never larger. Success returns the code byte, 0 to 255, so -1 cannot be mistaken for a
    // code.
    size_t length = ((size_t)datagram[10] << 8) | datagram[11];
    if (length < NDU_HEADER_SIZE || length > received)
        return -1;
    return datagram[3];
}

// The buffer, code and MAC are kept; old bytes beyond the new length are overwritten as fields are
// appended.
void NDUPacket::ResetBuild()
{
    m_length = NDU_HEADER_SIZE;
    m_failedKey.clear();
}

bool NDUPacket::PutBytes(const void* data, size_t size)
{
    // The sum is taken in size_t, so it cannot wrap in 16 bits. On failure neither buffer nor
    // length changes.
    if ((size_t)m_length + size > NDU_PACKET_SIZE)
        return false;
    memcpy(m_buffer + m_length, data, size);
    m_length = (unsigned short)(m_length + size);
    return true;
}

bool NDUPacket::PutByte(unsigned char value)
{
    return PutBytes(&value, 1);
}

bool NDUPacket::PutAddress(wxUint32 networkOrder)
{
    return PutBytes(&networkOrder, 4);
}

bool NDUPacket::PutName(const wxString& name)
{
    // 16 bytes: the UTF-8 name cut on a character boundary, zero-filled when shorter.
    unsigned char field[16];
    memset(field, 0, sizeof(field));
    std::string bytes = TextToUtf8(name);
    // Fifteen ASCII letters followed by a two-byte character make 17 bytes: the cut falls at 15
    // and the last byte stays zero. A name of exactly 16 bytes has no terminator, which GetNameAt
    // allows for.
    size_t n = Utf8CutLength(bytes, sizeof(field));
    memcpy(field, bytes.data(), n);
    return PutBytes(field, sizeof(field));
}

int NDUPacket::FinishBuild(const std::string& text, const unsigned char* senderMAC)
{
    // Checked before anything is copied, so the PutBytes below has room. On overflow the length
    // drops back to the bare header, discarding the fixed part too.
    if ((size_t)m_length + text.size() > NDU_PACKET_SIZE) {
        m_length = NDU_HEADER_SIZE;
        return NDU_ERR_TOO_LONG;
    }
    PutBytes(text.data(), text.size());
    if (senderMAC)
        SetMAC(senderMAC);
    // Must come last: it stores the final length, high byte first (300 becomes 1 and 44), and the
    // MAC just set. With a null senderMAC the earlier MAC is used.
    EncodeHeader();
    return NDU_OK;
}

int NDUPacket::FinishBuild(const NDUTextWriter& text, const unsigned char* senderMAC)
{
    if (!text.Ok())
        return RefuseBuild(NDU_ERR_BAD_VALUE, text.FailedKey());
    return FinishBuild(text.Text(), senderMAC);
}

bool NDUPacket::BeginParse(const unsigned char* datagram, size_t received, size_t fixedPart)
{
    if (!datagram || received < NDU_HEADER_SIZE)
        return false;
    if (datagram[0] != 0x00 || datagram[1] != 0x42)
        return false;
    size_t length = ((size_t)datagram[10] << 8) | datagram[11];
    // The stated length must cover the whole fixed part, so readers of that part stay within the
    // datagram. A failed check leaves the state of any previous parse in place.
    if (length > received || length < NDU_HEADER_SIZE + fixedPart)
        return false;
    m_rx = datagram;
    // The stated length, not the received size, becomes the limit, which keeps trailing bytes out
    // of the text. m_rx must be set before DecodeHeader, which reads through it.
    m_rxLength = length;
    m_textOffset = NDU_HEADER_SIZE + fixedPart;
    DecodeHeader();
    return true;
}

wxUint32 NDUPacket::GetAddressAt(size_t offset) const
{
    wxUint32 v = 0xFFFFFFFF;
    if (offset + 4 <= m_rxLength)
        memcpy(&v, m_rx + offset, 4);
    return v;
}

wxString NDUPacket::GetNameAt(size_t offset) const
{
    if (offset + 16 > m_rxLength)
        return wxString();
    const char* p = reinterpret_cast<const char*>(m_rx + offset);
    size_t n = 0;
    while (n < 16 && p[n] != '\0')
        ++n;
    return Utf8ToText(p, n);
}

std::string NDUPacket::GetText() const
{
    if (!m_rx || m_textOffset >= m_rxLength)
        return std::string();
    const char* p = reinterpret_cast<const char*>(m_rx + m_textOffset);
    size_t n = m_rxLength - m_textOffset;
    // The text ends at its first NUL, or at the stated length if it has none.
    const void* zero = memchr(p, 0, n);
    if (zero)
        n = (const char*)zero - p;
    return std::string(p, n);
}

// The caller must first have accepted a fixed part covering this layout, since the flag bytes are
// read directly while the name and addresses check the length themselves.
void NDUPacket::ReadNetworkFields(NAS* nas, size_t offset, NetworkFields layout) const
{
    const unsigned char* p = Data();
    nas->SetDHCP(p[offset] != 0 ? 1 : 0);
    nas->SetHostName(GetNameAt(offset + 1));
    wxUint32 a;
    a = GetAddressAt(offset + 17);
    nas->SetIPInAddr(&a);
    a = GetAddressAt(offset + 21);
    nas->SetMaskInAddr(&a);
    a = GetAddressAt(offset + 25);
    nas->SetGatewayInAddr(&a);
    size_t dns = offset + 29;
    // The extra flag sits between gateway and DNS1, so stepping dns past it moves both DNS
    // addresses one byte on.
    if (layout == NETWORK_FIELDS_WITH_AUTODNS)
        nas->SetAutoDNS(p[dns++] != 0 ? 1 : 0);
    a = GetAddressAt(dns);
    nas->SetDNS1InAddr(&a);
    a = GetAddressAt(dns + 4);
    nas->SetDNS2InAddr(&a);
}

// The order and sizes must match ReadNetworkFields: 37 bytes, or 38 with the automatic DNS flag.
void NDUPacket::PutNetworkFields(const NAS* nas, NetworkFields layout)
{
    PutByte(nas->GetDHCP() ? 1 : 0);
    PutName(nas->GetHostName());
    PutAddress(nas->GetIPInAddr());
    PutAddress(nas->GetMaskInAddr());
    PutAddress(nas->GetGatewayInAddr());
    if (layout == NETWORK_FIELDS_WITH_AUTODNS)
        PutByte(nas->GetAutoDNS() ? 1 : 0);
    PutAddress(nas->GetDNS1InAddr());
    PutAddress(nas->GetDNS2InAddr());
}

void NDUPacket::ReadSettingsAnswer(NAS* nas) const
{
    // The MAC takes bytes 12 to 17, the status 18 and the network fields 19 to 55, which together
    // make the 44 bytes that BeginSettingsAnswer demands.
    nas->SetMAC(Data() + 12);
    nas->SetStatus(Data()[18]);
    ReadNetworkFields(nas, 19, NETWORK_FIELDS_NO_AUTODNS);
}

bool NDUPacket::BeginSettingsAnswer(const unsigned char* datagram, size_t received, NAS* nas)
{
    // The record is not touched when the datagram is rejected. After success, GetText returns what
    // follows the fixed part.
    if (!BeginParse(datagram, received, NDU_SETTINGS_ANSWER_SIZE))
        return false;
    ReadSettingsAnswer(nas);
    return true;
}

// Call it before any other Put, so that the fields land at the offsets ReadSettingsAnswer expects.
void NDUPacket::PutSettingsAnswer(const NAS* nas)
{
    PutBytes(nas->GetMAC(), 6);
    PutByte(nas->GetStatus());
    PutNetworkFields(nas, NETWORK_FIELDS_NO_AUTODNS);
}

void NDUPacket::ReadNetworkRequest(NAS* nas) const
{
    nas->SetMAC(Data() + 12);
    // Without a status byte the fields start at 18, and the automatic DNS flag makes up the
    // difference, so this part also ends at byte 55.
    ReadNetworkFields(nas, 18, NETWORK_FIELDS_WITH_AUTODNS);
}

void NDUPacket::PutNetworkRequest(const NAS* nas)
{
    PutBytes(nas->GetMAC(), 6);
    PutNetworkFields(nas, NETWORK_FIELDS_WITH_AUTODNS);
}
