/*
 * Accepts credentials and drive requests, ignores them and reports 0.
 */
#include "web/NetworkDrive.h"

void StoreNetworkCredential(wxString, wxString, wxString, wxString)
{
}

int ConnectNetworkDrive(wxString, wxString, wxString, wxString, bool)
{
    return 0;
}
