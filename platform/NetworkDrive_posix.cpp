#include "platform/NetworkDrive.h"

void StoreNetworkCredential(wxString, wxString, wxString, wxString) {}

int ConnectNetworkDrive(wxString, wxString, wxString, wxString, bool)
{
    return 0;
}

wxArrayString NetDriveEntries()
{
    return wxArrayString();
}

void NetDriveAfterApply() {}

void NetDriveOpen(const wxString&) {}
