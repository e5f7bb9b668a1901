// The drive-mapping choice of the wizard: which of the new device's shares are to be
// mapped as network drives, and the drive connections made after a successful apply.
// Plain code beside the drive-mapping page and the progress page.
#ifndef BRAMBLE_WIZARD_DRIVEMAPPINGLOGIC_H
#define BRAMBLE_WIZARD_DRIVEMAPPINGLOGIC_H

#include <wx/string.h>

#include <vector>

// The shares an initialised device has, in the page's order.
enum
{
    WIZ_SHARE_COUNT = 5
};
extern const char* const kWizardShares[WIZ_SHARE_COUNT];   // "admin", "public", "photo", "music", "video"

// The ticked shares' names, each through the catalogue, in the fixed order, joined
// by "," with no blanks; empty when none is ticked.
wxString JoinSelectedShares(const bool ticked[WIZ_SHARE_COUNT]);

// One drive connection: a drive name ("Z:") and a remote path ("\\host\share").
struct DriveConnection
{
    wxString localName;
    wxString remotePath;
};

// The connections made for the share list `shares` (as JoinSelectedShares gives it) on
// the device at `address`. Drive letters go from Z downwards, and the network-drive
// layer of this platform reports every letter as taken: a list without "," (one share
// or none) gets Z:, a list of two or more shares gets nothing. Names are lower-cased.
std::vector<DriveConnection> PlanDriveMapping(const wxString& address, const wxString& shares);

#endif
