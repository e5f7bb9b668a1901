// Records of the computer's network adapters and of the adapter in use.
#ifndef BRAMBLE_DEVICE_ADAPTER_H
#define BRAMBLE_DEVICE_ADAPTER_H

#include <wx/string.h>
#include <wx/buffer.h>
#include <wx/strconv.h>
#include <wx/defs.h>

#include <ostream>

// Narrow text to wide text with the local multibyte conversion.
inline wxWCharBuffer char2unicode(const char* text)
{
    // A null pointer becomes an empty string first, as the conversion needs a terminated text to
    // read. The returned buffer owns the wide characters, so a pointer taken from it lasts only as
    // long as the buffer does.
    return wxConvLocal.cMB2WC(text ? text : "");
}

// One network interface of the computer.
class Adapter
{
public:
    Adapter();
    Adapter(const Adapter& other) = default;
    Adapter& operator=(const Adapter& other) = default;

    wxString GetName() const { return Name; }
    void SetName(const wxString& value) { Name = value; }
    wxString GetIP() const { return IP; }
    void SetIP(const wxString& value) { IP = value; }
    wxString GetMask() const { return Mask; }
    void SetMask(const wxString& value) { Mask = value; }
    wxString GetGateway() const { return Gateway; }
    void SetGateway(const wxString& value) { Gateway = value; }
    wxString GetPrimaryDNS() const { return PrimaryDNS; }
    void SetPrimaryDNS(const wxString& value) { PrimaryDNS = value; }
    wxString GetSecondaryDNS() const { return SecondaryDNS; }
    void SetSecondaryDNS(const wxString& value) { SecondaryDNS = value; }
    wxString GetDisplayName() const { return DisplayName; }
    void SetDisplayName(const wxString& value) { DisplayName = value; }

    // Hands out a pointer into this record, not a copy: six raw bytes without a terminator, usable
    // only while the adapter lives.
    const unsigned char* GetMAC() const { return MAC; }
    void SetMAC(const unsigned char* mac);

    // Network-order IPv4 values (inet_addr rules: bad or empty text gives 0xFFFFFFFF).
    wxUint32 GetIPInAddr() const;
    wxUint32 GetMaskInAddr() const;
    wxUint32 GetGatewayInAddr() const;
    wxUint32 GetPrimaryDNSInAddr() const;
    wxUint32 GetSecondaryDNSInAddr() const;
    void SetIPInAddr(wxUint32 addr);
    void SetMaskInAddr(wxUint32 addr);
    void SetGatewayInAddr(wxUint32 addr);
    void SetPrimaryDNSInAddr(wxUint32 addr);
    void SetSecondaryDNSInAddr(wxUint32 addr);

    // Diagnostics.
    wxString GetMACText() const;
    void Dump(std::ostream& out) const;

private:
    wxString Name;
    wxString IP;
    wxString Mask;
    unsigned char MAC[6];
    wxString Gateway;
    wxString PrimaryDNS;
    wxString SecondaryDNS;
    wxString DisplayName;
};

// The adapter through which the program speaks to devices. Its MAC is the sender MAC
// of every request; until an adapter is chosen it is 61 61 61 61 61 61.
class HostNetConfig
{
public:
    HostNetConfig();

    wxString GetIP() const { return IP; }
    void SetIP(const wxString& value) { IP = value; }
    wxString GetMask() const { return Mask; }
    void SetMask(const wxString& value) { Mask = value; }
    wxString GetGateway() const { return Gateway; }
    void SetGateway(const wxString& value) { Gateway = value; }
    wxString GetDNS1() const { return DNS1; }
    void SetDNS1(const wxString& value) { DNS1 = value; }
    wxString GetDNS2() const { return DNS2; }
    void SetDNS2(const wxString& value) { DNS2 = value; }

    // Points into this object. The request builders hand it to FinishBuild as the sender, so the
    // object must outlive the Build call.
    const unsigned char* GetMAC() const { return MAC; }
    void SetMAC(const unsigned char* mac);

    wxUint32 GetIPInAddr() const;
    wxUint32 GetMaskInAddr() const;
    wxUint32 GetGatewayInAddr() const;
    wxUint32 GetDNS1InAddr() const;
    wxUint32 GetDNS2InAddr() const;
    void SetIPInAddr(wxUint32 addr);
    void SetMaskInAddr(wxUint32 addr);
    void SetGatewayInAddr(wxUint32 addr);
    void SetDNS1InAddr(wxUint32 addr);
    void SetDNS2InAddr(wxUint32 addr);

private:
    // With copying deleted, passing the object by value does not compile; the packet builders
    // therefore take it by pointer and read the current settings.
    HostNetConfig(const HostNetConfig&) = delete;
    HostNetConfig& operator=(const HostNetConfig&) = delete;

    wxString IP;
    wxString Mask;
    unsigned char MAC[6];
    wxString Gateway;
    wxString DNS1;
    wxString DNS2;
};

#endif
