// Network drives: storing a network credential, connecting a drive name to a
// remote share, and what a platform with drive letters offers the
// network-drive dialog. This platform has none of these: each does nothing.
#ifndef BRAMBLE_PLATFORM_NETWORKDRIVE_H
#define BRAMBLE_PLATFORM_NETWORKDRIVE_H

#include <wx/arrstr.h>
#include <wx/string.h>

void StoreNetworkCredential(wxString host, wxString domain, wxString user, wxString password);
// Always 0.
int ConnectNetworkDrive(wxString localName, wxString remotePath, wxString user, wxString password, bool reconnect);

// The computer's drive entries: the drive ("Z:"), and for a drive connected to
// a share a blank and its path ("Z: \\host\share").
wxArrayString NetDriveEntries();
// Follows a successful Apply of the dialog.
void NetDriveAfterApply();
// Opens a drive (its letter, "Z") in the file manager. Implementations pass
// the drive as one argument to the opener, never through a shell.
void NetDriveOpen(const wxString& drive);

#endif
