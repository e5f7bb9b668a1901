/*
 * Matches shares to drives purely by comparing text, and keeps no state between calls.
 */
#include "netdrive/MapNetDriveLogic.h"

#include "core/KTBHelpers.h"

wxArrayString KTBMappableShares(const wxArrayString& shareList)
{
    wxArrayString names;
    wxString name, permission;
    // An entry that does not split, or has another permission text, is left out.
    for (const wxString& entry : shareList)
        if (KTBSplitShareEntry(entry, &name, &permission) && (permission == "rw" || permission == "r"))
            names.push_back(name);
    return names;
}

wxArrayString KTBShareDriveTexts(const wxArrayString& shares, const wxArrayString& driveEntries, const wxString& host)
{
    wxArrayString texts;
    texts.resize(shares.size());
    const wxString prefix = "\\\\" + host + "\\";
    for (const wxString& entry : driveEntries) {
        if (!entry.Contains(prefix))
            continue;
        const wxString share = entry.AfterLast('\\');
        const wxString drive = entry.BeforeFirst(':');
        for (size_t i = 0; i < shares.size(); ++i)
            if (share == shares[i])
                texts[i] += " " + drive;
    }
    return texts;
}

wxString KTBDrivePart(const wxString& value)
{
    return value.BeforeFirst(' ');
}

wxString KTBFirstDrive(const wxString& driveText)
{
    wxString text = driveText;
    // The texts start with a blank, so without trimming " Z" would yield an empty drive.
    text.Trim(true).Trim(false);
    return text.BeforeFirst(' ');
}
