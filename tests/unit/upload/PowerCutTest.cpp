// What a power cut leaves of the settings folder. A kill keeps what the
// program wrote (the kernel still has it); a power cut keeps only what was
// synced: a file's bytes once the file was synced, a name made, renamed or
// removed in a folder once that folder was synced. The test watches every
// sync the program makes while it writes the settings and the task file for
// real, and after each sync and after each call that returned rebuilds the two
// disks a power cut can leave at that moment:
//   - "synced": only what was synced, names and bytes;
//   - "names": every name (and a file cut short, its size) as it stands, but
//     bytes only as far as they were synced (a file system that commits
//     renames before the data, as XFS or ext4 without auto_da_alloc do).
// On each it starts the readers the program starts with and checks that they
// find no damage, that nothing a call promised by returning is missing, that
// a big file's transfer recorded as begun stays recorded, so that a restart
// never sends it again from its first byte, and that no job is taken as begun
// whose transfer never began (a restart would continue onto, or take as
// complete, a file of its name that it never wrote).
#include "core/KTBSettings.h"
#include "platform/PrivateFile.h"
#include "upload/DorvikTaskFile.h"

#include "tests/support/UploadTestSupport.h"
#include "tests/support/TaskFileWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
typedef unsigned long long Ino;

struct Entry
{
    Ino ino;
    bool folder;
};
typedef std::map<std::string, Entry> Listing;

Listing ListFolder(const std::string& path)
{
    Listing out;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return out;
    while (struct dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        struct stat st;
        if (name == "." || name == ".." || ::lstat((path + "/" + name).c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
            out[name] = Entry{(Ino)st.st_ino, S_ISDIR(st.st_mode)};
    }
    ::closedir(dir);
    return out;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The disk as a power cut would leave it, kept from what the program synced.
class DiskModel : public SyncWatcher
{
public:
    explicit DiskModel(const std::string& home) : m_home(home)
    {
        // What is there before the test starts is on the disk.
        struct stat st;
        ::lstat(home.c_str(), &st);
        m_homeIno = st.st_ino;
        TakeTree(home);
    }

    void DataSynced(int fd) override
    {
        if (m_quiet)
            return;
        struct stat st;
        ASSERT_EQ(::fstat(fd, &st), 0);
        m_data[st.st_ino] = ReadAll("/proc/self/fd/" + std::to_string(fd));
        if (m_atSync)
            m_atSync();
    }
    int DataSyncError(int) override { return std::exchange(m_failNext, 0); }
    void FolderSynced(const std::string& folder) override
    {
        if (m_quiet)
            return;
        struct stat st;
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        m_listings[st.st_ino] = ListFolder(folder);
        if (m_atSync)
            m_atSync();
    }

    // Called after each sync, in the middle of the program's call.
    void AtSync(std::function<void()> check) { m_atSync = std::move(check); }

    // Builds the disk of one kind into out, which stands for the home folder.
    void Build(bool namesAsTheyStand, const std::string& out) const
    {
        if (namesAsTheyStand)
            BuildAsTheyStand(m_home, out);
        else
            BuildSynced(m_homeIno, out);
    }

    // The readers' own writes (a damaged file's copy) are not the program's run.
    void SetQuiet(bool quiet) { m_quiet = quiet; }

    // The next sync of a file's data fails with err, nothing of it synced.
    void FailNextDataSync(int err) { m_failNext = err; }

private:
    void TakeTree(const std::string& path)
    {
        struct stat st;
        ::lstat(path.c_str(), &st);
        const Listing listing = ListFolder(path);
        m_listings[st.st_ino] = listing;
        for (const auto& e : listing) {
            if (e.second.folder)
                TakeTree(path + "/" + e.first);
            else
                m_data[e.second.ino] = ReadAll(path + "/" + e.first);
        }
    }
    std::string BytesOf(Ino ino) const
    {
        const auto found = m_data.find(ino);
        return found == m_data.end() ? std::string() : found->second;
    }
    // size: the file's size as it stands, when names (and sizes) as they
    // stand are on the disk: a file cut short since its last sync stays cut
    // short; bytes added since are not there.
    void PutFile(const std::string& path, Ino ino, long long size = -1) const
    {
        std::string bytes = BytesOf(ino);
        if (size >= 0 && (size_t)size < bytes.size())
            bytes.resize((size_t)size);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void BuildSynced(Ino folder, const std::string& out) const
    {
        const auto listing = m_listings.find(folder);
        if (listing == m_listings.end())
            return;   // a folder never synced: its names are not on the disk
        for (const auto& e : listing->second) {
            const std::string path = out + "/" + e.first;
            if (e.second.folder) {
                ::mkdir(path.c_str(), 0700);
                BuildSynced(e.second.ino, path);
            } else {
                PutFile(path, e.second.ino);
            }
        }
    }
    void BuildAsTheyStand(const std::string& real, const std::string& out) const
    {
        for (const auto& e : ListFolder(real)) {
            const std::string path = out + "/" + e.first;
            if (e.second.folder) {
                ::mkdir(path.c_str(), 0700);
                BuildAsTheyStand(real + "/" + e.first, path);
            } else {
                struct stat st;
                PutFile(path, e.second.ino,
                        ::lstat((real + "/" + e.first).c_str(), &st) == 0 ? (long long)st.st_size : -1);
            }
        }
    }

    std::string m_home;
    Ino m_homeIno = 0;
    std::map<Ino, std::string> m_data;   // a file's bytes as last synced
    std::map<Ino, Listing> m_listings;   // a folder's names as last synced
    std::function<void()> m_atSync;
    bool m_quiet = false;
    int m_failNext = 0;
};

// A job of a file in folder, which the test makes.
TaskRecord Job(const std::string& folder, unsigned long long id, bool started = false)
{
    TaskRecord r;
    r.id = id;
    r.fileName = wxString::FromUTF8(folder.c_str()) + wxString::Format("/photo%llu.jpg", id);
    r.account = "admin";
    r.destination = wxString::Format("photo/2026-12-14/photo%llu.jpg", id);
    r.ip = "192.0.2.10";
    r.mac = "00:11:22:33:44:55";
    r.port = 21;
    r.started = started;
    r.startedSize = started ? 4096 : 0;
    r.startedTime = started ? 1765700000 : 0;
    return r;
}

std::set<unsigned long long> Ids(const std::vector<TaskRecord>& records)
{
    std::set<unsigned long long> ids;
    for (const TaskRecord& r : records)
        ids.insert(r.id);
    return ids;
}

const char* const MAC1 = "0a:1b:2c:3d:4e:01";
const char* const MAC2 = "0a:1b:2c:3d:4e:02";
const char* const MAC3 = "0a:1b:2c:3d:4e:03";
}

TEST(PowerCut, EveryStateAPowerCutLeavesReadsWholeAndKeepsWhatWasPromised)
{
    const TempFolder scratch("powercut");
    const std::string home = scratch.Path() + "/home";
    const std::string states = scratch.Path() + "/states";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(states.c_str(), 0700), 0);
    const std::string folder = home + "/.KTB";
    const wxString task = wxString::FromUTF8((folder + "/DorvikTask.conf").c_str());

    DiskModel disk(home);
    // What each state may hold: the settings' remembered device and the
    // task file's jobs, as the last call that returned left them or as the
    // call under way makes them.
    std::vector<std::string> macs = {""};
    std::vector<std::set<unsigned long long>> queues = {{}};
    std::set<unsigned long long> recordedStarts;   // synced: they stay
    std::set<unsigned long long> begun;            // every transfer that began, or begins in the call under way
    std::string step;
    size_t checked = 0;

    auto check = [&] {
        disk.SetQuiet(true);
        for (bool names : {false, true}) {
            SCOPED_TRACE(step + (names ? ", names as they stand" : ", only what was synced"));
            const std::string out = states + "/" + std::to_string(++checked);
            ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
            disk.Build(names, out);
            {
                LogCapture log;
                KTBSettings settings(wxString::FromUTF8(out.c_str()));
                settings.Open();
                EXPECT_FALSE(settings.SettingsLost()) << Logged(log);
                EXPECT_TRUE(settings.DamagedCopy().empty()) << Logged(log);
                const std::string mac(settings.GetSelectedMAC().utf8_str());
                EXPECT_NE(std::find(macs.begin(), macs.end(), mac), macs.end()) << "settings hold " << mac;
                TaskFileLoadReport report;
                const std::vector<TaskRecord> jobs =
                    DorvikTaskFile(wxString::FromUTF8((out + "/.KTB/DorvikTask.conf").c_str()), nullptr).Load(&report);
                EXPECT_FALSE(report.damaged) << Logged(log);
                EXPECT_NE(std::find(queues.begin(), queues.end(), Ids(jobs)), queues.end())
                    << jobs.size() << " jobs, not a queue that was saved";
                for (const TaskRecord& r : jobs) {
                    EXPECT_TRUE(!recordedStarts.count(r.id) || r.started)
                        << "job " << r.id << ": its transfer's start is lost; a restart sends it again from byte 0";
                    EXPECT_TRUE(!r.started || begun.count(r.id))
                        << "job " << r.id << " is taken as begun, but its transfer never began";
                }
            }
            std::filesystem::remove_all(out);
        }
        disk.SetQuiet(false);
    };
    disk.AtSync(check);
    SetSyncWatcher(&disk);

    // One call of the program: the states in its middle may hold what was or
    // what comes; once it returned, only what comes.
    auto call = [&](const std::string& what, const std::string* mac, const std::set<unsigned long long>* queue,
                    const std::function<void()>& run) {
        step = what;
        if (mac)
            macs.push_back(*mac);
        if (queue)
            queues.push_back(*queue);
        run();
        if (mac)
            macs = {*mac};
        if (queue)
            queues = {*queue};
        step = what + ", returned";
        check();
    };

    KTBSettings settings(wxString::FromUTF8(home.c_str()));
    TaskFileWriter writer(task, nullptr);
    const std::string mac1 = MAC1, mac2 = MAC2, mac3 = MAC3;
    const std::set<unsigned long long> four = {1, 2, 3, 4}, three = {2, 3, 4}, two = {3, 4};
    FileVersionDetail job4;
    job4.known = true;
    job4.inode = 4;

    call("first start: the folder is made", nullptr, nullptr, [&] { EXPECT_TRUE(settings.Open()); });
    call("a device is remembered", &mac1, nullptr, [&] { settings.SetSelected(MAC1, "KRL900"); });
    // The jobs' files, as the worker finds them when a transfer begins.
    const std::string files = scratch.Path() + "/files";
    ASSERT_EQ(::mkdir(files.c_str(), 0700), 0);
    for (int id = 1; id <= 4; ++id)
        std::ofstream(files + "/photo" + std::to_string(id) + ".jpg") << std::string(4096, 'p');
    auto job = [&files](unsigned long long id, bool started = false) { return Job(files, id, started); };
    // A big file's start is synced before its first byte leaves; a small
    // one's only written (a power cut may send it again whole).
    const unsigned long long big = UploadTaskStore::SYNCED_START_SIZE, small = 4096;

    call("four jobs saved", nullptr, &four, [&] { EXPECT_TRUE(writer.Save({job(1), job(2), job(3), job(4)})); });
    begun.insert(3);
    call("job 3 begins: its small start makes the journal", nullptr, nullptr,
         [&] { EXPECT_TRUE(writer.RecordStart(3, small, 1765700000, {})); });
    // The disk does not take a big start: the call fails, and the job has not begun.
    disk.FailNextDataSync(EIO);
    call("job 1's start is not synced", nullptr, nullptr,
         [&] { EXPECT_FALSE(writer.RecordStart(1, big, 1765700000, {})); });
    begun.insert(2);
    call("job 2 begins", nullptr, nullptr, [&] { EXPECT_TRUE(writer.RecordStart(2, big, 1765700000, {})); });
    recordedStarts.insert(2);
    check();
    call("another device", &mac2, nullptr, [&] { settings.SetSelected(MAC2, "KRL900"); });
    call("job 1 leaves the queue", nullptr, &three, [&] {
        EXPECT_TRUE(writer.Save({job(2, true), job(3, true), job(4)}));
    });
    begun.insert(4);
    call("job 4 begins", nullptr, nullptr, [&] { EXPECT_TRUE(writer.RecordStart(4, small, 1765700000, job4)); });
    check();

    // The folder removed while the program runs: made again by the next save.
    step = "the folder removed";
    std::filesystem::remove_all(folder);
    macs.push_back("");
    queues.push_back({});
    call("job 2 completed, the folder made again", nullptr, &two, [&] {
        EXPECT_TRUE(writer.Save({job(3, true), job(4, true)}));
    });
    call("a third device", &mac3, nullptr, [&] { settings.SetSelected(MAC3, "KRL900"); });
    // The save took the journal away: a small start makes it again, a big one follows.
    call("job 3 begins again", nullptr, nullptr, [&] { EXPECT_TRUE(writer.RecordStart(3, small, 1765700001, {})); });
    call("job 4 begins again", nullptr, nullptr, [&] { EXPECT_TRUE(writer.RecordStart(4, big, 1765700001, {})); });
    recordedStarts.insert(4);
    check();

    SetSyncWatcher(nullptr);
    EXPECT_GT(checked, 40u);
}
