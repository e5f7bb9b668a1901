// Network-drive layer: storing a network credential and connecting a drive
// name to a remote share. This platform has neither; both do nothing.
#ifndef BRAMBLE_WEB_NETWORKDRIVE_H
#define BRAMBLE_WEB_NETWORKDRIVE_H

#include <wx/string.h>

void StoreNetworkCredential(wxString host, wxString domain, wxString user, wxString password);
// Always 0.
int ConnectNetworkDrive(wxString localName, wxString remotePath, wxString user, wxString password,
                        bool reconnect);

#endif
