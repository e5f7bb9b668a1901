// What the network-drive dialog decides, as plain functions: which shares it
// lists, which drives each share is connected to, and the drive a text names.
#ifndef BRAMBLE_NETDRIVE_MAPNETDRIVELOGIC_H
#define BRAMBLE_NETDRIVE_MAPNETDRIVELOGIC_H

#include <wx/arrstr.h>
#include <wx/string.h>

// The names of the shares ("name,permission" entries) whose permission is
// exactly "rw" or "r", in list order.
wxArrayString KTBMappableShares(const wxArrayString& shareList);

// For each share, the drives connected to it: a blank and the drive letter for
// every drive entry ("Z: \\host\share") on `host` whose path ends with that
// share's name, in entry order (" Z Y"); empty for a share without a drive.
wxArrayString KTBShareDriveTexts(const wxArrayString& shares, const wxArrayString& driveEntries, const wxString& host);

// The drive part of a combo value: up to its first blank.
wxString KTBDrivePart(const wxString& value);

// The first drive of a share's drive text (" Z Y" gives "Z"); empty for none.
wxString KTBFirstDrive(const wxString& driveText);

#endif
