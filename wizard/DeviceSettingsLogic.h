// The plain rules behind the wizard's device-settings pages (host name and time
// zone, admin password, disk volume) and its summary page: what each page offers,
// what it writes into the working record and what the summary shows. No window
// here; the pages wire their controls to these functions.
#ifndef BRAMBLE_WIZARD_DEVICESETTINGSLOGIC_H
#define BRAMBLE_WIZARD_DEVICESETTINGSLOGIC_H

#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/string.h>

class NAS;

// ---------------------------------------------------------------------------
// Disk volume.

// The layouts a device with `diskCount` disks is offered, each entry's text
// (translated) with its picture path (relative to the working directory):
// 0 disks: none; 1 disk: "JBOD"; any other count: "Individual Disks", "JBOD",
// "RAID 0", "RAID 1 - recommended". The last entry is the one preselected.
struct VolumeChoices
{
    wxArrayString texts;
    wxArrayString imagePaths;
};
VolumeChoices GetVolumeChoices(int diskCount);

// The five volume fields of a device record for one layout.
struct VolumeSettings
{
    wxString devNode;
    wxString disk;
    wxString interfaceName;
    wxString fsType;
    wxString raidType;
};

// The volume fields for the chosen entry `index` of the list that
// GetVolumeChoices(diskCount) gave; disk1Size is the selected device's slot-1
// size text (kilobytes). Device node, interface and file system are fixed; an
// index outside the list (-1 for no choice) leaves disk list and RAID type empty.
// The values are protocol texts and never translated.
VolumeSettings GetVolumeSettings(int index, int diskCount, const wxString& disk1Size);

// Writes the five fields into `working`.
void StoreVolumeSettings(NAS& working, const VolumeSettings& settings);

// The three capacity labels over the layout picture, e.g. "1.5GB\n(Slot 1)" and
// "0.5GB (Total Capacity)": gigabytes of 1048576 KB with one decimal. The
// total is the sum of both slots, for RAID 1 (index 3) the smaller slot, for an
// index outside the four layouts 0. Size texts count by their leading decimal
// number (0 when there is none). The decimal separator is always ".", in every
// interface language and whatever the computer's number format, so a size reads
// the same on every computer.
struct VolumeCapacityLabels
{
    wxString slot1;
    wxString slot2;
    wxString total;
};
VolumeCapacityLabels GetVolumeCapacityLabels(int index, const wxString& disk1Size, const wxString& disk2Size);

// One decimal, "." as separator: 1572864 KB -> "1.5".
wxString FormatGigabytes(double kilobytes);

// ---------------------------------------------------------------------------
// Admin password.

enum class PasswordEntryResult
{
    Mismatch,       // the two boxes differ: nothing stored, warn the user
    NewPassword,    // both boxes hold the same text: it is the new admin password
    KeepPassword,   // both boxes empty: the new admin password is the login password again
};

// Compares the two boxes (exactly, case and blanks count) and stores the outcome
// in `working`'s new admin password. With both boxes empty it is reset to the
// password of the wizard's login, so a password typed on an earlier visit and
// emptied since is not sent.
PasswordEntryResult StorePasswordEntries(NAS& working, const wxString& newPassword, const wxString& verifyPassword);

// ---------------------------------------------------------------------------
// Summary.

struct ConfirmSummaryTexts
{
    wxString serverName;
    wxString timeZone;
    wxString network;
    wxString password;
    wxString hdd;
};

// The summary of `working`: host name as stored, the time-zone entry text as
// given, "DHCP" or "Static IP", "Yes" or "No" for a new password, and the RAID
// type as stored except "Individual JBOD", which reads "Individual Disks"
// (the looked-up texts translated).
ConfirmSummaryTexts GetConfirmSummary(const NAS& working, const wxString& timeZoneText, bool passwordEntered);

// True when the summary's HDD text announces a volume to set up, which erases
// the disks: anything but the empty text and the untranslated "None".
bool ShowsEraseWarning(const wxString& hddText);

// Writes `now` (one reading of the clock) into `working` as "%Y-%m-%d" and
// "%H:%M:%S", local time.
void StampDateTime(NAS& working, const wxDateTime& now);

#endif
