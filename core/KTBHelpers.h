// Small text and address helpers shared by several windows and the controller.
#ifndef BRAMBLE_CORE_KTBHELPERS_H
#define BRAMBLE_CORE_KTBHELPERS_H

#include <wx/string.h>

// 0 when text is a dotted IPv4 address (four parts 0..255, ASCII digits only,
// no leading zeros, nothing around them), 1 otherwise (also for nullptr).
int IsInvalidIPv4(const char* text);

// nullptr when name is a valid host name: 1 to 15 characters, an ASCII letter
// first, not '-' last, only ASCII letters, digits and '-'. Otherwise the first
// broken rule's message, untranslated (look it up before showing it).
const char* KTBHostNameProblem(const wxString& name);

// True when both addresses agree in every bit set in the mask. Texts are parsed
// with inet_addr, so unparsable texts count as 255.255.255.255.
bool IsSameSubnet(wxString addr1, wxString addr2, wxString mask);

// Query-value encoding: A-Z a-z 0-9 . - _ kept, space becomes "+", every other
// byte of the UTF-8 form becomes "%XX" (upper-case hexadecimal).
wxString URLEncode(const wxString& text);

#endif
