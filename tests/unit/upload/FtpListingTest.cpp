#include "upload/MyFTP.h"

#include <gtest/gtest.h>

#include <string>

// What a line of a folder's listing (NLST) names: a bare name as it stands,
// the last part of a path, or the name after the file's details in a line of
// a long listing, read as FTP clients read them. A long-form line whose
// details cannot be read names nothing sure (the listing then takes every
// name the line may hold).
TEST(FtpListing, ALineGivesTheNameItHolds)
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
        {"-rw-r--r-- 1 owner group 400003 Jan 01 00:00 IMG_0001.JPG", true, "IMG_0001.JPG"},
        {"-rw-r--r--   1 root     root       400003 Jan 01  2026 IMG 0002.JPG\r", true, "IMG 0002.JPG"},
        {"drwxrwxr-x    2 ftp      ftp          4096 Dec 14 09:41 day", true, "day"},
        {"lrwxrwxrwx 1 owner group 12 Jan 01 00:00 latest -> day/IMG.JPG", true, "latest"},
        {"-rw-r--r-- 1 owner group 9 Jan 01 00:00 a -> b", true, "a -> b"},
        {"-rw-r--r--+ 1 owner group 400003 Jan 01 00:00 IMG.JPG", true, "IMG.JPG"},
        {"-rwsr-Sr-T 1 owner group 1 Jan 01 00:00 IMG.JPG", true, "IMG.JPG"},
        {"-rw-r--r-- owner group 400003 Jan 01 00:00 IMG.JPG", true, "IMG.JPG"},
        {"-rw-r--r-- 1 owner 400003 jan  1 9:41 IMG.JPG", true, "IMG.JPG"},
        {"-rw-r--r-- 1 owner group 400003 01 Jan 2026 IMG.JPG", true, "IMG.JPG"},
        {"-rw-r--r-- 1 owner group 400003 2026-01-01 00:00 IMG.JPG", true, "IMG.JPG"},
        // A group or owner that reads as a size, a name that reads as a date.
        {"-rw-r--r-- 1 500 500 400003 Jan 01 00:00 Jan 01 00:00 x", true, "Jan 01 00:00 x"},
        {"-rw-r--r-- 1 owner group 400003 Jan 01 00:00 dir/IMG.JPG", true, "IMG.JPG"},
        // Details that cannot be read: no name is sure.
        {"-rw-r--r-- notes.txt", false, ""},
        {"-rw-r--r-- 1 owner group 400003 Jan 01 00:00", false, ""},
        {"-rw-r--r-- 1 owner group big Jan 01 00:00 IMG.JPG", false, ""},
        {"-rw-r--r-- 1 owner group 400003 Foo 01 00:00 IMG.JPG", false, ""},
        // The MS-DOS form.
        {"01-01-26  12:00AM               400003 IMG_0001.JPG", true, "IMG_0001.JPG"},
        {"12-14-2026  09:41PM       <DIR>          day", true, "day"},
        {"01-01-26  21:41  400003 IMG 0002.JPG", true, "IMG 0002.JPG"},
        {"01-01-26  09:41AM  400,003 IMG.JPG\r", true, "IMG.JPG"},
        {"01-01-26  12:00AM  400003", true, "01-01-26  12:00AM  400003"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        wxString name = "not cleared";
        EXPECT_EQ(MyFTP::ListedName(c.line, &name), c.named);
        EXPECT_EQ(name, wxString::FromUTF8(c.name));
    }
}

// A listing holds a name that a line gives, or that a line it could not read
// may give; a name after more blanks than one is held read either way.
TEST(FtpListing, ALineThatCannotBeReadLeavesNoNameItMayHoldFree)
{
    FtpListing listing;
    listing.names = {"IMG_0001.JPG"};
    listing.unread = {"-rw-r--r-- notes.txt", "-rw-r--r-- 1 o g 4 Foo 01 00:00 IMG 0002.JPG"};
    const struct
    {
        const char* name;
        bool held;
    } cases[] = {
        {"IMG_0001.JPG", true}, {"notes.txt", true},     {"IMG 0002.JPG", true}, {"0002.JPG", true},
        {"otes.txt", false},    {"IMG_0003.JPG", false}, {"IMG", true},          {"MG", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listing.MayHold(c.name), c.held) << c.name;
}
