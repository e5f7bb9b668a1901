/*
 * Fills the constant arrays that core/KTBDefs.h declares, each under a size fixed there, so a new
 * entry needs the matching constant raised as well: one initialiser too many does not compile, one
 * too few leaves an empty string at the end. The time zone rows are walked to an empty display
 * name, while the other arrays carry no end mark and are walked by their count. The two-disk names
 * and images are tied together by index alone. All entries are objects built at run time before
 * main(), in an order C++ leaves open between source files, so the constructor of a global object
 * elsewhere must not read them.
 */
#include "core/KTBDefs.h"

#include <wx/translation.h>

// The display names are kept exactly as the device software has always shown
// them (spellings and duplicates included); settings compare them by text.
const _TimeZone TimeZoneList[TIME_ZONE_ROWS] = {
    {wxTimeSpan(-12, 0), "Eniwetok,Kwajalein", "", "-1200"},
    {wxTimeSpan(-11, 0), "Midway Island,Samoa", "", "-1100"},
    {wxTimeSpan(-10, 0), "Hawaii", "", "-1000"},
    {wxTimeSpan(-9, 0), "Alaska", "US/Alaska", "-0900"},
    {wxTimeSpan(-8, 0), "Pacific Time (US & Canada)", "PST8PDT", "-0800"},
    {wxTimeSpan(-8, 0), "Tijuana,Baja California", "Mexico/BajaNorte", "-0800"},
    {wxTimeSpan(-7, 0), "Mountain Time (US & Canada)", "MST7MDT", "-0700"},
    {wxTimeSpan(-7, 0), "Arizona", "", "-0700"},
    {wxTimeSpan(-7, 0), "Chihuahua,La Paz,Mazatlan", "Mexico/BajaSur", "-0700"},
    {wxTimeSpan(-7, 0), "Arizona", "", "-0700"},
    {wxTimeSpan(-6, 0), "Central America", "", "-0600"},
    {wxTimeSpan(-6, 0), "Central Time (US & Canada)", "CST6CDT", "-0600"},
    {wxTimeSpan(-6, 0), "Mexico City,Mounterry,Guadalajara", "Mexico/General", "-0600"},
    {wxTimeSpan(-6, 0), "Saskatchewan", "", "-0600"},
    {wxTimeSpan(-5, 0), "Indiana (East)", "", "-0500"},
    {wxTimeSpan(-5, 0), "Eastern Time (US & Canada)", "EST5EDT", "-0500"},
    {wxTimeSpan(-5, 0), "Santa Fe de Bogota,Lima,Quito,Rio Branco", "", "-0500"},
    {wxTimeSpan(-4, -30), "Caracas", "", "-0430"},
    {wxTimeSpan(-4, 0), "Atlantic Time (Canada)", "Canada/Atlantic", "-0400"},
    {wxTimeSpan(-4, 0), "La Poz,San Juan", "", "-0400"},
    {wxTimeSpan(-4, 0), "Santiago", "Chile/Continental", "-0400"},
    {wxTimeSpan(-4, 0), "Asuncion", "America/Asuncion", "-0400"},
    {wxTimeSpan(-4, 0), "Manaus,Georgetown", "", "-0400"},
    {wxTimeSpan(-3, -30), "Newfoundland", "Canada/Newfoundland", "-0330"},
    {wxTimeSpan(-3, 0), "Brasilia", "Brazil/East", "-0300"},
    {wxTimeSpan(-3, 0), "Buenos Aires", "America/Argentina/Buenos_Aires", "-0300"},
    {wxTimeSpan(-3, 0), "Greenland", "", "-0300"},
    {wxTimeSpan(-3, 0), "Montevideo", "America/Montevideo", "-0300"},
    {wxTimeSpan(-2, 0), "Mid-Atlantic", "", "-0200"},
    {wxTimeSpan(-1, 0), "Azores", "Atlantic/Azores", "-0100"},
    {wxTimeSpan(-1, 0), "Cape Verde Is.", "", "-0100"},
    {wxTimeSpan(0, 0), "Casablanca", "", "+0000"},
    {wxTimeSpan(0, 0), "Dublin,Edinburgh,Lisbon,London", "WET", "+0000"},
    {wxTimeSpan(0, 0), "Mengteweiya,Reykjavik", "", "+0000"},
    {wxTimeSpan(1, 0), "Central,West Africa", "", "+0100"},
    {wxTimeSpan(1, 0), "Brussels,Copenhagen,Madrid,Paris", "CET", "+0100"},
    {wxTimeSpan(1, 0), "Budapest,Belgrade,Bratislava,Ljubljana,Prague", "CET", "+0100"},
    {wxTimeSpan(1, 0), "Amsterdam,Berlin,Bern,Rome,Stockholm,Vienna", "CET", "+0100"},
    {wxTimeSpan(1, 0), "Sarajevo,Skopje,Warsaw,Zagreb", "CET", "+0100"},
    {wxTimeSpan(2, 0), "Amman", "Asia/Amman", "+0200"},
    {wxTimeSpan(2, 0), "Beirut", "Asia/Beirut", "+0200"},
    {wxTimeSpan(2, 0), "Minsk", "Europe/Minsk", "+0200"},
    {wxTimeSpan(2, 0), "Harare,Pitori", "", "+0200"},
    {wxTimeSpan(2, 0), "Jerusalem", "Asia/Jerusalem", "+0200"},
    {wxTimeSpan(2, 0), "Cairo", "Africa/Cairo", "+0200"},
    {wxTimeSpan(2, 0), "Athens,Bucharest,Istanbul", "EET", "+0200"},
    {wxTimeSpan(2, 0), "Windhoek", "Africa/Windhoek", "+0200"},
    {wxTimeSpan(2, 0), "Helsinki,Kiev,Riga,Sofia,Tallinn,Vilnius", "EET", "+0200"},
    {wxTimeSpan(3, 0), "Baghdad", "", "+0300"},
    {wxTimeSpan(3, 0), "Nairobi", "", "+0300"},
    {wxTimeSpan(3, 0), "Kuwait,Riyadh", "", "+0300"},
    {wxTimeSpan(3, 0), "Tbilisi", "", "+0300"},
    {wxTimeSpan(3, 0), "Moscow,Saint Petersburg,Volgograd", "Europe/Moscow", "+0300"},
    {wxTimeSpan(3, 0), "Tehran", "Iran", "+0300"},
    {wxTimeSpan(4, 0), "Baku", "Asia/Baku", "+0400"},
    {wxTimeSpan(4, 0), "Abu Dhabi,Muscat,Tbilisi,Kazanl", "", "+0400"},
    {wxTimeSpan(4, 0), "Yerevan", "Asia/Yerevan", "+0400"},
    {wxTimeSpan(4, 0), "Louis port", "Indian/Mauritius", "+0400"},
    {wxTimeSpan(4, 30), "Kabul", "", "+0430"},
    {wxTimeSpan(5, 0), "Ekaterinburg", "Asia/Yekaterinburg", "+0500"},
    {wxTimeSpan(5, 0), "Islamabad,Karachi", "", "+0500"},
    {wxTimeSpan(5, 0), "Tashkent", "", "+0500"},
    {wxTimeSpan(5, 30), "Chennai,Kolkata,Mumbai,New Delhi", "", "+0530"},
    {wxTimeSpan(5, 30), "Colombo", "", "+0530"},
    {wxTimeSpan(5, 45), "Kathmandu", "", "+0545"},
    {wxTimeSpan(6, 0), "Novosibirsk", "Asia/Novosibirsk", "+0600"},
    {wxTimeSpan(6, 0), "Almaty,Astana,Dhaka", "", "+0600"},
    {wxTimeSpan(6, 30), "Yangon (Rangoon)", "", "+0630"},
    {wxTimeSpan(7, 0), "Krasnoyarsk", "Aska/Krasnoyask", "+0700"},
    {wxTimeSpan(7, 0), "Bangkok,Jakarta,Hanoi", "", "+0700"},
    {wxTimeSpan(8, 0), "Beijing,Chongqing,Hong Kong,Urumqi", "", "+0800"},
    {wxTimeSpan(8, 0), "Taipei", "", "+0800"},
    {wxTimeSpan(8, 0), "Irkutsk", "Asia/Irkutsk", "+0800"},
    {wxTimeSpan(8, 0), "Ulan Bator", "", "+0800"},
    {wxTimeSpan(8, 0), "Singapore", "", "+0800"},
    {wxTimeSpan(8, 0), "Perth", "Australia/West", "+0800"},
    {wxTimeSpan(9, 0), "Tokyo,Osaka,Hokkaido", "", "+0900"},
    {wxTimeSpan(9, 0), "Yakutsk", "Asia/Yakutsk", "+0900"},
    {wxTimeSpan(9, 0), "Seoul", "", "+0900"},
    {wxTimeSpan(9, 30), "Adelaide", "Australia/Adelaide", "+0930"},
    {wxTimeSpan(9, 30), "Darwin", "", "+0930"},
    {wxTimeSpan(10, 0), "Brisbane", "", "+1000"},
    {wxTimeSpan(10, 0), "Canberra,Melbourne,Sydney", "Australia/NSW", "+1000"},
    {wxTimeSpan(10, 0), "Vladivostok", "Asia/Vladivostok", "+1000"},
    {wxTimeSpan(10, 0), "Hobart", "Australia/Tasmania", "+1000"},
    {wxTimeSpan(10, 0), "Guam,Port Moresby", "", "+1000"},
    {wxTimeSpan(11, 0), "Solomon Is.,New Caledonia", "", "+1100"},
    {wxTimeSpan(11, 0), "Magadan", "Asia/Magadan", "+1100"},
    {wxTimeSpan(12, 0), "Petropavlovsk-Kamchatsky", "Asia/Kamchatka", "+1200"},
    {wxTimeSpan(12, 0), "Fiji,Marshall Is.", "", "+1200"},
    {wxTimeSpan(12, 0), "Wellington,Auckland", "Pacific/Auckland", "+1200"},
    {wxTimeSpan(13, 0), "Nuku'alofa", "", "+1300"},
    {wxTimeSpan(99, 0), "", "", ""},
};

// wxTRANSLATE only marks a text for the translators and stores the English, so a window has to
// look the entry up before showing it. A lookup made here would run before KTBInitLocale has
// loaded a catalogue and would fix the English text for good. The words " - recommended" belong to
// the stored entry, so comparing it with plain "RAID 1" fails.
const wxString VolTypeNames2Disk[VOL_TYPE_2DISK_COUNT] = {
    wxTRANSLATE("Individual Disks"),
    wxTRANSLATE("JBOD"),
    wxTRANSLATE("RAID 0"),
    wxTRANSLATE("RAID 1 - recommended"),
};

// With a single disk the JBOD picture sits at index 0, where the two-disk table holds the
// individual-disks picture, so an index into one table must not be used on the other. The path is
// relative: opened as it stands, it is resolved against the working directory.
const wxString VolTypeImages1Disk[VOL_TYPE_1DISK_COUNT] = {
    "NAS_Bramble_Utility.app/Contents/MacOS/resource/hdd_jbod.png",
};

// Runs in the order of VolTypeNames2Disk: index 2, for example, is "RAID 0" there and
// hdd_raid0.png here. Moving a row in one table without the other would show a volume type beside
// the wrong picture.
const wxString VolTypeImages2Disk[VOL_TYPE_2DISK_COUNT] = {
    "NAS_Bramble_Utility.app/Contents/MacOS/resource/hdd_individual.png",
    "NAS_Bramble_Utility.app/Contents/MacOS/resource/hdd_jbod.png",
    "NAS_Bramble_Utility.app/Contents/MacOS/resource/hdd_raid0.png",
    "NAS_Bramble_Utility.app/Contents/MacOS/resource/hdd_raid1.png",
};

// An array even for one entry, so it can be walked with its count just like the longer lists.
// Comparing wxStrings with == respects case, so an extension such as "TORRENT" has to be lowered
// before it can match.
const wxString TorrentExtList[TORRENT_EXT_COUNT] = {"torrent"};

// The entries are not sorted ("xpm" comes before "jp2"), so a lookup has to go through them one by
// one; a binary search would miss some. If PHOTO_EXT_COUNT were larger than the list, the empty
// strings filling the rest would equal the extension of a file that has none.
const wxString PhotoExtList[PHOTO_EXT_COUNT] = {
    "bmp",  "gif", "ico", "jpe", "jpeg", "jpg", "pcx", "pct",  "pict", "png", "tif",
    "tiff", "xbm", "xpm", "jp2", "pcd",  "pnm", "qti", "qtif", "svg",  "ppm",
};

// "aif", "aiff" and "wav" each occur twice, so the 32 entries hold 29 different extensions;
// removing a repeat means lowering AUDIO_EXT_COUNT too. "3gp" is also in VideoExtList, so for such
// a file the list that is tried first decides the kind.
const wxString AudioExtList[AUDIO_EXT_COUNT] = {
    "mp3",  "mpa", "ogg", "ra",   "ram", "wav", "wma", "mka", "ape",  "mp1", "m4a", "m4p", "pcm", "lpcm", "dts", "ac3",
    "flac", "au",  "aif", "aiff", "aac", "3gp", "3g2", "aif", "aiff", "rmi", "wav", "wpl", "pls", "asx",  "wax", "m3u",
};

// Subtitle files ("srt", "ssa", "idx", "sub") count as video here, as does "mp2", which
// AudioExtList lacks. "dvr-ms" contains a hyphen, so an extension must be taken as everything
// after the last dot, not just its letters and digits.
const wxString VideoExtList[VIDEO_EXT_COUNT] = {
    "dat", "dvr-ms", "iso",  "m1v", "m2p", "m2t", "m2v", "mp2",  "mpe",   "mpeg", "mpeg2", "mpg", "mpg2",
    "ts",  "vob",    "m2ts", "tts", "m4v", "mp4", "avi", "divx", "mjpeg", "mjpg", "mov",   "qt",  "rmvb",
    "rm",  "ogm",    "mkv",  "asf", "wmv", "mts", "flv", "3gp",  "srt",   "ssa",  "idx",   "sub",
};

// Each entry is a single character once the C++ escapes are read: "\\" is one backslash and "\""
// one double quote. The colon is listed twice, so the ten entries stand for nine characters; the
// repeat does not change the result of a search. Empty names and length limits are outside this
// table.
const wxString InvalidNameChars[INVALID_NAME_CHAR_COUNT] = {
    ":", "/", "\\", "*", ":", "?", "\"", "<", ">", "|",
};
