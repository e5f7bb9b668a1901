// Small text and address helpers shared by several windows and the controller.
#ifndef BRAMBLE_CORE_KTBHELPERS_H
#define BRAMBLE_CORE_KTBHELPERS_H

#include <wx/string.h>

#include <string>

// The one reading of a number that comes from outside (a device's answer, a web
// reply, a typed address part): ASCII decimal digits, a "-" first only when min is
// negative, no leading zeros ("0" itself is fine), no blanks, no "+", nothing after
// the digits, and a value from min to max. True with the value in *value; false,
// with *value untouched, for anything else (empty, hex, junk after the digits, a
// number too long for 64 bits or outside the range): the caller then treats the
// number as not given at all.
bool KTBParseDecimal(const std::string& text, long long min, long long max, long long* value);

// 0 when text is a dotted IPv4 address (four parts 0..255, ASCII digits only,
// no leading zeros, nothing around them), 1 otherwise (also for nullptr).
int IsInvalidIPv4(const char* text);

// nullptr when name is a valid host name: 1 to 15 characters, an ASCII letter
// first, not '-' last, only ASCII letters, digits and '-'. Otherwise the first
// broken rule's message, untranslated (look it up before showing it).
const char* KTBHostNameProblem(const wxString& name);

// The address settings that the wizard's Ethernet page and the settings dialog check
// before anything is stored: which choices are made and what the boxes hold.
struct KTBAddressEntries
{
    bool manualIP = false;    // a static address (else the address comes from DHCP)
    bool manualDNS = false;   // DNS servers entered by hand (else from DHCP)
    wxString ip;
    wxString mask;
    wxString gateway;
    wxString dns1;   // the secondary DNS server is never checked
};

// The box a failed address check names.
enum KTBAddressBox
{
    KTB_BOX_NONE,
    KTB_BOX_IP,
    KTB_BOX_MASK,
    KTB_BOX_GATEWAY,
    KTB_BOX_DNS1
};

struct KTBAddressProblem
{
    KTBAddressBox box;     // KTB_BOX_NONE when the entries pass
    const char* message;   // untranslated (look it up before showing it); nullptr when they pass
};

// The first failed test of the address entries, in a fixed order: with a static address
// the address, mask and gateway (each empty, then malformed; the gateway also outside the
// address's subnet) and then the primary DNS server (empty, malformed); with an address
// from DHCP only the primary DNS server, and only when DNS is entered by hand. A box of
// blanks is not empty: it fails its syntax test. The mask's bit pattern is not examined.
KTBAddressProblem KTBAddressEntriesProblem(const KTBAddressEntries& entries);

// True when both addresses agree in every bit set in the mask. Texts are parsed
// with inet_addr, so unparsable texts count as 255.255.255.255.
bool IsSameSubnet(wxString addr1, wxString addr2, wxString mask);

// One entry of a device's share list, "name,permission" ("rw" writable, "r"
// readable): the text before its first comma and the text after it. False,
// with both left empty, for an entry without a comma.
bool KTBSplitShareEntry(const wxString& entry, wxString* name, wxString* permission);

// Query-value encoding: A-Z a-z 0-9 . - _ kept, space becomes "+", every other
// byte of the UTF-8 form becomes "%XX" (upper-case hexadecimal).
wxString URLEncode(const wxString& text);

// A character that text from outside (a server's reply, a file's name) never
// brings into a window or the log as itself: a C0 or C1 control, or a mark
// that turns the direction of the text after it (U+200E, U+200F, the
// embeddings and overrides U+202A-U+202E, the isolates U+2066-U+2069), which
// would make a line read otherwise than it is written.
bool IsControlOrDirectionMark(unsigned int c);

// A percentage as the interface language writes it ("42%", "42 %").
wxString KTBPercentText(int percent);

#endif
