#include "upload/DorvikUploadQueue.h"
#include "upload/DropRouting.h"

#include "UploadTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

namespace
{
struct Routing : public ::testing::Test
{
    Routing()
    {
        tags = std::make_shared<FixedTagReader>();
        DorvikUploadQueue::Setup setup;
        setup.tags = tags;
        queue.reset(new DorvikUploadQueue(setup));
        queue->SetDateSource([] { return wxDateTime(31, wxDateTime::Aug, 2015, 12, 0, 0); });
        queue->SetIdleWaitMs(20);
    }

    std::vector<wxString> Destinations()
    {
        std::vector<wxString> out;
        for (JobId id : queue->GetJobIds()) {
            JobInfo info;
            if (queue->GetJob(id, &info))
                out.push_back(info.destination);
        }
        return out;
    }

    TempFolder folder;
    std::shared_ptr<FixedTagReader> tags;
    std::unique_ptr<DorvikUploadQueue> queue;
};

wxArrayString Paths(std::initializer_list<std::string> paths)
{
    wxArrayString out;
    for (const std::string& p : paths)
        out.push_back(wxString::FromUTF8(p.c_str()));
    return out;
}
}

TEST(FileCategory, ByLowerCasedExtension)
{
    struct Case
    {
        const char* path;
        int category;
    } cases[] = {
        {"/a/IMG_0001.JPG", FILE_CATEGORY_PHOTO}, {"/a/README", FILE_CATEGORY_OTHER},
        {"/a/clip.3gp", FILE_CATEGORY_AUDIO},     {"/a/clip.MP4", FILE_CATEGORY_VIDEO},
        {"/a/x.torrent", FILE_CATEGORY_TORRENT},  {"/a/song.flac", FILE_CATEGORY_AUDIO},
        {"/a/notes.txt", FILE_CATEGORY_OTHER},    {"/a/folder/", FILE_CATEGORY_FOLDER},
        {"/a/v.dvr-ms", FILE_CATEGORY_VIDEO},     {"/a/.hidden", FILE_CATEGORY_OTHER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFileCategory(wxFileName(c.path)), c.category) << c.path;
}

TEST(SafePathComponent, OutsideTextNeverLeavesItsFolder)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"AC/DC", "AC_DC"},
        {"Live: Part 1?", "Live_ Part 1_"},
        {"..", "__"},
        {".", "_"},
        {"...and more", "...and more"},
        {"a\\b", "a_b"},
        {"line\nend\r\x01tab\t", "line_end__tab_"},
        {"<x>|\"*", "_x____"},
        {"", ""},
        {" spaced ", " spaced "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafePathComponent(wxString::FromUTF8(c.in)), wxString::FromUTF8(c.out)) << c.in;
}

TEST_F(Routing, BatchOfFilesIsSortedByTypeIntoTheDevicesShares)
{
    tags->tags["clip.3gp"] = {"Artist", "Album"};
    tags->tags["acdc.mp3"] = {"AC/DC", "Live: Part 1?"};
    tags->tags["dots.mp3"] = {"..", "a\\b\x01"};
    tags->tags["albumonly.mp3"] = {"", "Album"};
    const wxArrayString files = Paths({folder.Write("IMG_0001.JPG", 1), folder.Write("README", 1),
                                       folder.Write("clip.3gp", 1), folder.Write("clip.mp4", 1),
                                       folder.Write("a.torrent", 1), folder.Write("acdc.mp3", 1),
                                       folder.Write("dots.mp3", 1), folder.Write("albumonly.mp3", 1),
                                       folder.Write("none.mp3", 1), folder.Write("notes.txt", 1)});
    queue->AddFiles(files, false, "ignored", Paths({"mymusic,rw", "photo,r"}));
    EXPECT_EQ(Destinations(), (std::vector<wxString>{
                                  "photo/2015-08-31/IMG_0001.JPG",
                                  "public/2015-08-31/README",
                                  "music/Artist/Album/clip.3gp",
                                  "public/2015-08-31/clip.mp4",
                                  "admin/download/torrent/a.torrent",
                                  "music/AC_DC/Live_ Part 1_/acdc.mp3",
                                  "music/__/a_b_/dots.mp3",
                                  "music/Album/albumonly.mp3",
                                  "music/none.mp3",
                                  "public/2015-08-31/notes.txt",
                              }));
}

TEST_F(Routing, ShareTestIsCaseSensitiveAndNoDeviceMeansPublic)
{
    tags->tags["song.mp3"] = {"Artist", "Album"};
    const std::string song = folder.Write("song.mp3", 1);
    const std::string clip = folder.Write("clip.mov", 1);
    queue->AddFiles(Paths({song, clip}), false, "", Paths({"Music,rw", "videos,r"}));
    queue->AddFiles(Paths({song}), false, "", wxArrayString());
    EXPECT_EQ(Destinations(), (std::vector<wxString>{"public/Artist/Album/song.mp3", "video/2015-08-31/clip.mov",
                                                     "public/Artist/Album/song.mp3"}));
}

TEST_F(Routing, FolderBatchKeepsTheTreeHiddenFilesIncludedAndNoLinksFollowed)
{
    folder.Write("Trip/day1/x.jpg", 1);
    folder.Write("Trip/y.txt", 1);
    folder.Write("Trip/.DS_Store", 1);
    folder.Write("Trip/.hidden/in.mp3", 1);
    folder.Write("Trip/a\\b/c.txt", 1);
    folder.Write("Trip/..x/d.txt", 1);
    folder.Write("Trip/line\nfeed/e.txt", 1);
    folder.Write("Outside/secret.txt", 1);
    ASSERT_EQ(symlink((folder.Path() + "/Outside").c_str(), (folder.Path() + "/Trip/linked").c_str()), 0);
    ASSERT_EQ(symlink((folder.Path() + "/Outside/secret.txt").c_str(), (folder.Path() + "/Trip/s.txt").c_str()), 0);
    std::system(("mkdir -p '" + folder.Path() + "/Empty'").c_str());
    const std::string z = folder.Write("z.pdf", 1);

    queue->AddFiles(Paths({folder.Path() + "/Trip", folder.Path() + "/Empty", z}), true, "public", wxArrayString());
    const std::vector<wxString> got = Destinations();
    EXPECT_EQ(std::set<wxString>(got.begin(), got.end()),
              (std::set<wxString>{
                  "public/2015-08-31/Trip/day1/x.jpg",
                  "public/2015-08-31/Trip/y.txt",
                  "public/2015-08-31/Trip/.DS_Store",
                  "public/2015-08-31/Trip/.hidden/in.mp3",
                  "public/2015-08-31/Trip/a_b/c.txt",
                  "public/2015-08-31/Trip/..x/d.txt",
                  "public/2015-08-31/Trip/line_feed/e.txt",
                  "public/2015-08-31/z.pdf",
              }));
    EXPECT_EQ(got.size(), 8u);
    EXPECT_EQ(got.back(), "public/2015-08-31/z.pdf");
}

TEST_F(Routing, EmptyShareAndDatesTakenPerJob)
{
    int calls = 0;
    queue->SetDateSource([&calls] {
        return calls++ == 0 ? wxDateTime(31, wxDateTime::Aug, 2015, 23, 59, 59) : wxDateTime(1, wxDateTime::Sep, 2015, 0, 0, 0);
    });
    folder.Write("Trip/y.txt", 1);
    const std::string z = folder.Write("z.pdf", 1);
    queue->AddFiles(Paths({folder.Path() + "/Trip", z}), true, "", wxArrayString());
    EXPECT_EQ(Destinations(), (std::vector<wxString>{"/2015-08-31/Trip/y.txt", "/2015-09-01/z.pdf"}));
}
