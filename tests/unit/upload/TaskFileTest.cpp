#include "upload/DorvikTaskFile.h"
#include "upload/DorvikUploadQueue.h"

#include "core/KTBSaveProblems.h"
#include "platform/PrivateFile.h"
#include "platform/Utf8Text.h"

#include "tests/support/UploadTestSupport.h"
#include "tests/doubles/FakeSecretStore.h"
#include "tests/support/OwnerAccessOnly.h"
#include "tests/support/TaskFileWriter.h"
#include "tests/support/ThreadWait.h"
#include "tests/support/UploadQueueTestAccess.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <wx/fileconf.h>
#include <wx/wfstream.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace
{
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Look-ups wait until the test opens the gate: a load is held at its start.
class GatedSecretStore : public FakeSecretStore
{
public:
    Result Lookup(const wxString& group, const wxString& device, wxString* secret) override
    {
        gate.wait();
        return FakeSecretStore::Lookup(group, device, secret);
    }
    std::shared_future<void> gate;
};

// A queue with this task file and fixed tags.
DorvikUploadQueue::Setup TaskSetup(const wxString& path, std::shared_ptr<SecretStore> secrets = nullptr)
{
    DorvikUploadQueue::Setup setup;
    setup.taskFile = path;
    setup.secrets = std::move(secrets);
    setup.tags = std::make_shared<FixedTagReader>();
    return setup;
}

// A device login where nothing listens: a job that starts fails at once.
DorvikLogin UnreachableLogin()
{
    DorvikLogin login;
    login.account = "admin";
    login.password = "pw";
    login.ip = "127.0.0.1";
    login.mac = "00:11:22:33:44:55";
    login.port = 1;
    return login;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TaskRecord Record(const wxString& file, const wxString& password)
{
    TaskRecord r;
    r.fileName = file;
    r.account = "admin";
    r.password = password;
    r.destination = "public/2015-08-31/" + file.AfterLast('/');
    r.ip = "192.0.2.10";
    r.mac = "00:11:22:33:44:55";
    r.port = 2121;
    return r;
}
}

TEST(TaskFile, SavedTextsComeBackAsTheyWere)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    const wxString odd[] = {
        "/home/u/plain.txt",
        wxString::FromUTF8("/home/u/\"quoted\" = x;#.txt"),
        "/home/u/ leading and trailing ",
        "/home/u/back\\slash\ttab",
        wxString::FromUTF8("/home/u/\xc3\xbc\xe6\x97\xa5\xe6\x9c\xac.mp3"),
        "/home/u/new\nline",
        "/home/u/$HOME.txt",
    };
    std::vector<TaskRecord> saved;
    for (const wxString& f : odd)
        saved.push_back(Record(f, wxString::FromUTF8("p\xc3\xa4ss\"word ")));
    saved[1].started = true;
    saved[1].startedSize = 5000000000ULL;
    saved[1].startedTime = 1440000000;
    TaskFileWriter writer(path, nullptr);
    ASSERT_TRUE(writer.Save(saved));
    EXPECT_EQ(ModeOf(std::string(path.utf8_str())), 0600u);
    EXPECT_EQ(ModeOf(std::string(path.utf8_str()) + ".tmp"), 0u);   // renamed, nothing left beside it

    const std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
    ASSERT_EQ(loaded.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(saved[i].fileName);
        EXPECT_EQ(loaded[i].fileName, saved[i].fileName);
        EXPECT_EQ(loaded[i].password, saved[i].password);
        EXPECT_EQ(loaded[i].destination, saved[i].destination);
        EXPECT_EQ(loaded[i].mac, saved[i].mac);
        EXPECT_EQ(loaded[i].port, 2121);
        EXPECT_EQ(loaded[i].started, saved[i].started);
        EXPECT_EQ(loaded[i].startedSize, saved[i].startedSize);
    }

    // The settings file's own reader reads the same file by the same paths.
    wxFileInputStream in(path);
    wxFileConfig config(in);
    EXPECT_EQ(config.Read("/Info/Task_Num", -1L), 7L);
    EXPECT_EQ(config.Read("/Task-1/FileName", wxString()), odd[1]);
    EXPECT_EQ(config.Read("/Task-3/FileName", wxString()), odd[3]);
    EXPECT_EQ(config.Read("/Task-0/Destination", wxString()), "public/2015-08-31/plain.txt");
}

// The name a job chose or took on the device comes back with it, and whether
// the device took a STOR of it there; a file without the entries (an older
// one) reads as before, its name only chosen, and a value that is no plain
// name in the job's folder is not taken.
TEST(TaskFile, TheNameAJobTookOnTheDeviceIsKept)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    TaskRecord r = Record("/home/u/IMG_0001.JPG", "pw"), chosen = Record("/home/u/c.txt", "pw");
    r.remoteName = wxString::FromUTF8(" IMG_0001 (2) \xc3\xa4.JPG");
    r.remoteNameTaken = true;
    chosen.remoteName = "c (2).txt";
    ASSERT_TRUE(TaskFileWriter(path, nullptr).Save({r, Record("/home/u/b.txt", "pw"), chosen}));
    std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].remoteName, r.remoteName);
    EXPECT_TRUE(loaded[0].remoteNameTaken);
    EXPECT_EQ(loaded[1].remoteName, "");
    EXPECT_FALSE(loaded[1].remoteNameTaken);
    EXPECT_EQ(loaded[2].remoteName, "c (2).txt");
    EXPECT_FALSE(loaded[2].remoteNameTaken);

    const struct
    {
        const char* entry;   // the lines in the file, "" for none
        const char* name;    // what the job takes
        bool taken;
    } cases[] = {
        {"", "", false},
        {"RemoteName=IMG_0001 (2).JPG\n", "IMG_0001 (2).JPG", false},
        {"RemoteName=IMG_0001 (2).JPG\nRemoteNameTaken=1\n", "IMG_0001 (2).JPG", true},
        {"RemoteName=IMG_0001 (2).JPG\nRemoteNameTaken=yes\n", "IMG_0001 (2).JPG", false},
        {"RemoteNameTaken=1\n", "", false},
        {"RemoteName=../IMG_0001.JPG\nRemoteNameTaken=1\n", "", false},
        {"RemoteName=day/IMG_0001.JPG\n", "", false},
        {"RemoteName=..\n", "", false},
        {"RemoteName=.\n", "", false},
        {"RemoteName=IMG\\n0001.JPG\n", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        std::ofstream(std::string(path.utf8_str()), std::ios::trunc)
            << "[Task-0]\nFileName=/home/u/IMG_0001.JPG\nAccount=admin\nPassword=cHc=\n"
               "Destination=photo/2015-08-31/IMG_0001.JPG\nIP=192.0.2.10\nMAC=00:11:22:33:44:55\nPort=21\n"
            << c.entry << "[Info]\nTask_Num=1\n";
        loaded = DorvikTaskFile(path, nullptr).Load();
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0].remoteName, wxString::FromUTF8(c.name));
        EXPECT_EQ(loaded[0].remoteNameTaken, c.taken);
        EXPECT_EQ(loaded[0].destination, "photo/2015-08-31/IMG_0001.JPG");
    }
}

TEST(TaskFile, PasswordsFollowTheSecretStore)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    auto store = std::make_shared<FakeSecretStore>();
    std::vector<TaskRecord> saved = {Record("/a", "secret1"), Record("/b", "secret1"), Record("/c", "")};
    ASSERT_TRUE(TaskFileWriter(path, store).Save(saved));
    std::string text = ReadText(std::string(path.utf8_str()));
    EXPECT_EQ(text.find("secret1"), std::string::npos);
    EXPECT_EQ(text.find("c2VjcmV0MQ"), std::string::npos);   // not even as Base64
    EXPECT_EQ(store->secrets.size(), 1u);
    std::vector<TaskRecord> loaded = DorvikTaskFile(path, store).Load();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].password, "secret1");
    EXPECT_EQ(loaded[1].password, "secret1");
    EXPECT_EQ(loaded[2].password, "");

    // No store reachable: the file keeps the Base64 form, and reads it back.
    store->reachable = false;
    ASSERT_TRUE(TaskFileWriter(path, store).Save(saved));
    text = ReadText(std::string(path.utf8_str()));
    EXPECT_NE(text.find("Password=c2VjcmV0MQ=="), std::string::npos);
    loaded = DorvikTaskFile(path, store).Load();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[1].password, "secret1");
}

// Text in UTF-16 with its byte-order mark, from ASCII text.
static std::string Utf16(const std::string& ascii, bool littleEndian)
{
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii)
        out += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}

static std::string Replaced(const std::string& text, char from, const std::string& to)
{
    std::string out;
    for (char c : text)
        out += c == from ? to : std::string(1, c);
    return out;
}

// A damaged task file gives every upload that can be read whole, says in the
// log what it left out, and is copied aside (0600, byte for byte) before the
// load ends, so no save writes over it first; the user is told when uploads
// are missing.
TEST(TaskFile, DamagedFilesKeepWhatCanBeReadAndACopy)
{
    const std::string jobs = "[Task-0]\nFileName=/a\nDestination=public/a\nId=1\n"
                             "[Task-1]\nFileName=/b\nDestination=public/b\nId=2\n"
                             "[Task-2]\nFileName=/c\nDestination=public/c\nId=3\n";
    const std::string whole = jobs + "[Info]\nTask_Num=3\n";
    const std::string big(300 * 1024, 'x');
    const std::vector<std::string> all = {"/a", "/b", "/c"};
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<std::string> files;   // the uploads read, in order
        bool damaged;                     // a copy is kept
        bool lost;                        // uploads are missing: the user is told
        const char* logged;
    };
    const Case cases[] = {
        {"intact", whole, all, false, false, ""},
        {"negative count", jobs + "[Info]\nTask_Num=-3\n", all, true, false, "not a number"},
        {"overflowing count", jobs + "[Info]\nTask_Num=99999999999999999999999\n", all, true, false, "not a number"},
        {"hexadecimal count", jobs + "[Info]\nTask_Num=0x3\n", all, true, false, "not a number"},
        {"count beyond the groups", jobs + "[Info]\nTask_Num=5\n", all, true, true, "counts 5 uploads but holds 3"},
        {"cut before [Info]", jobs, all, true, true, "cut short"},
        {"cut inside a group", jobs + "[Task-3]\nFileName=/d\nDestina", all, true, true, "[Task-3] could not be read"},
        {"[Task-0] twice",
         "[Task-0]\nFileName=/a\nDestination=public/a\n[Task-0]\nFileName=/b\nDestination=public/b\n"
         "[Info]\nTask_Num=1\n",
         {"/a", "/b"},
         true,
         false,
         "[Task-0] is given again; both uploads are kept"},
        {"[Task-0] twice, the same",
         "[Task-0]\nFileName=/a\nDestination=public/a\n[Task-0]\nFileName=/a\n"
         "Destination=public/a\n[Info]\nTask_Num=1\n",
         {"/a"},
         true,
         false,
         "the same entries; read once"},
        {"a line of 300 KB",
         "[Task-0]\nFileName=/" + big +
             "\nDestination=public/a\n[Task-1]\nFileName=/b\n"
             "Destination=public/b\n[Info]\nTask_Num=2\n",
         {"/b"},
         true,
         true,
         "line 2: longer than 132096 bytes"},
        {"a value of 100 KB",
         "[Task-0]\nFileName=/a\nDestination=public/" + big.substr(0, 100 * 1024) +
             "\n[Task-1]\nFileName=/b\nDestination=public/b\n[Info]\nTask_Num=2\n",
         {"/b"},
         true,
         true,
         "line 3: a value longer than 65536 bytes"},
        {"binary junk", std::string("\x01\xFF\0junk\n", 8) + whole, all, true, false, "neither a group nor an entry"},
        {"lone CR line ends", Replaced(whole, '\n', "\r"), all, false, false, ""},
        {"CR LF line ends", Replaced(whole, '\n', "\r\n"), all, false, false, ""},
        {"UTF-16LE", Utf16(whole, true), all, false, false, ""},
        {"UTF-16BE", Utf16(whole, false), all, false, false, ""},
        {"UTF-16 without its mark", Utf16(whole, true).substr(2), {}, true, true, "neither a group nor an entry"},
    };
    TempFolder folder;
    const std::string path = folder.Path() + "/DorvikTask.conf";
    const std::string copy = path + ".damaged";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(copy.c_str());
        std::ofstream(path, std::ios::binary) << c.text;
        LogCapture log;
        TaskFileLoadReport report;
        std::vector<std::string> files;
        for (const TaskRecord& r : DorvikTaskFile(path, nullptr).Load(&report))
            files.push_back(std::string(r.fileName.utf8_str()));
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(report.damaged, c.damaged);
        EXPECT_EQ(report.UploadsLost(), c.lost);
        EXPECT_NE(Logged(log).find(c.logged), wxString::npos) << Logged(log);
        if (c.damaged) {
            EXPECT_EQ(ReadText(copy), c.text);
            EXPECT_EQ(ModeOf(copy), 0600u);
            EXPECT_EQ(report.copyPath, wxString(copy));
        } else {
            EXPECT_EQ(ModeOf(copy), 0u);
        }
    }
    ::unlink(path.c_str());
    EXPECT_TRUE(DorvikTaskFile(path, nullptr).Load().empty());
}

// Only a regular file is read, without waiting; a link only to a file of the
// user's own. A save never writes through a link: it takes the link's place.
TEST(TaskFile, OnlyARegularFileIsReadAndALinkIsNeverWrittenThrough)
{
    TempFolder folder;
    const std::string path = folder.Path() + "/DorvikTask.conf";
    const std::string target = folder.Path() + "/elsewhere.conf";
    const std::string text = "[Task-0]\nFileName=/a\nDestination=public/a\n[Info]\nTask_Num=1\n";
    const std::vector<TaskRecord> one = {Record("/b", "")};

    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    {
        LogCapture log;
        EXPECT_TRUE(DorvikTaskFile(path, nullptr).Load().empty());
        EXPECT_NE(Logged(log).find("not a regular file"), wxString::npos);
    }
    ASSERT_TRUE(TaskFileWriter(path, nullptr).Save(one));
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(DorvikTaskFile(path, nullptr).Load().size(), 1u);

    // A link to the user's own file is read; the save replaces the link.
    ::unlink(path.c_str());
    std::ofstream(target) << text;
    chmod(target.c_str(), 0644);
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    ASSERT_EQ(DorvikTaskFile(path, nullptr).Load().size(), 1u);
    ASSERT_TRUE(TaskFileWriter(path, nullptr).Save(one));
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadText(target), text);
    EXPECT_EQ(ModeOf(target), 0644u);

    // A link to somebody else's file is not read.
    ::unlink(path.c_str());
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    {
        LogCapture log;
        EXPECT_TRUE(DorvikTaskFile(path, nullptr).Load().empty());
        EXPECT_NE(Logged(log).find("symbolic link to no file of yours"), wxString::npos);
    }

    // A link left at the temporary name is not written through either.
    ::unlink(path.c_str());
    ASSERT_EQ(symlink(target.c_str(), (path + ".tmp").c_str()), 0);
    ASSERT_TRUE(TaskFileWriter(path, nullptr).Save(one));
    EXPECT_EQ(ReadText(target), text);
    EXPECT_EQ(DorvikTaskFile(path, nullptr).Load().size(), 1u);
}

// Bytes that are not UTF-8 (written by hand or by another program) come back
// as they were on the next save: the account, the destination and the local
// file do not change.
TEST(TaskFile, BytesOutsideUtf8AreKeptOnTheNextSave)
{
    TempFolder folder;
    const std::string path = folder.Path() + "/DorvikTask.conf";
    const std::string local = folder.Write("caf\xE9.txt", 3);
    const std::string group = "[Task-0]\nFileName=" + local +
                              "\nAccount=adm\xE9n\nDestination=public/caf\xE9/x\xFF.txt\n"
                              "IP=127.0.0.1\nMAC=00:11:22:33:44:55\nPort=1\n";
    std::ofstream(path, std::ios::binary) << group << "Password=cHc=\n[Info]\nTask_Num=1\n";
    {
        DorvikUploadQueue::Setup setup = TaskSetup(wxString::FromUTF8(path.c_str()));
        DorvikUploadQueue queue(setup);
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        queue.PauseWorker();
        queue.LoadTasks();
        queue.WaitForLoad();
        ASSERT_EQ(queue.GetJobCount(), 1u);
        JobInfo info;
        ASSERT_TRUE(queue.GetJob(queue.GetJobIds()[0], &info));
        EXPECT_EQ(info.size, 3u);   // the local file is found by its own name
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.2", UploadDoor::By::Choice);   // the device moved
        queue.SaveTasks();
    }
    const std::string saved = ReadText(path);
    EXPECT_NE(saved.find("FileName=" + local + "\nAccount=adm\xE9n\nDestination=public/caf\xE9/x\xFF.txt\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("IP=127.0.0.2"), std::string::npos);
}

// The next save after a damaged load keeps the uploads it read and adds the
// new ones; the file as it was stays beside it, and the queue says so.
TEST(TaskFile, TheSaveAfterADamagedLoadKeepsItsUploadsAndTheCopy)
{
    TempFolder folder;
    const std::string path = folder.Path() + "/DorvikTask.conf";
    std::string text;
    for (int i = 0; i < 3; ++i)
        text += "[Task-" + std::to_string(i) + "]\nFileName=" + folder.Write("f" + std::to_string(i), 3) +
                "\nDestination=public/f" + std::to_string(i) + "\nIP=127.0.0.1\nPort=1\n";
    std::ofstream(path, std::ios::binary) << text;   // cut before [Info]
    std::vector<TaskFileLoadReport> told;
    {
        DorvikUploadQueue::Setup setup = TaskSetup(wxString::FromUTF8(path.c_str()));
        setup.damagedTaskFile = [&told](const TaskFileLoadReport& r) { told.push_back(r); };
        DorvikUploadQueue queue(setup);
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        queue.PauseWorker();
        queue.LoadTasks();
        queue.WaitForLoad();
        queue.AppendMiscToList(wxFileName(folder.Write("new", 3)), "public", false, wxString(), UnreachableLogin());
        queue.SaveTasks();
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].UploadsLost());
    EXPECT_EQ(ReadText(path + ".damaged"), text);
    const std::vector<TaskRecord> now = DorvikTaskFile(path, nullptr).Load();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[0].fileName.AfterLast('/'), "f0");
    EXPECT_EQ(now[3].fileName.AfterLast('/'), "new");
}

TEST(TaskFile, JournalMarksTransfersStartedAfterTheLastSave)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    std::vector<TaskRecord> saved = {Record("/a", ""), Record("/b", "")};
    saved[0].id = 7;
    saved[1].id = 9;
    TaskFileWriter writer(path, nullptr);
    DorvikTaskFile& file = writer.File();
    ASSERT_TRUE(writer.Save(saved));
    file.AppendStart(9, 4096, 1440000000, FileVersionDetail());
    file.AppendStart(42, 1, 1, FileVersionDetail());   // a job that was never saved
    EXPECT_EQ(ModeOf(std::string(file.GetJournalPath().utf8_str())), 0600u);
    std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_FALSE(loaded[0].started);
    EXPECT_TRUE(loaded[1].started);
    EXPECT_EQ(loaded[1].startedSize, 4096u);
    EXPECT_EQ(loaded[1].startedTime, 1440000000);
    // A save takes the journal in.
    ASSERT_TRUE(writer.Save(saved));
    EXPECT_TRUE(ReadText(std::string(file.GetJournalPath().utf8_str())).empty());
}

// Names on the device as long as a file system gives them (255 bytes), in
// any script, come back from every line of the journal that names them: a
// start, a transfer's end with what the device holds, a completion.
TEST(TaskFile, LongNamesAreReadBackFromEveryJournalLine)
{
    std::string cyrillic, chinese;
    for (int n = 0; n < 102; ++n)
        cyrillic += "\xd0\x96";   // Ж
    for (int n = 0; n < 75; ++n)
        chinese += "\xe4\xb8\xad";   // 中
    const std::string names[] = {std::string(16, 'a') + ".jpg", std::string(196, 'b') + ".jpg",
                                 std::string(246, 'c') + ".jpg", cyrillic + ".mp4", chinese + ".mp4"};
    enum Line
    {
        START,
        PROGRESS,
        COMPLETION
    };
    for (const std::string& bytes : names) {
        for (const Line kind : {START, PROGRESS, COMPLETION}) {
            const wxString name = wxString::FromUTF8(bytes.c_str());
            SCOPED_TRACE(std::to_string(bytes.size()) + " bytes, " +
                         (kind == START      ? "start"
                          : kind == PROGRESS ? "progress"
                                             : "completion"));
            TempFolder folder;
            const wxString path = folder.Path() + "/DorvikTask.conf";
            LogCapture log;
            {
                TaskFileWriter writer(path, nullptr);
                TaskRecord r = Record("/home/u/" + name, "");
                r.id = 4;
                ASSERT_TRUE(writer.Save({r}));
                ASSERT_TRUE(writer.RecordStart(4, 1 << 20, 1765700000, FileVersionDetail(), nullptr, name));
                if (kind != START)
                    writer.EndTransfer(4, kind == COMPLETION, kind == PROGRESS ? 4096 : 0);
                // A kill: what the journal holds is all there is.
                std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
                ASSERT_EQ(loaded.size(), 1u);
                EXPECT_EQ(loaded[0].remoteName, name);
                EXPECT_TRUE(loaded[0].remoteNameTaken);
                EXPECT_EQ(loaded[0].started, kind != COMPLETION);
                EXPECT_EQ(loaded[0].onDevice, kind == PROGRESS ? 4096u : 0u);
                EXPECT_EQ(loaded[0].completed, kind == COMPLETION);
            }
            EXPECT_EQ(Logged(log).Find("longer than"), wxNOT_FOUND) << Logged(log);
        }
    }
}

// A name longer than the 255 bytes a device holds (an earlier version
// numbered a long name past them, and the device refused its STOR) names no
// file of the job: whether the file, a start line or a job line of the
// journal gives it, the job comes back not begun and with no name, and takes
// a free name as a new job does. A name of 255 bytes is kept.
TEST(TaskFile, ANameLongerThanADeviceHoldsIsNoStart)
{
    std::string stem;
    for (int n = 0; n < 83; ++n)
        stem += "\xe8\xa7\x86";                                                             // 视: 249 bytes
    const wxString tooLong = wxString::FromUTF8((stem + " (2).JPG").c_str());               // 257 bytes
    const wxString fits = wxString::FromUTF8((stem.substr(3) + "a (2).JPG").c_str());       // 255 bytes
    const wxString oneOver = wxString::FromUTF8((stem.substr(3) + "ab (2).JPG").c_str());   // 256 bytes
    ASSERT_EQ(TextToFileName(tooLong).size(), 257u);
    ASSERT_EQ(TextToFileName(fits).size(), 255u);
    ASSERT_EQ(TextToFileName(oneOver).size(), 256u);
    enum Where
    {
        FILE_ENTRY,
        START_LINE,
        JOB_LINE
    };
    for (const wxString& name : {tooLong, oneOver, fits}) {
        for (const Where where : {FILE_ENTRY, START_LINE, JOB_LINE}) {
            SCOPED_TRACE(std::to_string(TextToFileName(name).size()) + " bytes, " +
                         (where == FILE_ENTRY   ? "in the file"
                          : where == START_LINE ? "in a start line"
                                                : "in a job line"));
            TempFolder folder;
            const wxString path = folder.Path() + "/DorvikTask.conf";
            TaskFileWriter writer(path, nullptr);
            TaskRecord r = Record("/home/u/IMG_0001.JPG", "");
            r.id = 4;
            if (where == FILE_ENTRY) {
                r.started = true;
                r.startedSize = 1 << 20;
                r.startedTime = 1765700000;
                r.onDevice = 4096;
                r.remoteName = name;
                r.remoteNameTaken = true;
            }
            ASSERT_TRUE(writer.Save({r}));
            if (where != FILE_ENTRY) {
                ASSERT_TRUE(writer.RecordStart(4, 1 << 20, 1765700000, FileVersionDetail(), nullptr, name));
            }
            if (where == JOB_LINE)
                writer.EndTransfer(4, false, 4096);
            const std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
            ASSERT_EQ(loaded.size(), 1u);
            const bool kept = name == fits;
            EXPECT_EQ(loaded[0].remoteName, kept ? name : wxString());
            EXPECT_EQ(loaded[0].remoteNameTaken, kept);
            EXPECT_EQ(loaded[0].started, kept);
            EXPECT_EQ(loaded[0].onDevice, kept && where != START_LINE ? 4096u : 0u);
        }
    }
}

// A journal line longer than any the program writes is said in the log, and
// the lines after it are read.
TEST(TaskFile, AJournalLineOverTheLimitIsToldAndTheNextOnesRead)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    std::vector<TaskRecord> saved = {Record("/a", ""), Record("/b", "")};
    saved[0].id = 7;
    saved[1].id = 9;
    ASSERT_TRUE(TaskFileWriter(path, nullptr).Save(saved));
    std::ofstream(std::string(path.utf8_str()) + ".journal", std::ios::binary)
        << "S 7 2048 1440000001 " << std::string(DorvikTaskFile::MAX_LINE, 'x') << "\nS 9 4096 1440000000\n";
    LogCapture log;
    const std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_FALSE(loaded[0].started);
    EXPECT_TRUE(loaded[1].started);
    EXPECT_NE(Logged(log).Find("line 1: longer than"), wxNOT_FOUND) << Logged(log);
}

// A line read from the journal at a start is never written to it again:
// across kills and restarts, with changes between them, each line is there
// once, and the journal holds no more than what changed.
TEST(TaskFile, AJournalLineReadIsNeverWrittenAgain)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    const std::string journal = std::string(path.utf8_str()) + ".journal";
    std::vector<TaskRecord> saved;
    for (unsigned long long id = 1; id <= 6; ++id) {
        saved.push_back(Record(wxString::Format("/photo%llu.jpg", id), ""));
        saved.back().id = id;
    }
    ASSERT_TRUE(TaskFileWriter(path, nullptr).Save(saved));
    size_t written = 0;
    for (unsigned long long run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        // A start of the program reads the file and its journal; two jobs
        // complete, and the program is killed.
        DorvikTaskFile file(path, nullptr);
        const std::vector<TaskRecord> loaded = file.Load();
        ASSERT_EQ(loaded.size(), 6u);
        for (const TaskRecord& r : loaded)
            EXPECT_EQ(r.completed, r.id <= 2 * run) << r.id;
        for (unsigned long long id = 2 * run + 1; id <= 2 * run + 2; ++id) {
            JobProgress done;
            done.id = id;
            done.completed = true;
            ASSERT_TRUE(file.AppendJobLine([&] { return DorvikTaskFile::JobLine(done); }));
            ++written;
        }
        std::istringstream in(ReadText(journal));
        std::set<std::string> lines;
        size_t count = 0;
        for (std::string line; std::getline(in, line); ++count)
            EXPECT_TRUE(lines.insert(line).second) << "written twice: " << line;
        EXPECT_EQ(count, written);
    }
}

// A journal removed, or replaced by another file, between a start's load and
// its first line: the lines the load read go into the journal made anew with
// that line, and a restart reads them.
TEST(TaskFile, TheLinesALoadReadOutliveItsJournalRemovedOrReplaced)
{
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        TempFolder folder;
        const wxString path = folder.Path() + "/DorvikTask.conf";
        const std::string journal = std::string(path.utf8_str()) + ".journal";
        std::vector<TaskRecord> saved = {Record("/a", ""), Record("/b", "")};
        saved[0].id = 7;
        saved[1].id = 9;
        TaskFileWriter writer(path, nullptr);
        ASSERT_TRUE(writer.Save(saved));
        ASSERT_TRUE(writer.File().AppendStart(7, 2048, 1440000001, FileVersionDetail()));
        DorvikTaskFile file(path, nullptr);
        ASSERT_EQ(file.Load().size(), 2u);
        // Moved away, not unlinked: a new journal cannot take its inode.
        ASSERT_EQ(::rename(journal.c_str(), (journal + ".old").c_str()), 0);
        if (replaced)
            std::ofstream(journal) << "";
        ASSERT_TRUE(file.AppendStart(9, 4096, 1440000000, FileVersionDetail()));
        const std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
        ASSERT_EQ(loaded.size(), 2u);
        EXPECT_TRUE(loaded[0].started) << "the start the load read is lost: " << ReadText(journal);
        EXPECT_TRUE(loaded[1].started);
    }
}

// A line longer than the reader takes is refused by the writer, and said:
// nothing of it reaches the journal, and the next line is written and read.
TEST(TaskFile, AJournalLineOverTheLimitIsNeverWritten)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    std::vector<TaskRecord> saved = {Record("/a", ""), Record("/b", "")};
    saved[0].id = 7;
    saved[1].id = 9;
    TaskFileWriter writer(path, nullptr);
    ASSERT_TRUE(writer.Save(saved));
    LogCapture log;
    int error = 0;
    EXPECT_FALSE(writer.File().AppendStart(7, 2048, 1440000001, FileVersionDetail(),
                                           wxString(DorvikTaskFile::MAX_LINE, 'x'), &error));
    EXPECT_EQ(error, EOVERFLOW);
    ASSERT_TRUE(writer.File().AppendStart(9, 4096, 1440000000, FileVersionDetail()));
    const std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_FALSE(loaded[0].started);
    EXPECT_TRUE(loaded[1].started);
    EXPECT_NE(Logged(log).Find("a journal line may have; not written"), wxNOT_FOUND) << Logged(log);
    EXPECT_EQ(Logged(log).Find("not read"), wxNOT_FOUND) << Logged(log);
}

// Every change a job line says is applied at a restart, over what the start
// line before it said: its end with what the device holds, a completion, a
// transfer started over (no start, no name), another name chosen.
TEST(TaskFile, EveryChangeAJobLineSaysIsApplied)
{
    const auto progress = [](std::function<void(JobProgress*)> change) {
        JobProgress p;
        p.id = 9;
        p.remoteName = "b.jpg";
        p.remoteNameTaken = true;
        p.started = true;
        p.startedSize = 4096;
        p.startedTime = 1440000000;
        change(&p);
        return p;
    };
    const struct
    {
        const char* what;
        JobProgress line;
    } cases[] = {
        {"ended with bytes on the device", progress([](JobProgress* p) { p->onDevice = 1000; })},
        {"completed", progress([](JobProgress* p) {
             p->started = false;
             p->completed = true;
         })},
        {"started over", progress([](JobProgress* p) {
             p->started = false;
             p->remoteName.clear();
             p->remoteNameTaken = false;
         })},
        {"another name chosen", progress([](JobProgress* p) {
             p->started = false;
             p->remoteName = "b (2).jpg";
             p->remoteNameTaken = false;
         })},
        {"a start of another version", progress([](JobProgress* p) {
             p->startedSize = 8192;
             p->startedTime = 1440000100;
             p->startedDetail.known = true;
             p->startedDetail.mtimeNs = 5;
             p->startedDetail.ctime = 1440000101;
             p->startedDetail.ctimeNs = 6;
             p->startedDetail.inode = 77;
             p->onDevice = 100;
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const wxString path = folder.Path() + "/DorvikTask.conf";
        TaskRecord saved = Record("/b", "");
        saved.id = 9;
        ASSERT_TRUE(TaskFileWriter(path, nullptr).Save({saved}));
        DorvikTaskFile file(path, nullptr);
        ASSERT_EQ(file.Load().size(), 1u);
        ASSERT_TRUE(file.AppendStart(9, 4096, 1440000000, FileVersionDetail(), "b.jpg"));
        ASSERT_TRUE(file.AppendJobLine([&] { return DorvikTaskFile::JobLine(c.line); }));
        const std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
        ASSERT_EQ(loaded.size(), 1u);
        const JobProgress& got = loaded[0];
        EXPECT_EQ(got.remoteName, c.line.remoteName);
        EXPECT_EQ(got.remoteNameTaken, c.line.remoteNameTaken);
        EXPECT_EQ(got.started, c.line.started);
        if (c.line.started) {
            EXPECT_EQ(got.startedSize, c.line.startedSize);
            EXPECT_EQ(got.startedTime, c.line.startedTime);
            EXPECT_EQ(got.startedDetail.known, c.line.startedDetail.known);
            EXPECT_TRUE(!got.startedDetail.known || got.startedDetail.SameAs(c.line.startedDetail));
            EXPECT_EQ(got.onDevice, c.line.onDevice);
        }
        EXPECT_EQ(got.completed, c.line.completed);
    }
}

// A job line that a crash or a power cut left without its end is not read,
// whatever of it stands: the line before it says the job's latest.
TEST(TaskFile, ATornJobLineIsNotRead)
{
    const std::string before = "J\tId=9\tRemoteName=b.jpg\tRemoteNameTaken=1\tStartedSize=4096\tStartedTime=1440000000"
                               "\tOnDevice=1000\n";
    const char* const torn[] = {
        "J\tId=9\tRemoteName=b.jpg\tRemoteNameTaken=1\tCompleted=1",
        "J\tId=9\tRemoteName=b.jpg\tRemoteNameTaken=1\tStartedSize=4096\tStartedTime=1440000000\tOnDevice=40",
        "J\tId=9\tRemoteName=b (2).jpg",
    };
    for (const char* tail : torn) {
        SCOPED_TRACE(tail);
        TempFolder folder;
        const wxString path = folder.Path() + "/DorvikTask.conf";
        TaskRecord saved = Record("/b", "");
        saved.id = 9;
        ASSERT_TRUE(TaskFileWriter(path, nullptr).Save({saved}));
        std::ofstream(std::string(path.utf8_str()) + ".journal", std::ios::binary) << before << tail;
        const std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_FALSE(loaded[0].completed);
        EXPECT_TRUE(loaded[0].started);
        EXPECT_EQ(loaded[0].onDevice, 1000u);
        EXPECT_EQ(loaded[0].remoteName, "b.jpg");
    }
}

// A journal that is a hard link to a file elsewhere (made before the run, or
// while it runs) is neither given the program's mode, written nor emptied by a
// save: a new journal takes its name, and the other file stays as it was.
TEST(TaskFile, AJournalWithAnotherNameIsLeftAsItIs)
{
    for (bool whileRunning : {false, true}) {
        SCOPED_TRACE(whileRunning ? "linked while the program runs" : "linked before the run");
        TempFolder folder;
        const wxString path = folder.Path() + "/DorvikTask.conf";
        const std::string journal = std::string(path.utf8_str()) + ".journal";
        const std::string other = folder.Path() + "/notes.txt";
        std::vector<TaskRecord> saved = {Record("/a", "")};
        saved[0].id = 9;
        TaskFileWriter writer(path, nullptr);
        DorvikTaskFile& file = writer.File();
        ASSERT_TRUE(writer.Save(saved));
        std::string before = "my notes\n";
        std::ofstream(other) << before;
        ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
        if (whileRunning) {
            ASSERT_TRUE(file.AppendStart(9, 1, 1, FileVersionDetail()));
            ASSERT_EQ(::unlink(other.c_str()), 0);
            ASSERT_EQ(::link(journal.c_str(), other.c_str()), 0);
            ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
            before = ReadText(other);
        } else {
            ASSERT_EQ(::link(other.c_str(), journal.c_str()), 0);
        }
        ASSERT_TRUE(file.AppendStart(9, 4096, 1440000000, FileVersionDetail()));
        const std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_TRUE(loaded[0].started);
        EXPECT_EQ(loaded[0].startedSize, 4096u);
        ASSERT_TRUE(writer.Save(saved));
        EXPECT_EQ(ReadText(other), before);
        EXPECT_EQ(ModeOf(other), 0644u);
    }
}

// A journal the program may write but not read (mode 0200), met when a start
// is to be written: it is set aside with what it holds, said once, and the
// start goes into a new journal of the program's own. Run as a user is.
TEST(TaskFile, AJournalThatCannotBeReadIsSetAsideAndTheStartRecorded)
{
    TempFolder folder;
    OwnerAccessOnly asUser;
    ASSERT_TRUE(asUser.Ok());
    LogCapture log;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    const std::string journal = std::string(path.utf8_str()) + ".journal";
    std::vector<TaskRecord> saved = {Record("/a", "")};
    saved[0].id = 9;
    TaskFileWriter writer(path, nullptr);
    DorvikTaskFile& file = writer.File();
    ASSERT_TRUE(writer.Save(saved));
    std::ofstream(journal) << "kept\n";
    ASSERT_EQ(::chmod(journal.c_str(), 0200), 0);
    ASSERT_TRUE(file.AppendStart(9, 4096, 1440000000, FileVersionDetail()));
    ASSERT_TRUE(file.AppendStart(9, 4097, 1440000000, FileVersionDetail()));
    EXPECT_EQ(ModeOf(journal), 0600u);
    const std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded[0].started);
    EXPECT_EQ(loaded[0].startedSize, 4097u);
    ASSERT_EQ(::chmod((journal + ".denied").c_str(), 0600), 0);
    EXPECT_EQ(ReadText(journal + ".denied"), "kept\n");
    EXPECT_EQ(Count(Logged(log), "it is kept as"), 1) << Logged(log);
}

// A start keeps what tells the file's version beyond its size and whole
// second, through the journal and through a save; one recorded without it (by
// an earlier version) reads as started, with the detail unknown.
TEST(TaskFile, AStartKeepsTheFilesVersion)
{
    FileVersionDetail detail;
    detail.known = true;
    detail.mtimeNs = 123456789;
    detail.ctime = 1440000001;
    detail.ctimeNs = 987654321;
    detail.inode = 4200000000123ull;
    struct Case
    {
        const char* name;
        std::string journal;   // the journal's text; "" when written by AppendStart
        bool saved;            // taken in by a save before the load
        bool known;
    } cases[] = {
        {"journal", "", false, true},
        {"saved", "", true, true},
        {"earlier journal line", "S 9 4096 1440000000\n", false, false},
        {"earlier journal line, saved", "S 9 4096 1440000000\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const wxString path = folder.Path() + "/DorvikTask.conf";
        std::vector<TaskRecord> records = {Record("/a", "")};
        records[0].id = 9;
        TaskFileWriter writer(path, nullptr);
        DorvikTaskFile& file = writer.File();
        ASSERT_TRUE(writer.Save(records));
        if (c.journal.empty())
            ASSERT_TRUE(file.AppendStart(9, 4096, 1440000000, detail));
        else
            std::ofstream(std::string(file.GetJournalPath().utf8_str())) << c.journal;
        std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
        if (c.saved) {
            ASSERT_TRUE(writer.Save(loaded));
            loaded = DorvikTaskFile(path, nullptr).Load();
        }
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_TRUE(loaded[0].started);
        EXPECT_EQ(loaded[0].startedSize, 4096u);
        EXPECT_EQ(loaded[0].startedTime, 1440000000);
        EXPECT_EQ(loaded[0].startedDetail.known, c.known);
        if (c.known) {
            EXPECT_TRUE(loaded[0].startedDetail.SameAs(detail));
        }
    }
}

// A task file without ids (an older one, or one written by hand) numbers its
// jobs by their place; a run that could not write the ids over it journals
// its transfers under those numbers, and a restart must know them.
TEST(TaskFile, AFileWithoutIdsIsMatchedByItsJournal)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    std::string text;
    for (int n = 0; n < 3; ++n)
        text += "[Task-" + std::to_string(n) + "]\nFileName=/f" + std::to_string(n) +
                "\nAccount=admin\nPassword=\nDestination=public/f" + std::to_string(n) +
                "\nIP=192.0.2.10\nMAC=00:11:22:33:44:55\nPort=21\n";
    std::ofstream(std::string(path.utf8_str())) << text << "[Info]\nTask_Num=3\n";
    DorvikTaskFile file(path, nullptr);
    ASSERT_TRUE(file.AppendStart(2, 4096, 1440000000, FileVersionDetail()));
    const std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_FALSE(loaded[0].started);
    EXPECT_TRUE(loaded[1].started);
    EXPECT_EQ(loaded[1].startedSize, 4096u);
    EXPECT_EQ(loaded[1].startedTime, 1440000000);
    EXPECT_FALSE(loaded[2].started);
}

// Ids from a load's first free one on name no job of the file and no start
// line of its journal, also one whose job left the file, or whose file is
// missing, and none the run that saved the file had given (a journal line of
// a job that left the file may stay on the disk where its emptying did not):
// a job given such an id is never taken for a line written for another.
TEST(TaskFile, NoIdTheFileOrItsJournalNamesIsFree)
{
    const struct
    {
        const char* name;
        bool file;             // a file with jobs 7 and 9
        std::string journal;   // the journal's text
        unsigned long long firstFree;
        const char* lastId = nullptr;   // its "Info/Last_Id" line in place of the saved one
    } cases[] = {
        {"the file's jobs", true, "", 10},
        {"a start of one of them", true, "S 9 4096 1440000000\n", 10},
        {"a start of a job that left the file", true, "S 12 4096 1440000000\nP 14 1 1\n", 13},
        {"no file", false, "S 5 4096 1440000000 1 2 3 4\n", 6},
        {"nothing", false, "", 1},
        {"ids given beyond the file's jobs", true, "", 16, "Last_Id=15\n"},
        {"ids given, and a start above them", true, "S 20 4096 1440000000\n", 21, "last_id = 15\n"},
        {"an older file, without the highest id given", true, "", 10, ""},
        {"a highest id given that is no number", true, "", 10, "Last_Id=fifteen\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const wxString path = folder.Path() + "/DorvikTask.conf";
        if (c.file) {
            std::vector<TaskRecord> saved = {Record("/a", ""), Record("/b", "")};
            saved[0].id = 7;
            saved[1].id = 9;
            ASSERT_TRUE(TaskFileWriter(path, nullptr).Save(saved));
            if (c.lastId) {
                std::string text = ReadText(std::string(path.utf8_str()));
                const size_t at = text.find("Last_Id=9\n");
                ASSERT_NE(at, std::string::npos) << text;
                text.replace(at, 10, c.lastId);
                std::ofstream(std::string(path.utf8_str())) << text;
            }
        }
        if (!c.journal.empty())
            std::ofstream(std::string(path.utf8_str()) + ".journal") << c.journal;
        DorvikTaskFile file(path, nullptr);
        TaskFileLoadReport report;
        file.Load(&report);
        EXPECT_FALSE(report.damaged);
        EXPECT_EQ(file.FirstFreeId(), c.firstFree);
    }
}

// The ids of jobs that left the queue are not given again after a restart:
// each save keeps the highest id given so far.
TEST(TaskFile, TheIdsOfJobsThatLeftTheQueueAreNotGivenAgain)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    const DorvikLogin login = UnreachableLogin();
    auto drop = [&](DorvikUploadQueue& queue, const char* name) {
        return queue.AppendMiscToList(wxFileName(folder.Write(name, 3)), "public", false, wxString(), login);
    };
    JobId last = 0;
    {
        DorvikUploadQueue queue(TaskSetup(path));
        queue.PauseWorker();
        const JobId kept = drop(queue, "a");
        const JobId second = drop(queue, "b");
        last = drop(queue, "c");
        queue.Remove({second, last});
        ASSERT_EQ(queue.GetJobIds(), std::vector<JobId>{kept});
    }   // the exit's save
    EXPECT_NE(ReadText(std::string(path.utf8_str())).find("Last_Id=" + std::to_string(last) + "\n"), std::string::npos);
    DorvikUploadQueue restored(TaskSetup(path));
    restored.PauseWorker();
    restored.LoadTasks();
    restored.WaitForLoad();
    EXPECT_EQ(drop(restored, "d"), last + 1);
}

// A journal whose tail a crash or a power cut left torn (a line without its
// end, or NUL bytes where what was written did not reach the disk) is cut
// back to its last whole line before the next run appends to it: the start
// that run records reads whole, and so do the lines before the tear.
TEST(TaskFile, ATornJournalTailIsCutBackBeforeTheNextStart)
{
    const struct
    {
        const char* name;
        std::string tail;
    } cases[] = {
        {"a line without its end", "S 9 40"},
        {"a whole line without its end", "S 9 4096 1440000000"},
        {"NUL bytes", std::string(37, '\0')},
        {"a line cut short, then NUL bytes", "S 9 4096 14" + std::string(5000, '\0')},
    };
    // A start line as AppendStart writes it: "S" and three or seven numbers.
    const auto whole = [](const std::string& line) {
        std::istringstream in(line);
        std::string word;
        size_t numbers = 0;
        if (!(in >> word) || word != "S")
            return false;
        while (in >> word) {
            if (word.find_first_not_of("0123456789") != std::string::npos)
                return false;
            ++numbers;
        }
        return (numbers == 3 || numbers == 7) && line.find("  ") == std::string::npos;
    };
    for (const auto& c : cases) {
        for (const bool lineBefore : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (lineBefore ? ", after a whole line" : ", alone"));
            TempFolder folder;
            const wxString path = folder.Path() + "/DorvikTask.conf";
            const std::string journal = std::string(path.utf8_str()) + ".journal";
            std::vector<TaskRecord> saved = {Record("/a", ""), Record("/b", "")};
            saved[0].id = 7;
            saved[1].id = 9;
            ASSERT_TRUE(TaskFileWriter(path, nullptr).Save(saved));
            std::ofstream(journal, std::ios::binary) << (lineBefore ? "S 7 2048 1440000001\n" : "") << c.tail;

            // The next run: its load, then a start.
            LogCapture log;
            TaskFileWriter next(path, nullptr);
            ASSERT_EQ(next.File().Load().size(), 2u);
            ASSERT_TRUE(next.RecordStart(9, 4096, 1440000000, FileVersionDetail()));
            EXPECT_NE(Logged(log).Find("cut short"), wxNOT_FOUND) << Logged(log);

            const std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load();
            ASSERT_EQ(loaded.size(), 2u);
            EXPECT_EQ(loaded[0].started, lineBefore);
            EXPECT_TRUE(loaded[1].started);
            EXPECT_EQ(loaded[1].startedSize, 4096u);
            EXPECT_EQ(loaded[1].startedTime, 1440000000);
            const std::string text = ReadText(journal);
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), '\n');
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);)
                EXPECT_TRUE(whole(line)) << "a journal line that reads as no start: " << line;
        }
    }
}

namespace
{
// Fails the next `failures` syncs of a folder with EIO.
class FailingFolderSyncs : public SyncWatcher
{
public:
    explicit FailingFolderSyncs(int failures) : m_failures(failures) { SetSyncWatcher(this); }
    ~FailingFolderSyncs() { SetSyncWatcher(nullptr); }
    void DataSynced(int) override {}
    void FolderSynced(const std::string&) override {}
    int FolderSyncError(const std::string&) override { return m_failures.fetch_sub(1) > 0 ? EIO : 0; }

private:
    std::atomic<int> m_failures;
};

struct CountingSaveListener : KTBSaveProblemListener
{
    void OnSaveProblem(const wxString&) override { ++told; }
    std::atomic<int> told{0};
};
}

// A save whose folder the disk did not sync may give way to the old file at a
// power cut: it has failed. The journal, whose starts the old file lacks, is
// emptied only by a save that held; the failure is told, and the save is tried
// again after the pause, as after any other failure.
TEST(TaskFile, ASaveWhoseFolderSyncFailsHasFailedAndIsTriedAgain)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    const std::string file = std::string(path.utf8_str());
    {
        DorvikTaskFile taskFile(path, nullptr);
        const auto noJobs = [] {};
        ASSERT_TRUE(taskFile.SaveText(noJobs, [] {
            return std::string("[Task-0]\nFileName=/a\nDestination=public/a\nId=9\n"
                               "[Info]\nTask_Num=1\n");
        }));
        ASSERT_TRUE(taskFile.AppendStart(9, 4096, 1440000000, FileVersionDetail()));
        const std::string journal = ReadText(std::string(taskFile.GetJournalPath().utf8_str()));
        FailingFolderSyncs failing(1);
        const auto text = [] {
            return std::string("[Task-0]\nFileName=/a\nDestination=public/a\nId=9\nStartedSize=4096\n"
                               "StartedTime=1440000000\n[Info]\nTask_Num=1\n");
        };
        int err = 0;
        EXPECT_FALSE(taskFile.SaveText(noJobs, text, &err));
        EXPECT_EQ(err, EIO);
        EXPECT_EQ(ReadText(std::string(taskFile.GetJournalPath().utf8_str())), journal);
        EXPECT_TRUE(taskFile.SaveText(noJobs, text));
        EXPECT_EQ(ReadText(std::string(taskFile.GetJournalPath().utf8_str())), "");
    }

    // The queue's saves: the first one fails (the drop's, or the flush's),
    // is told, and a later one holds.
    ::unlink(file.c_str());
    KTBSaveProblems problems;
    CountingSaveListener listener;
    problems.SetListener(&listener);
    DorvikUploadQueue::Setup setup = TaskSetup(path);
    setup.saveProblems = &problems;
    FailingFolderSyncs failing(1);   // outlives the queue's saves
    DorvikUploadQueue queue(setup);
    queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
    queue.PauseWorker();
    queue.SetSaveRetryMs(50);
    queue.AppendMiscToList(wxFileName(folder.Write("a", 1)), "public", false, wxString(), UnreachableLogin());
    queue.FlushTasks();
    EXPECT_TRUE(WaitUntil([&] { return listener.told > 0 && !problems.IsFailing(KTB_SAVE_UPLOADS); }))
        << listener.told << " told";
    EXPECT_EQ(listener.told, 1);
    EXPECT_EQ(DorvikTaskFile(path, nullptr).Load().size(), 1u);
}

// Dropped jobs are on disk when their batch has been handed over, also while
// the saver waits out its pause after an earlier change: with that pause
// longer than the test, a task file that holds them can only come from the
// drop's own save, made while the queue runs on (what a kill would leave).
// How soon it comes is bench_drop_save's to measure.
TEST(TaskFile, ADropIsOnDiskWithoutWaitingOutTheSaversPause)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    const std::string file(path.utf8_str());
    const DorvikLogin login = UnreachableLogin();
    {
        std::string text;
        for (int n = 0; n < 2000; ++n)
            text += "[Task-" + std::to_string(n) + "]\nFileName=" + folder.Path() + "/waiting" + std::to_string(n) +
                    "\nAccount=admin\nPassword=\nDestination=public/w" + std::to_string(n) +
                    "\nIP=127.0.0.1\nMAC=00:11:22:33:44:55\nPort=1\nId=" + std::to_string(n + 1) + "\n";
        std::ofstream(file) << text << "[Info]\nTask_Num=2000\n";
    }
    wxArrayString dropped;
    for (int n = 0; n < 20; ++n)
        dropped.push_back(folder.Write("dropped" + std::to_string(n) + ".bin", 10));
    DorvikUploadQueue queue(TaskSetup(path));
    queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
    queue.PauseWorker();
    queue.SetSaveDelayMs(24 * 3600 * 1000);
    queue.LoadTasks();
    queue.WaitForLoad();
    queue.ClearCompleted();   // a change: the saver now waits out its pause
    queue.AddBatch(dropped, false, "public", wxArrayString(), login);

    // Read again each time the file is replaced.
    struct stat seen = {};
    std::vector<TaskRecord> saved;
    auto holdsTheDrop = [&] {
        struct stat now;
        if (::stat(file.c_str(), &now) != 0 ||
            (now.st_ino == seen.st_ino && now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec &&
             now.st_mtim.tv_sec == seen.st_mtim.tv_sec))
            return false;
        seen = now;
        saved = DorvikTaskFile(path, nullptr).Load();
        return saved.size() == 2020u;
    };
    // The drop is answered right after the hand-over: nothing to wait for.
    ASSERT_TRUE(holdsTheDrop()) << saved.size() << " jobs in the file";
    std::set<wxString> files;
    for (const TaskRecord& r : saved)
        files.insert(r.fileName);
    for (const wxString& f : dropped)
        EXPECT_TRUE(files.count(f)) << f;
}

TEST(TaskFile, QueueSavesChangesOnItsOwnAndRestoresUnfinishedJobsQueued)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    const DorvikLogin login = UnreachableLogin();
    {
        DorvikUploadQueue::Setup setup = TaskSetup(path);
        DorvikUploadQueue queue(setup);
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        queue.SetSaveDelayMs(10);
        const int states[] = {JOB_QUEUED, JOB_COMPLETED, JOB_PAUSED, JOB_ERROR, JOB_UPLOADING, JOB_NONE, JOB_REQUEUED};
        int n = 0;
        for (int state : states) {
            const JobId id = queue.AppendMiscToList(wxFileName(folder.Write("f" + std::to_string(n++), 3)), "public",
                                                    false, wxString(), login);
            std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(queue));
            UploadQueueTestAccess::SetStateLocked(queue, id, state);
        }
        // Saved without being asked: wait (bounded) for the saver.
        std::string text;
        WaitUntil([&] {
            text = ReadText(std::string(path.utf8_str()));
            return text.find("Task_Num=") != std::string::npos;
        });
        EXPECT_NE(text.find("[Task-0]"), std::string::npos);
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.2", UploadDoor::By::Choice);   // a change; saved at the end
    }
    const std::string text = ReadText(std::string(path.utf8_str()));
    EXPECT_NE(text.find("Task_Num=5"), std::string::npos) << text;
    EXPECT_NE(text.find("IP=127.0.0.2"), std::string::npos);
    EXPECT_EQ(ModeOf(std::string(path.utf8_str())), 0600u);

    RecordingSink sink;
    DorvikUploadQueue::Setup setup = TaskSetup(path);
    setup.sink = &sink;
    DorvikUploadQueue restored(setup);
    restored.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
    restored.PauseWorker();
    restored.LoadTasks();
    restored.WaitForLoad();
    std::vector<wxString> names;
    for (const JobListMessage& m : sink.Messages())
        if (m.command == JobListMessage::ADD_ITEM) {
            names.push_back(m.fileName);
            EXPECT_EQ(m.status, "Queued");
        }
    EXPECT_EQ(names, (std::vector<wxString>{"f0", "f2", "f3", "f4", "f6"}));
    EXPECT_TRUE(restored.IsWorkerRunning());
    JobInfo info;
    ASSERT_TRUE(restored.GetJob(restored.GetJobIds()[0], &info));
    EXPECT_EQ(info.size, 3u);
    EXPECT_EQ(info.ip, "127.0.0.2");
}

// The saved queue comes back on a thread of the queue. Meanwhile a drop, an
// address change, a start of the worker, or the exit's stop and save may
// come; none of them loses a job or sees part of the queue.
TEST(TaskFile, LoadRunsOnItsOwnAndWhatComesMeanwhileWaitsForIt)
{
    for (const bool exitDuringLoad : {false, true}) {
        SCOPED_TRACE(exitDuringLoad ? "exit during the load" : "a drop during the load");
        TempFolder folder;
        const wxString path = folder.Path() + "/DorvikTask.conf";
        const std::string file = std::string(path.utf8_str());
        const DorvikLogin login = UnreachableLogin();
        auto store = std::make_shared<GatedSecretStore>();
        std::promise<void> open;
        open.set_value();
        store->gate = open.get_future().share();
        const size_t saved = 600;   // more than one batch
        {
            DorvikUploadQueue::Setup setup = TaskSetup(path, store);
            DorvikUploadQueue queue(setup);
            queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
            for (size_t i = 0; i < saved; ++i) {
                const std::string f = folder.Path() + "/f" + std::to_string(i);
                std::ofstream(f) << i;
                queue.AppendMiscToList(wxFileName(f), "public", false, wxString(), login);
            }
        }
        const std::string before = ReadText(file);
        ASSERT_NE(before.find("Task_Num=600"), std::string::npos);
        ASSERT_EQ(before.find("Password="), std::string::npos);   // the load asks the store

        std::promise<void> gate;
        store->gate = gate.get_future().share();
        RecordingSink sink;
        DorvikUploadQueue::Setup setup = TaskSetup(path, store);
        setup.sink = &sink;
        DorvikUploadQueue restored(setup);
        restored.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        restored.PauseWorker();
        restored.LoadTasks();
        EXPECT_TRUE(restored.IsLoading());
        restored.StartFTPThread();
        EXPECT_FALSE(restored.IsWorkerRunning());
        restored.PlaceDevice(login.mac, "127.0.0.3", UploadDoor::By::Choice);   // the device moved
        const std::string dropped = folder.Write("dropped", 1);
        std::thread other;
        std::atomic<pid_t> otherId{0};
        if (exitDuringLoad)
            other = std::thread([&] {
                otherId = ThisThreadId();
                restored.StopFTPThread();
                restored.FlushTasks();
            });
        else
            other = std::thread([&] {   // as the add-file worker does
                otherId = ThisThreadId();
                restored.AppendMiscToList(wxFileName(dropped), "public", false, wxString(), login);
            });
        EXPECT_TRUE(WaitUntil([&] { return otherId != 0 && ThreadWaitsOnLock(otherId); }));   // for the load
        EXPECT_EQ(restored.GetJobCount(), 0u);   // the drop waits for the restored jobs
        EXPECT_EQ(ReadText(file), before);       // no save of part of the queue
        gate.set_value();
        other.join();
        restored.WaitForLoad();
        EXPECT_FALSE(restored.IsLoading());

        // Restored jobs first, in the file's order, then the dropped one; rows in the same order.
        const size_t total = saved + (exitDuringLoad ? 0 : 1);
        const std::vector<JobId> ids = restored.GetJobIds();
        ASSERT_EQ(ids.size(), total);
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        std::vector<wxString> rows;
        for (const JobListMessage& m : sink.Messages())
            if (m.command == JobListMessage::ADD_ITEM)
                rows.push_back(m.fileName);
        ASSERT_EQ(rows.size(), total);
        EXPECT_EQ(rows[0], "f0");
        EXPECT_EQ(rows[saved - 1], "f599");
        if (!exitDuringLoad) {
            EXPECT_EQ(rows[saved], "dropped");
        }
        JobInfo info;
        ASSERT_TRUE(restored.GetJob(ids[saved - 1], &info));
        EXPECT_EQ(info.ip, "127.0.0.3");   // moved while it was still in the file
        // The worker waited for the load; the exit's stop during it holds.
        EXPECT_EQ(restored.IsWorkerRunning(), !exitDuringLoad);

        if (!exitDuringLoad) {
            restored.StopFTPThread();
            restored.FlushTasks();
        }
        const std::string after = ReadText(file);
        EXPECT_NE(after.find("Task_Num=" + std::to_string(total) + "\n"), std::string::npos);
        EXPECT_EQ(Count(after, "IP=127.0.0.3"), saved);
        EXPECT_EQ(ModeOf(file), 0600u);
    }
}

// The exit writes the file only when it lacks a change (or is no longer
// there), and then whole.
TEST(TaskFile, FlushWritesOnlyWhatTheFileLacks)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    const DorvikLogin login = UnreachableLogin();
    DorvikUploadQueue::Setup setup = TaskSetup(path);
    DorvikUploadQueue queue(setup);
    queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
    queue.SetSaveDelayMs(3600000);                                               // only the saves asked for here
    const std::string file = std::string(path.utf8_str());
    queue.AppendMiscToList(wxFileName(folder.Write("a", 1)), "public", false, wxString(), login);
    queue.FlushTasks();
    EXPECT_NE(ReadText(file).find("Task_Num=1"), std::string::npos);
    auto inode = [&file] {
        struct stat st;
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const ino_t saved = inode();
    EXPECT_TRUE(queue.FlushTasks());   // nothing changed since: the same file stays
    EXPECT_EQ(inode(), saved);
    ::unlink(file.c_str());
    EXPECT_TRUE(queue.FlushTasks());   // removed meanwhile: written again
    EXPECT_NE(ReadText(file).find("Task_Num=1"), std::string::npos);
    queue.AppendMiscToList(wxFileName(folder.Write("b", 1)), "public", false, wxString(), login);
    queue.FlushTasks();
    EXPECT_NE(ReadText(file).find("Task_Num=2"), std::string::npos);
}

// The queue keeps no more uploads than a load gives back: with room for three
// more, a dropped folder of five files queues three, and the other two are
// named in the log and told, the single drop of a file after them too; the
// next start reads every queued upload back, nothing damaged, nothing lost.
TEST(TaskFile, TheQueueTakesNoMoreThanALoadGivesBack)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    const std::string file(path.utf8_str());
    const size_t saved = DorvikTaskFile::MAX_JOBS - 3;
    {
        std::ofstream out(file);
        for (size_t n = 0; n < saved; ++n)
            out << "[Task-" << n << "]\nFileName=/f" << n << "\nDestination=public/f" << n << "\nId=" << n + 1 << "\n";
        out << "[Info]\nTask_Num=" << saved << "\n";
    }
    for (int n = 0; n < 5; ++n)
        folder.Write("Trip/p" + std::to_string(n) + ".jpg", 10);
    const std::string single = folder.Write("single.txt", 1);
    std::vector<size_t> told;
    {
        DorvikUploadQueue::Setup setup = TaskSetup(path);
        setup.queueFull = [&told](size_t notQueued) { told.push_back(notQueued); };
        DorvikUploadQueue queue(setup);
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        queue.PauseWorker();
        queue.LoadTasks();
        queue.WaitForLoad();
        ASSERT_EQ(queue.GetJobCount(), saved);
        LogCapture log;
        queue.AddBatch(wxArrayString(1, wxString::FromUTF8((folder.Path() + "/Trip").c_str())), true, "public",
                       wxArrayString(), DorvikLogin());
        EXPECT_EQ(queue.GetJobCount(), DorvikTaskFile::MAX_JOBS);
        EXPECT_EQ(told, std::vector<size_t>{2});
        const wxString logged = Logged(log);
        EXPECT_EQ(Count(logged, "Not queued (the upload queue is full): "), 2) << logged;
        EXPECT_EQ(queue.AppendMiscToList(wxFileName(single), "public", true, wxString(), DorvikLogin()), 0u);
        EXPECT_EQ(told, (std::vector<size_t>{2, 1}));
        EXPECT_TRUE(queue.FlushTasks());
    }
    TaskFileLoadReport report;
    EXPECT_EQ(DorvikTaskFile(path, nullptr).Load(&report).size(), DorvikTaskFile::MAX_JOBS);
    EXPECT_FALSE(report.damaged);
    EXPECT_FALSE(report.UploadsLost());
}

// A task file of more jobs than are read: the first MAX_JOBS come back, the
// user is told uploads are lost, and the file as it was is kept. A load the
// exit stops ends without reading the rest, and no save of that run writes
// over the file.
TEST(TaskFile, ManyJobsAreCappedAndALoadStopsWhenTheExitAsks)
{
    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    const std::string file(path.utf8_str());
    const size_t jobs = DorvikTaskFile::MAX_JOBS + 10;
    {
        std::ofstream out(file);
        for (size_t n = 0; n < jobs; ++n)
            out << "[Task-" << n << "]\nFileName=/f" << n << "\nDestination=public/f" << n << "\nId=" << n + 1 << "\n";
        out << "[Info]\nTask_Num=" << jobs << "\n";
    }
    const std::string before = ReadText(file);
    {
        TaskFileLoadReport report;
        const std::vector<TaskRecord> loaded = DorvikTaskFile(path, nullptr).Load(&report);
        EXPECT_EQ(loaded.size(), DorvikTaskFile::MAX_JOBS);
        EXPECT_TRUE(report.damaged);
        EXPECT_TRUE(report.UploadsLost());
        EXPECT_EQ(ReadText(std::string(report.copyPath.utf8_str())), before);
    }
    {
        std::atomic<bool> stop{true};
        TaskFileLoadReport report;
        DorvikTaskFile(path, nullptr).Load(&report, &stop);
        EXPECT_TRUE(report.stopped);
    }
    {
        DorvikUploadQueue queue(TaskSetup(path));
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        queue.PauseWorker();
        queue.LoadTasks();
        queue.StopLoad();
        queue.WaitForLoad();
        EXPECT_LT(queue.GetJobCount(), DorvikTaskFile::MAX_JOBS);
        EXPECT_TRUE(queue.FlushTasks());
    }
    EXPECT_EQ(ReadText(file), before);
}

namespace
{
// A queue of `count` waiting jobs, photo<n>.jpg each, on disk in the task
// file; the saves it asks for by itself wait a day (the test makes them).
struct QueueOnDisk
{
    explicit QueueOnDisk(size_t count)
    {
        wxArrayString files;
        for (size_t n = 0; n < count; ++n)
            files.push_back(wxString::FromUTF8(folder.Path().c_str()) + wxString::Format("/photo%zu.jpg", n));
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        queue.PauseWorker();
        queue.SetSaveDelayMs(24 * 3600 * 1000);
        const wxLogLevel level = wxLog::GetLogLevel();
        wxLog::SetLogLevel(wxLOG_Warning);   // a line per job queued
        EXPECT_TRUE(queue.AddBatch(files, false, "photo", wxArrayString(), UnreachableLogin()));
        wxLog::SetLogLevel(level);
        ids = queue.GetJobIds();
        EXPECT_EQ(ids.size(), count);
    }

    // Job id's transfer ends complete, its file gone to its own name, and
    // the worker tells the queue so.
    void Complete(JobId id)
    {
        UploadJobList& list = UploadQueueTestAccess::JobList(queue);
        list.WithJob(id, [&](FTPListElement& job) {
            list.SetDeviceNameLocked(job, DeviceName{job.destination.AfterLast('/'), true});
        });
        list.SetState(id, JOB_COMPLETED);
        UploadQueueTestAccess::JobChanged(queue, id);
    }

    TempFolder folder;
    const wxString path = folder.Path() + "/DorvikTask.conf";
    DorvikUploadQueue queue{TaskSetup(path)};
    std::vector<JobId> ids;
};

// What the task file and its journal give a restart, by job id; each id once.
std::map<JobId, TaskRecord> Restored(const wxString& path)
{
    TaskFileLoadReport report;
    std::map<JobId, TaskRecord> byId;
    for (const TaskRecord& r : DorvikTaskFile(path, nullptr).Load(&report))
        EXPECT_TRUE(byId.emplace(r.id, r).second) << "job " << r.id << " is in the file twice";
    EXPECT_FALSE(report.damaged);
    return byId;
}
}

// A completed upload costs the task file a line of its journal, not the whole
// queue: the bytes written for 1,000 completions stay below a bound that does
// not depend on the queue. Every save the store asks for is made before the
// next completion (as a slow run's saver would make it).
TEST(TaskFile, ACompletionCostsTheDiskALineNotTheQueue)
{
    const unsigned long long kBound = 1000 * 256;
    for (const size_t queued : {1000, 20000}) {
        SCOPED_TRACE(std::to_string(queued) + " jobs queued");
        QueueOnDisk q(queued);
        const unsigned long long before = q.queue.TaskStoreBytesWritten();
        for (size_t n = 0; n < 1000; ++n) {
            q.Complete(q.ids[n]);
            if (UploadQueueTestAccess::SaveDue(q.queue))
                q.queue.SaveTasks();
            ASSERT_LT(q.queue.TaskStoreBytesWritten() - before, kBound) << "after " << n + 1 << " completions";
        }
        // A kill now: the restart shows them completed, the others waiting.
        const std::map<JobId, TaskRecord> restored = Restored(q.path);
        ASSERT_EQ(restored.size(), queued);
        for (size_t n = 0; n < queued; n += queued / 10)
            EXPECT_EQ(restored.at(q.ids[n]).completed, n < 1000) << n;
        // The exit's save keeps only the waiting ones.
        EXPECT_TRUE(q.queue.FlushTasks());
        EXPECT_EQ(Restored(q.path).size(), queued - 1000);
    }
}

// The checkpoint: once the journal's lines outgrow their share of the file
// (JOURNAL_SHARE of its bytes, JOURNAL_FLOOR at least), a save is due, and it
// takes the journal in.
TEST(TaskFile, AJournalThatOutgrewItsShareOfTheFileIsTakenInByASave)
{
    for (const size_t queued : {10, 1000}) {
        SCOPED_TRACE(std::to_string(queued) + " jobs queued");
        QueueOnDisk q(queued);
        const std::string journal = std::string(q.path.utf8_str()) + ".journal";
        const size_t share = std::max(
            DorvikTaskFile::JOURNAL_FLOOR,
            (size_t)(DorvikTaskFile::JOURNAL_SHARE * (double)ReadText(q.folder.Path() + "/DorvikTask.conf").size()));
        size_t grown = 0;
        for (size_t n = 0; !UploadQueueTestAccess::SaveDue(q.queue) && grown <= share; ++n) {
            UploadQueueTestAccess::JobChanged(q.queue, q.ids[n % queued]);   // a transfer of it ended
            struct stat st;
            grown = ::stat(journal.c_str(), &st) == 0 ? (size_t)st.st_size : 0;
        }
        EXPECT_TRUE(UploadQueueTestAccess::SaveDue(q.queue)) << "no save due with " << grown << " bytes of lines";
        EXPECT_GT(grown, share) << "a save due before the journal outgrew its share";
        q.queue.SaveTasks();
        EXPECT_EQ(ReadText(journal), "");
        EXPECT_FALSE(UploadQueueTestAccess::SaveDue(q.queue));
    }
}

namespace
{
// A start of the program on the task file at path: the jobs it shows, by
// id, with their states; then its orderly exit.
std::map<JobId, int> StartAndExit(const wxString& path)
{
    DorvikUploadQueue queue(TaskSetup(path));
    queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
    queue.PauseWorker();
    queue.LoadTasks();
    queue.WaitForLoad();
    std::map<JobId, int> shown;
    for (JobId id : queue.GetJobIds()) {
        JobInfo info;
        EXPECT_TRUE(queue.GetJob(id, &info));
        shown[id] = info.state;
    }
    return shown;
}
}

// Uploads that completed before a kill are shown completed at the next start,
// once: its exit, though nothing changed in its run, leaves them in neither
// the task file nor its journal, and the start after it shows none of them.
TEST(TaskFile, ACompletedUploadComesBackOnceAfterAKill)
{
    QueueOnDisk q(5);
    for (JobId id : q.ids)
        q.Complete(id);
    // A kill: what the disk holds now, copied while the queue runs on.
    TempFolder after;
    const wxString path = after.Path() + "/DorvikTask.conf";
    for (const char* name : {"/DorvikTask.conf", "/DorvikTask.conf.journal"})
        std::ofstream(after.Path() + name, std::ios::binary) << ReadText(q.folder.Path() + name);

    const std::map<JobId, int> first = StartAndExit(path);
    ASSERT_EQ(first.size(), 5u);
    for (const auto& job : first)
        EXPECT_EQ(job.second, JOB_COMPLETED) << job.first;
    EXPECT_TRUE(StartAndExit(path).empty());
    EXPECT_TRUE(Restored(path).empty());
    const std::string journal = ReadText(after.Path() + "/DorvikTask.conf.journal");
    for (JobId id : q.ids)
        EXPECT_EQ(journal.find("Id=" + std::to_string(id) + "\t"), std::string::npos) << journal;
}

// A transfer's start goes to the journal alone (no save counts it). An
// orderly exit takes it into the file: the next start finds no line to take
// in, and so writes nothing before the user's first change.
TEST(TaskFile, AnOrderlyExitTakesTheJournalsStartIntoTheFile)
{
    QueueOnDisk q(2);
    ASSERT_TRUE(UploadQueueTestAccess::RecordStart(q.queue, q.ids[1], 4096, 1765700000, "photo1.jpg"));
    const std::string journal = std::string(q.path.utf8_str()) + ".journal";
    ASSERT_NE(ReadText(journal).find("photo1.jpg"), std::string::npos);
    EXPECT_TRUE(q.queue.FlushTasks());
    EXPECT_EQ(ReadText(journal), "");
    const std::map<JobId, TaskRecord> restored = Restored(q.path);
    ASSERT_EQ(restored.count(q.ids[1]), 1u);
    EXPECT_TRUE(restored.at(q.ids[1]).started);
    EXPECT_EQ(restored.at(q.ids[1]).startedSize, 4096u);
}

namespace
{
// The sync of fd is a save's: of the task file's new text.
bool WritesTheTaskFile(int fd)
{
    char name[4096] = {};
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name - 1);
    return n > 0 && std::string(name, (size_t)n).find("DorvikTask.conf.tmp") != std::string::npos;
}

// Holds the first sync of the task file's new text (a save writing it) until
// `during` has run on a thread of its own, or 10 s have passed; says whether
// `during` ended meanwhile.
class AtTheSavesSync : public SyncWatcher
{
public:
    explicit AtTheSavesSync(std::function<void()> during) : m_during(std::move(during)) { SetSyncWatcher(this); }
    ~AtTheSavesSync()
    {
        SetSyncWatcher(nullptr);
        if (m_thread.joinable())
            m_thread.join();
    }
    void DataSynced(int fd) override
    {
        if (m_started || !WritesTheTaskFile(fd))
            return;
        m_started = true;
        std::future<void> ended = m_done.get_future();
        m_thread = std::thread([this] {
            m_during();
            m_done.set_value();
        });
        // Where it waits for the save, it ends after it (joined at the end).
        endedWhileSaving = ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    void FolderSynced(const std::string&) override {}

    bool endedWhileSaving = false;

private:
    std::function<void()> m_during;
    bool m_started = false;
    std::promise<void> m_done;
    std::thread m_thread;
};
}

// While a save writes the file, jobs change: a transfer begins (its start
// recorded), another completes, a third is removed. None of them waits for
// the save, and what the file and its journal give a restart (a kill right
// after) holds every job once, whole, with each change.
TEST(TaskFile, ASaveWhileJobsChangeWritesEveryJobOnceWhole)
{
    QueueOnDisk q(3000);
    const JobId begins = q.ids[10], completes = q.ids[2000], removed = q.ids[2999];
    bool recorded = false;
    {
        AtTheSavesSync during([&] {
            recorded = UploadQueueTestAccess::RecordStart(q.queue, begins, 4096, 1765700000, "photo10 (2).jpg");
            q.Complete(completes);
            q.queue.Remove({removed});
        });
        q.queue.SaveTasks();
        EXPECT_TRUE(during.endedWhileSaving) << "a change of a job waited for the save";
    }
    EXPECT_TRUE(recorded);
    const std::map<JobId, TaskRecord> restored = Restored(q.path);
    EXPECT_EQ(restored.size(), 3000u) << "a removal is saved after the save pause";
    for (const auto& r : restored)
        EXPECT_FALSE(r.second.fileName.empty() || r.second.destination.empty()) << r.first;
    ASSERT_TRUE(restored.count(begins));
    EXPECT_TRUE(restored.at(begins).started);
    EXPECT_EQ(restored.at(begins).remoteName, "photo10 (2).jpg");
    ASSERT_TRUE(restored.count(completes));
    EXPECT_TRUE(restored.at(completes).completed);
    // The next save takes it all in: every job once, the removed one gone.
    q.queue.SaveTasks();
    const std::map<JobId, TaskRecord> saved = Restored(q.path);
    EXPECT_EQ(saved.size(), 2998u);
    EXPECT_TRUE(saved.at(begins).started);
    EXPECT_FALSE(saved.count(completes) || saved.count(removed));
}

namespace
{
// Notes, at each save's sync, whether the upload worker was started.
struct WorkerAtTheSave : SyncWatcher
{
    explicit WorkerAtTheSave(DorvikUploadQueue& q) : queue(q) { SetSyncWatcher(this); }
    ~WorkerAtTheSave() { SetSyncWatcher(nullptr); }
    void DataSynced(int fd) override
    {
        if (WritesTheTaskFile(fd))
            (queue.IsWorkerRunning() ? afterTheWorker : beforeTheWorker)++;
    }
    void FolderSynced(const std::string&) override {}

    DorvikUploadQueue& queue;
    std::atomic<int> beforeTheWorker{0}, afterTheWorker{0};
};
}

// A start whose journal held lines (a kill came after a transfer began) saves
// the file, synced, before the worker starts: no line of this run comes
// between, and no later start reads the old lines again.
TEST(TaskFile, AStartTakesItsJournalInBeforeTheWorkerStarts)
{
    TempFolder after;
    const wxString path = after.Path() + "/DorvikTask.conf";
    {
        QueueOnDisk q(2);
        ASSERT_TRUE(UploadQueueTestAccess::RecordStart(q.queue, q.ids[1], 4096, 1765700000, "photo1.jpg"));
        // A kill: what the disk holds now.
        for (const char* name : {"/DorvikTask.conf", "/DorvikTask.conf.journal"})
            std::ofstream(after.Path() + name, std::ios::binary) << ReadText(q.folder.Path() + name);
    }
    DorvikUploadQueue queue(TaskSetup(path));
    queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);
    queue.PauseWorker();
    WorkerAtTheSave watcher(queue);
    queue.LoadTasks();
    queue.WaitForLoad();
    EXPECT_TRUE(queue.IsWorkerRunning());
    EXPECT_EQ(watcher.beforeTheWorker.load(), 1);
    EXPECT_EQ(watcher.afterTheWorker.load(), 0) << "the start's save came after the worker started";
    EXPECT_EQ(ReadText(std::string(path.utf8_str()) + ".journal"), "");
}
