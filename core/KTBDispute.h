// An open dispute on one of the user's devices: where it was placed for its
// uploads, and the hosts that answer for it elsewhere, first heard first.
#ifndef BRAMBLE_CORE_KTBDISPUTE_H
#define BRAMBLE_CORE_KTBDISPUTE_H

#include <wx/string.h>

#include <vector>

struct KTBDispute
{
    wxString mac;   // MAC text
    wxString home;
    std::vector<wxString> hosts;
};

#endif
