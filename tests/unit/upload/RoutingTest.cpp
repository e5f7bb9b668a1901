#include "platform/Utf8Text.h"
#include "upload/DorvikUploadQueue.h"
#include "upload/DropRouting.h"

#include "tests/support/UploadTestSupport.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <wx/log.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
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
        setup.sink = &sink;
        setup.taskFile = wxString::FromUTF8((folder.Path() + "/DorvikTask.conf").c_str());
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

    std::vector<JobInfo> Jobs()
    {
        std::vector<JobInfo> out;
        for (JobId id : queue->GetJobIds()) {
            JobInfo info;
            if (queue->GetJob(id, &info))
                out.push_back(info);
        }
        return out;
    }

    TempFolder folder;
    RecordingSink sink;
    std::shared_ptr<FixedTagReader> tags;
    std::unique_ptr<DorvikUploadQueue> queue;
};

// Dropped paths as the file system names them, whatever their bytes.
wxArrayString Paths(std::initializer_list<std::string> paths)
{
    wxArrayString out;
    for (const std::string& p : paths)
        out.push_back(FileNameToText(p));
    return out;
}

// The warnings logged while it lives.
struct RecordingLog : wxLog
{
    RecordingLog() : m_old(wxLog::SetActiveTarget(this)) {}
    ~RecordingLog() override { wxLog::SetActiveTarget(m_old); }
    void DoLogTextAtLevel(wxLogLevel level, const wxString& text) override
    {
        if (level == wxLOG_Warning)
            warnings.push_back(text);
    }
    std::vector<wxString> warnings;
    wxLog* m_old;
};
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
    const wxArrayString files =
        Paths({folder.Write("IMG_0001.JPG", 1), folder.Write("README", 1), folder.Write("clip.3gp", 1),
               folder.Write("clip.mp4", 1), folder.Write("a.torrent", 1), folder.Write("acdc.mp3", 1),
               folder.Write("dots.mp3", 1), folder.Write("albumonly.mp3", 1), folder.Write("none.mp3", 1),
               folder.Write("notes.txt", 1)});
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

TEST_F(Routing, FolderBatchKeepsTheTreeAndItsNamesHiddenFilesIncluded)
{
    folder.Write("Trip/day1/x.jpg", 1);
    folder.Write("Trip/y.txt", 1);
    folder.Write("Trip/.DS_Store", 1);
    folder.Write("Trip/.hidden/in.mp3", 1);
    folder.Write("Trip/a\\b/c.txt", 1);
    folder.Write("Trip/..x/d.txt", 1);
    folder.Write("Trip/What? A:B/f.txt", 1);
    folder.Write("Trip/line\nfeed/e.txt", 1);
    std::system(("mkdir -p '" + folder.Path() + "/Empty'").c_str());
    const std::string z = folder.Write("z.pdf", 1);

    queue->AddFiles(Paths({folder.Path() + "/Trip", folder.Path() + "/Empty", z}), true, "public", wxArrayString());
    std::map<wxString, int> got;
    for (const JobInfo& job : Jobs())
        got[job.destination] = job.refused;
    EXPECT_EQ(got, (std::map<wxString, int>{
                       {"public/2015-08-31/Trip/day1/x.jpg", JOB_REFUSED_NOT},
                       {"public/2015-08-31/Trip/y.txt", JOB_REFUSED_NOT},
                       {"public/2015-08-31/Trip/.DS_Store", JOB_REFUSED_NOT},
                       {"public/2015-08-31/Trip/.hidden/in.mp3", JOB_REFUSED_NOT},
                       {"public/2015-08-31/Trip/a_b/c.txt", JOB_REFUSED_NOT},
                       {"public/2015-08-31/Trip/..x/d.txt", JOB_REFUSED_NOT},
                       {"public/2015-08-31/Trip/What? A:B/f.txt", JOB_REFUSED_NOT},
                       {"public/2015-08-31/Trip/line\nfeed/e.txt", JOB_REFUSED_NAME},
                       {"public/2015-08-31/z.pdf", JOB_REFUSED_NOT},
                   }));
    EXPECT_EQ(Jobs().back().destination, "public/2015-08-31/z.pdf");
}

// A file's own name goes to the server as it is; only what no FTP command
// can carry is refused. A second job of the drop for a remote path taken
// already is queued like the first (it takes a free name when it is sent).
// Each file is read by its real name, bytes that are not UTF-8 included.
// Refused jobs say why in their row and are not kept in the task file.
TEST_F(Routing, LocalNamesAreKeptAndOnlyNamesNoCommandCarriesRefused)
{
    const struct
    {
        std::string name;
        const char* destination;   // below public/2015-08-31/, UTF-8
        int refused;
        const char* status;
    } cases[] = {
        {"a?.txt", "a?.txt", JOB_REFUSED_NOT, "Queued"},
        {"a*.txt", "a*.txt", JOB_REFUSED_NOT, "Queued"},
        {"What? A:B.txt", "What? A:B.txt", JOB_REFUSED_NOT, "Queued"},
        {"<x>|\"y\".txt", "<x>|\"y\".txt", JOB_REFUSED_NOT, "Queued"},
        {"tab\there.txt", "tab\there.txt", JOB_REFUSED_NOT, "Queued"},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt", JOB_REFUSED_NOT, "Queued"},
        {"caf\xE9.txt", "caf\xC3\xA9.txt", JOB_REFUSED_NOT, "Queued"},   // Latin-1 on disk
        {"x_y.txt", "x_y.txt", JOB_REFUSED_NOT, "Queued"},
        {"x\\y.txt", "x_y.txt", JOB_REFUSED_NOT, "Queued"},   // a separator to some servers
        {"line\nend.txt", "line\nend.txt", JOB_REFUSED_NAME, "Invalid name"},
        {"cr\r.txt", "cr\r.txt", JOB_REFUSED_NAME, "Invalid name"},
    };
    wxArrayString dropped;
    std::vector<std::string> paths;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        paths.push_back(folder.Write(cases[i].name, i + 1));
        dropped.push_back(FileNameToText(paths.back()));
    }
    // Without the worker, so that the kept jobs are still waiting when read.
    LogCapture log;
    DorvikLogin login;
    login.mac = "02:00:00:00:00:01";
    queue->PlaceDevice(login.mac, "192.0.2.10", UploadDoor::By::Wait);
    queue->AddBatch(dropped, false, "", wxArrayString(), login);
    const std::vector<JobInfo> jobs = Jobs();
    ASSERT_EQ(jobs.size(), sizeof cases / sizeof cases[0]);
    // The log tells every job in order, each refusal right before its job.
    const wxString logged = Logged(log);
    size_t at = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const size_t job = logged.find(wxString::Format("Job %llu: ", jobs[i].id), at);
        ASSERT_NE(job, wxString::npos) << cases[i].name;
        EXPECT_EQ(logged.find("Not uploaded: ", at) < job, cases[i].refused != JOB_REFUSED_NOT) << cases[i].name;
        at = job + 1;
    }
    std::map<JobId, wxString> statusOf;
    for (const JobListMessage& m : sink.Messages())
        if (m.command == JobListMessage::ADD_ITEM)
            statusOf[m.id] = m.status;
    size_t kept = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(jobs[i].destination, "public/2015-08-31/" + wxString::FromUTF8(cases[i].destination));
        EXPECT_EQ(jobs[i].refused, cases[i].refused);
        EXPECT_EQ(jobs[i].state, cases[i].refused ? JOB_ERROR : JOB_QUEUED);
        EXPECT_EQ(statusOf[jobs[i].id], cases[i].status);
        EXPECT_EQ(TextToFileName(jobs[i].fullPath), paths[i]);
        EXPECT_EQ(jobs[i].size, i + 1) << "the file was measured by its real name";
        kept += !cases[i].refused;
    }

    // A refused job put back in line is refused again, without a try.
    queue->Resume({jobs[9].id});
    queue->StartFTPThread();
    JobInfo again;
    WaitUntil([&] { return !queue->GetJob(jobs[9].id, &again) || again.state == JOB_ERROR; });
    EXPECT_EQ(again.state, JOB_ERROR);
    wxString lastStatus;
    for (const JobListMessage& m : sink.Messages())
        if (m.id == jobs[9].id)
            lastStatus = m.status;
    EXPECT_EQ(lastStatus, "Invalid name");
    queue->StopFTPThread();

    queue->SaveTasks();
    std::ifstream in(folder.Path() + "/DorvikTask.conf");
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("Task_Num=" + std::to_string(kept) + "\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("line\\nend"), std::string::npos) << "a refused job is not kept";
}

// Files of one drop that sort to one place, loose files from two folders (a
// drop of files only, or beside a folder): every one is queued and kept in
// the task file, none refused; the worker gives each after the first a free
// name when it is sent.
TEST_F(Routing, FilesOfOneDropWithOneDestinationAreAllQueued)
{
    const std::string trip = folder.Path() + "/Trip";
    const std::string a = folder.Write("cam1/IMG_0001.JPG", 10), b = folder.Write("cam2/IMG_0001.JPG", 20);
    const std::string c = folder.Write("cam1/same.txt", 30), d = folder.Write("cam2/same.txt", 40);
    folder.Write("Trip/x.txt", 50);
    DorvikLogin login;
    login.mac = "02:00:00:00:00:01";
    queue->PlaceDevice(login.mac, "192.0.2.10", UploadDoor::By::Wait);
    RecordingLog log;
    queue->AddBatch(Paths({a, b, c, d}), false, "", wxArrayString(), login);
    queue->AddBatch(Paths({trip, a, b}), true, "public", wxArrayString(), login);
    const std::vector<JobInfo> jobs = Jobs();
    std::vector<wxString> destinations;
    for (const JobInfo& job : jobs) {
        EXPECT_EQ(job.refused, JOB_REFUSED_NOT) << job.fullPath;
        EXPECT_EQ(job.state, JOB_QUEUED) << job.fullPath;
        destinations.push_back(job.destination);
    }
    EXPECT_EQ(destinations, (std::vector<wxString>{"public/2015-08-31/IMG_0001.JPG", "public/2015-08-31/IMG_0001.JPG",
                                                   "public/2015-08-31/same.txt", "public/2015-08-31/same.txt",
                                                   "public/2015-08-31/Trip/x.txt", "public/2015-08-31/IMG_0001.JPG",
                                                   "public/2015-08-31/IMG_0001.JPG"}));
    EXPECT_TRUE(log.warnings.empty()) << log.warnings.front();
    for (const JobListMessage& m : sink.Messages())
        EXPECT_EQ(m.status, "Queued");
    queue->SaveTasks();
    std::ifstream in(folder.Path() + "/DorvikTask.conf");
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("Task_Num=7\n"), std::string::npos) << saved;
}

// A FIFO (or anything else that is not a regular file) is refused at the drop,
// with the reason in its row and in the log, whatever its name says it holds
// and whether it is dropped alone or beside a folder; its tags are not read
// (a FIFO's reader waits for a writer) and it is not kept in the task file.
TEST_F(Routing, AFifoIsRefusedAtTheDrop)
{
    struct CountingTags : MediaTagReader
    {
        void Read(const wxString& path, wxString*, wxString*) override { read.push_back(path); }
        std::vector<wxString> read;
    };
    const std::string at = folder.Path();
    ASSERT_EQ(mkfifo((at + "/pipe.txt").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((at + "/song.mp3").c_str(), 0600), 0);
    const std::string kept = folder.Write("kept.txt", 3);
    folder.Write("Trip/y.txt", 1);
    const struct
    {
        const char* what;
        bool hasDirectory;
        wxArrayString dropped;
        size_t refused;
    } drops[] = {
        {"files", false, Paths({at + "/pipe.txt", at + "/song.mp3", kept}), 2},
        {"files beside a folder", true, Paths({at + "/Trip", at + "/pipe.txt", kept}), 1},
    };
    for (const auto& d : drops) {
        SCOPED_TRACE(d.what);
        auto tags = std::make_shared<CountingTags>();
        DorvikUploadQueue::Setup setup;
        setup.tags = tags;
        setup.sink = &sink;
        const std::string taskFile = at + "/Task-" + (d.hasDirectory ? "b" : "a") + ".conf";
        setup.taskFile = wxString::FromUTF8(taskFile.c_str());
        DorvikUploadQueue q(setup);
        LogCapture log;
        q.AddBatch(d.dropped, d.hasDirectory, "public", wxArrayString(), DorvikLogin());
        size_t refused = 0, queued = 0;
        for (JobId id : q.GetJobIds()) {
            JobInfo info;
            ASSERT_TRUE(q.GetJob(id, &info));
            const bool fifo = info.fullPath.EndsWith("pipe.txt") || info.fullPath.EndsWith("song.mp3");
            EXPECT_EQ(info.refused, fifo ? JOB_REFUSED_NOT_REGULAR : JOB_REFUSED_NOT) << info.fullPath;
            EXPECT_EQ(info.state, fifo ? JOB_ERROR : JOB_QUEUED) << info.fullPath;
            refused += fifo;
            queued += !fifo;
        }
        EXPECT_EQ(refused, d.refused);
        EXPECT_EQ(queued, d.hasDirectory ? 2u : 1u);
        EXPECT_TRUE(tags->read.empty()) << "the tags of a FIFO were read";
        std::map<JobId, wxString> statusOf;
        for (const JobListMessage& m : sink.Messages())
            if (m.command == JobListMessage::ADD_ITEM)
                statusOf[m.id] = m.status;
        for (JobId id : q.GetJobIds()) {
            JobInfo info;
            ASSERT_TRUE(q.GetJob(id, &info));
            if (info.refused) {
                EXPECT_EQ(statusOf[id], "Special file");
            }
        }
        EXPECT_NE(Logged(log).find("pipe.txt (not a regular file)"), wxString::npos) << Logged(log);
        q.SaveTasks();
        std::ifstream in(taskFile);
        const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(saved.find("Task_Num=" + std::to_string(queued) + "\n"), std::string::npos) << saved;
        EXPECT_EQ(saved.find("pipe.txt"), std::string::npos) << saved;
    }
}

// A dropped link to a folder is walked as that folder, under the link's name;
// links inside are followed, to files and to folders alike; a link that leads
// nowhere still makes its job (which fails where the user sees it); a link
// back up ends that branch of the walk with a warning.
TEST_F(Routing, FolderLinksAreWalkedAndALoopEndsTheWalk)
{
    folder.Write("Trip/y.txt", 1);
    folder.Write("Trip/day1/x.jpg", 1);
    folder.Write("Outside/secret.txt", 1);
    const std::string at = folder.Path();
    ASSERT_EQ(symlink((at + "/Outside").c_str(), (at + "/Trip/linked").c_str()), 0);
    ASSERT_EQ(symlink((at + "/Outside/secret.txt").c_str(), (at + "/Trip/s.txt").c_str()), 0);
    ASSERT_EQ(symlink("../../Trip", (at + "/Trip/day1/up").c_str()), 0);
    ASSERT_EQ(symlink((at + "/nowhere").c_str(), (at + "/Trip/gone.txt").c_str()), 0);
    ASSERT_EQ(symlink((at + "/Trip").c_str(), (at + "/TripLink").c_str()), 0);

    RecordingLog log;
    queue->AddFiles(Paths({at + "/TripLink"}), true, "public", wxArrayString());
    const std::vector<wxString> got = Destinations();
    EXPECT_EQ(std::set<wxString>(got.begin(), got.end()), (std::set<wxString>{
                                                              "public/2015-08-31/TripLink/y.txt",
                                                              "public/2015-08-31/TripLink/day1/x.jpg",
                                                              "public/2015-08-31/TripLink/linked/secret.txt",
                                                              "public/2015-08-31/TripLink/s.txt",
                                                              "public/2015-08-31/TripLink/gone.txt",
                                                          }));
    EXPECT_EQ(got.size(), 5u);
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_NE(log.warnings[0].Find("day1/up"), wxNOT_FOUND) << log.warnings[0];
}

TEST_F(Routing, EmptyShareAndDatesTakenPerJob)
{
    int calls = 0;
    queue->SetDateSource([&calls] {
        return calls++ == 0 ? wxDateTime(31, wxDateTime::Aug, 2015, 23, 59, 59)
                            : wxDateTime(1, wxDateTime::Sep, 2015, 0, 0, 0);
    });
    folder.Write("Trip/y.txt", 1);
    const std::string z = folder.Write("z.pdf", 1);
    queue->AddFiles(Paths({folder.Path() + "/Trip", z}), true, "", wxArrayString());
    EXPECT_EQ(Destinations(), (std::vector<wxString>{"/2015-08-31/Trip/y.txt", "/2015-09-01/z.pdf"}));
}
