#include "upload/MyFTP.h"

#include <gtest/gtest.h>

#include <string>

// What a line of a folder's listing (NLST) names: a bare name as it stands,
// the last part of a path, or nothing sure where the line is one of a long
// listing, its name after the file's details (a listing with such a line
// tells nothing, as a refused one).
TEST(FtpListing, ALineIsABareNameOrPathOrTellsNothing)
{
    const struct
    {
        const char* line;
        bool named;         // the line gives a name
        const char* name;   // that name
    } cases[] = {
        {"IMG_0001.JPG", true, "IMG_0001.JPG"},
        {"IMG_0001.JPG\r", true, "IMG_0001.JPG"},
        {"IMG 0002.JPG", true, "IMG 0002.JPG"},
        {"  two blanks in front", true, "  two blanks in front"},
        {"folder/IMG.JPG", true, "IMG.JPG"},
        {"/photo/day/IMG 0003.JPG", true, "IMG 0003.JPG"},
        {"", true, ""},
        {"folder/", true, ""},
        // Names that only begin as a long line does.
        {"drwxr-xr-x", true, "drwxr-xr-x"},
        {"-rw-r--r--x 1 a", true, "-rw-r--r--x 1 a"},
        {"01-01-26 party.jpg", true, "01-01-26 party.jpg"},
        {"01-01-26 12:00AM party.jpg", true, "01-01-26 12:00AM party.jpg"},
        {"2026-01-01 12:00 400003 IMG.JPG", true, "2026-01-01 12:00 400003 IMG.JPG"},
        // The "ls -l" form.
        {"-rw-r--r-- 1 owner group 400003 Jan 01 00:00 IMG_0001.JPG", false, ""},
        {"-rw-r--r--   1 root     root       400003 Jan 01  2026 IMG 0002.JPG\r", false, ""},
        {"drwxrwxr-x    2 ftp      ftp          4096 Dec 14 09:41 day", false, ""},
        {"lrwxrwxrwx 1 owner group 12 Jan 01 00:00 latest -> day/IMG.JPG", false, ""},
        {"-rw-r--r--+ 1 owner group 400003 Jan 01 00:00 IMG.JPG", false, ""},
        {"-rwsr-Sr-T 1 owner group 1 Jan 01 00:00 IMG.JPG", false, ""},
        {"-rw-r--r-- owner group 400003 Jan 01 00:00 IMG.JPG", false, ""},
        // A name that begins as one is taken for one: the listing then tells
        // nothing, which costs no file its place.
        {"-rw-r--r-- notes.txt", false, ""},
        // The MS-DOS form.
        {"01-01-26  12:00AM               400003 IMG_0001.JPG", false, ""},
        {"12-14-2026  09:41PM       <DIR>          day", false, ""},
        {"01-01-26  21:41  400003 IMG 0002.JPG", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        wxString name = "not cleared";
        EXPECT_EQ(MyFTP::ListedName(c.line, &name), c.named);
        EXPECT_EQ(name, wxString::FromUTF8(c.name));
    }
}
