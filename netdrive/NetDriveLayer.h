// What a platform with drive letters offers the network-drive dialog. This
// platform has none: no drive entries, nothing after an Apply, no drive to open.
#ifndef BRAMBLE_NETDRIVE_NETDRIVELAYER_H
#define BRAMBLE_NETDRIVE_NETDRIVELAYER_H

#include <wx/arrstr.h>
#include <wx/string.h>

// The computer's drive entries: the drive ("Z:"), and for a drive connected to
// a share a blank and its path ("Z: \\host\share").
wxArrayString NetDriveEntries();
// Follows a successful Apply of the dialog.
void NetDriveAfterApply();
// Opens a drive (its letter, "Z") in the file manager. Implementations pass
// the drive as one argument to the opener, never through a shell.
void NetDriveOpen(const wxString& drive);

#endif
