// Shared definitions tables: time zones, volume types, media file extensions
// and the characters a name on the device may not hold. Built before main()
// and never changed, so any thread may read them.
#ifndef BRAMBLE_CORE_KTBDEFS_H
#define BRAMBLE_CORE_KTBDEFS_H

#include <wx/string.h>
#include <wx/datetime.h>

struct _TimeZone
{
    wxTimeSpan offset;      // from UTC; minutes carry the sign of the hours
    wxString displayName;   // shown as stored, never translated; empty ends the table
    wxString tzName;        // zone name handed on to the device, may be empty
    wxString offsetText;    // "+HHMM" / "-HHMM"
};

// 92 zones ordered by offset, then the terminator (99 hours, empty texts).
// Walk from row 0 up to the first row with an empty displayName.
const int TIME_ZONE_ROWS = 93;
extern const _TimeZone TimeZoneList[TIME_ZONE_ROWS];

const int VOL_TYPE_2DISK_COUNT = 4;
const int VOL_TYPE_1DISK_COUNT = 1;
extern const wxString VolTypeNames2Disk[VOL_TYPE_2DISK_COUNT];
extern const wxString VolTypeImages1Disk[VOL_TYPE_1DISK_COUNT];
extern const wxString VolTypeImages2Disk[VOL_TYPE_2DISK_COUNT];

// Lower-case extensions without the dot; duplicates are intended.
const int TORRENT_EXT_COUNT = 1;
const int PHOTO_EXT_COUNT = 21;
const int AUDIO_EXT_COUNT = 32;
const int VIDEO_EXT_COUNT = 38;
const int INVALID_NAME_CHAR_COUNT = 10;
extern const wxString TorrentExtList[TORRENT_EXT_COUNT];
extern const wxString PhotoExtList[PHOTO_EXT_COUNT];
extern const wxString AudioExtList[AUDIO_EXT_COUNT];
extern const wxString VideoExtList[VIDEO_EXT_COUNT];
extern const wxString InvalidNameChars[INVALID_NAME_CHAR_COUNT];

#endif
