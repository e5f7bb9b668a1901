/*
 * Without drive letters, the dialog gets no entries to offer.
 */
#include "netdrive/NetDriveLayer.h"

wxArrayString NetDriveEntries()
{
    return wxArrayString();
}

void NetDriveAfterApply()
{
}

void NetDriveOpen(const wxString&)
{
}
