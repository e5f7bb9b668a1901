/*
 * Holds the rules that turn the wizard's disk, password and summary input into record fields and
 * display texts. A layout travels as its list position: GetVolumeChoices sets the order, and
 * GetVolumeSettings and GetVolumeCapacityLabels interpret the same index. StoreVolumeSettings puts
 * the RAID type into the working record, GetConfirmSummary reads it back, and ShowsEraseWarning
 * judges the resulting text.
 */
#include "wizard/DeviceSettingsLogic.h"

#include "core/KTBDefs.h"
#include "device/NAS.h"
#include "ui/MainDlgLogic.h"

#include <wx/translation.h>

#include <iomanip>
#include <locale>
#include <sstream>

namespace
{
const double kKilobytesPerGigabyte = 1048576.0;

// Protocol texts of the volume fields.
const char* const kDevNode = "/dev/md0";
const char* const kInterface = "Internal";
const char* const kFSType = "XFS";
const char* const kBothDisks = "disk1 disk2";
// Written by GetVolumeSettings and compared in GetConfirmSummary, so both must use this one
// constant.
const char* const kRaidIndividual = "Individual JBOD";
}   // namespace

VolumeChoices GetVolumeChoices(int diskCount)
{
    VolumeChoices choices;
    if (diskCount == 0)
        return choices;
    if (diskCount == 1) {
        choices.texts.Add(_("JBOD"));
        for (int i = 0; i < VOL_TYPE_1DISK_COUNT; ++i)
            choices.imagePaths.Add(VolTypeImages1Disk[i]);
        return choices;
    }
    // The order of these tables must match the switch in GetVolumeSettings: individual disks,
    // JBOD, RAID 0, RAID 1.
    for (int i = 0; i < VOL_TYPE_2DISK_COUNT; ++i) {
        choices.texts.Add(wxGetTranslation(VolTypeNames2Disk[i]));
        choices.imagePaths.Add(VolTypeImages2Disk[i]);
    }
    return choices;
}

VolumeSettings GetVolumeSettings(int index, int diskCount, const wxString& disk1Size)
{
    VolumeSettings s;
    s.devNode = kDevNode;
    s.interfaceName = kInterface;
    s.fsType = kFSType;
    switch (index) {
    case 0:
        // Entry 0 reads "JBOD" on a one-disk device and "Individual Disks" otherwise, yet both
        // store this type; plain "JBOD" is entry 1, across both disks.
        s.raidType = kRaidIndividual;
        // A one-disk device whose slot 1 reports exactly "0" has its disk in slot 2.
        if (diskCount > 1)
            s.disk = kBothDisks;
        else
            s.disk = disk1Size == "0" ? "disk2" : "disk1";
        break;
    case 1:
        s.disk = kBothDisks;
        s.raidType = "JBOD";
        break;
    case 2:
        s.disk = kBothDisks;
        s.raidType = "RAID0";
        break;
    case 3:
        s.disk = kBothDisks;
        s.raidType = "RAID1";
        break;
    default:
        break;
    }
    return s;
}

void StoreVolumeSettings(NAS& working, const VolumeSettings& settings)
{
    working.SetDevNode(settings.devNode);
    working.SetDisk(settings.disk);
    working.SetInterface(settings.interfaceName);
    working.SetFSType(settings.fsType);
    working.SetRaidType(settings.raidType);
}

wxString FormatGigabytes(double kilobytes)
{
    std::ostringstream out;
    // A new stream takes the global C++ locale, which could write a decimal comma. Rounding can
    // lift a size: 1000000 KB is 0.954 and shows as "1.0".
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(1) << kilobytes / kKilobytesPerGigabyte;
    return wxString::FromUTF8(out.str());
}

VolumeCapacityLabels GetVolumeCapacityLabels(int index, const wxString& disk1Size, const wxString& disk2Size)
{
    const double d1 = ReadKilobytes(disk1Size);
    const double d2 = ReadKilobytes(disk2Size);
    double total = 0;
    // With slots of 2097152 and 1048576 KB, indexes 0 to 2 give 3.0 GB, while mirroring (index 3)
    // gives 1.0. On a one-disk device the empty slot adds 0 when its size text has no number.
    if (index >= 0 && index <= 2)
        total = d1 + d2;
    else if (index == 3)
        total = d1 > d2 ? d2 : d1;

    VolumeCapacityLabels labels;
    labels.slot1 = FormatGigabytes(d1) + _("GB\n(Slot 1)");
    labels.slot2 = FormatGigabytes(d2) + _("GB\n(Slot 2)");
    labels.total = FormatGigabytes(total) + _("GB (Total Capacity)");
    return labels;
}

PasswordEntryResult StorePasswordEntries(NAS& working, const wxString& newPassword, const wxString& verifyPassword)
{
    // Tested first, so a single filled box counts as a mismatch and leaves the record untouched;
    // after it, checking one box for emptiness covers both.
    if (newPassword != verifyPassword)
        return PasswordEntryResult::Mismatch;
    if (newPassword.empty()) {
        working.SetNewAdminPassword(working.GetAdminPassword());
        return PasswordEntryResult::KeepPassword;
    }
    working.SetNewAdminPassword(newPassword);
    return PasswordEntryResult::NewPassword;
}

ConfirmSummaryTexts GetConfirmSummary(const NAS& working, const wxString& timeZoneText, bool passwordEntered)
{
    ConfirmSummaryTexts texts;
    texts.serverName = working.GetHostName();
    texts.timeZone = timeZoneText;
    texts.network = working.GetDHCP() ? _("DHCP") : _("Static IP");
    texts.password = passwordEntered ? _("Yes") : _("No");
    const wxString raid = working.GetRaidType();
    // Other types appear untranslated. With no layout chosen the RAID type is empty, so this text
    // is too and ShowsEraseWarning returns false.
    texts.hdd = raid == kRaidIndividual ? _("Individual Disks") : raid;
    return texts;
}

bool ShowsEraseWarning(const wxString& hddText)
{
    return !hddText.empty() && hddText != "None";
}

void StampDateTime(NAS& working, const wxDateTime& now)
{
    // Date and time come from the same value, so they cannot fall on different sides of midnight.
    working.SetCurDate(now.Format("%Y-%m-%d"));
    working.SetCurTime(now.Format("%H:%M:%S"));
}
