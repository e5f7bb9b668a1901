/*
 * Keeps the network settings of an adapter and of a host configuration, with addresses as text and
 * the MAC as raw bytes. The InAddr getters parse the text through NAS on each call, and the
 * setters format a number back into the same text. No numeric copy is stored, so a change to a
 * text field shows in the next getter call.
 */
#include "device/Adapter.h"
#include "device/NAS.h"

#include <cstring>

Adapter::Adapter()
{
    memset(MAC, 0, sizeof(MAC));
}

// Copies exactly six bytes, so mac must point to at least that many; the caller keeps its own
// buffer.
void Adapter::SetMAC(const unsigned char* mac)
{
    memcpy(MAC, mac, 6);
}

wxUint32 Adapter::GetIPInAddr() const
{
    return NAS::TextToInAddr(IP);
}
wxUint32 Adapter::GetMaskInAddr() const
{
    return NAS::TextToInAddr(Mask);
}
wxUint32 Adapter::GetGatewayInAddr() const
{
    return NAS::TextToInAddr(Gateway);
}
wxUint32 Adapter::GetPrimaryDNSInAddr() const
{
    return NAS::TextToInAddr(PrimaryDNS);
}
wxUint32 Adapter::GetSecondaryDNSInAddr() const
{
    return NAS::TextToInAddr(SecondaryDNS);
}
void Adapter::SetIPInAddr(wxUint32 addr)
{
    IP = NAS::InAddrToText(addr);
}
void Adapter::SetMaskInAddr(wxUint32 addr)
{
    Mask = NAS::InAddrToText(addr);
}
void Adapter::SetGatewayInAddr(wxUint32 addr)
{
    Gateway = NAS::InAddrToText(addr);
}
void Adapter::SetPrimaryDNSInAddr(wxUint32 addr)
{
    PrimaryDNS = NAS::InAddrToText(addr);
}
void Adapter::SetSecondaryDNSInAddr(wxUint32 addr)
{
    SecondaryDNS = NAS::InAddrToText(addr);
}

wxString Adapter::GetMACText() const
{
    return NAS::MACToText(MAC);
}

// Writes the address texts as they are stored, without parsing them, so a malformed one appears
// unchanged.
void Adapter::Dump(std::ostream& out) const
{
    // The buffer from utf8_str() lives until the end of the full statement, which keeps the
    // pointer valid while it is printed.
    out << "MAC Address:" << (const char*)GetMACText().utf8_str() << std::endl;
    out << "IP:" << (const char*)IP.utf8_str() << std::endl;
    out << "Mask:" << (const char*)Mask.utf8_str() << std::endl;
    out << "Gateway:" << (const char*)Gateway.utf8_str() << std::endl;
    out << "Primary DNS:" << (const char*)PrimaryDNS.utf8_str() << std::endl;
    out << "Secondary DNS:" << (const char*)SecondaryDNS.utf8_str() << std::endl;
}

HostNetConfig::HostNetConfig()
{
    // Each byte starts as 0x61, not 0 as in Adapter, so a test for an all-zero MAC does not
    // recognise an unset one here.
    memset(MAC, 0x61, sizeof(MAC));
}

void HostNetConfig::SetMAC(const unsigned char* mac)
{
    memcpy(MAC, mac, 6);
}

wxUint32 HostNetConfig::GetIPInAddr() const
{
    return NAS::TextToInAddr(IP);
}
wxUint32 HostNetConfig::GetMaskInAddr() const
{
    return NAS::TextToInAddr(Mask);
}
wxUint32 HostNetConfig::GetGatewayInAddr() const
{
    return NAS::TextToInAddr(Gateway);
}
wxUint32 HostNetConfig::GetDNS1InAddr() const
{
    return NAS::TextToInAddr(DNS1);
}
wxUint32 HostNetConfig::GetDNS2InAddr() const
{
    return NAS::TextToInAddr(DNS2);
}
void HostNetConfig::SetIPInAddr(wxUint32 addr)
{
    IP = NAS::InAddrToText(addr);
}
void HostNetConfig::SetMaskInAddr(wxUint32 addr)
{
    Mask = NAS::InAddrToText(addr);
}
void HostNetConfig::SetGatewayInAddr(wxUint32 addr)
{
    Gateway = NAS::InAddrToText(addr);
}
void HostNetConfig::SetDNS1InAddr(wxUint32 addr)
{
    DNS1 = NAS::InAddrToText(addr);
}
void HostNetConfig::SetDNS2InAddr(wxUint32 addr)
{
    DNS2 = NAS::InAddrToText(addr);
}
