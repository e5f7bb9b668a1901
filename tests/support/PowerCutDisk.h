// The disk as a power cut would leave it: a model kept from the syncs the
// program makes (see PowerCutTest.cpp), for the tests that rebuild what a
// power cut leaves of the settings folder at every sync.
#ifndef BRAMBLE_TESTS_SUPPORT_POWERCUTDISK_H
#define BRAMBLE_TESTS_SUPPORT_POWERCUTDISK_H

#include "platform/PrivateFile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace powercut
{
typedef unsigned long long Ino;

struct Entry
{
    Ino ino;
    bool folder;
};
typedef std::map<std::string, Entry> Listing;

inline Listing ListFolder(const std::string& path)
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

inline std::string ReadAll(const std::string& path)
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
    int FolderSyncError(const std::string&) override { return std::exchange(m_failNextFolder, 0); }
    void FolderSynced(const std::string& folder) override
    {
        if (m_quiet)
            return;
        struct stat st;
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        Listing now = ListFolder(folder);
        if (m_loseRemovals) {
            // A name removed since the last sync stays, where its file is
            // under no other name now (not renamed).
            for (const auto& was : m_listings[st.st_ino])
                if (!now.count(was.first) && std::none_of(now.begin(), now.end(), [&was](const Listing::value_type& e) {
                        return e.second.ino == was.second.ino;
                    }))
                    now.insert(was);
        }
        m_listings[st.st_ino] = now;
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
    // The next sync of a folder fails with err, none of its names synced.
    void FailNextFolderSync(int err) { m_failNextFolder = err; }
    // A folder's sync commits the names made and renamed in it, none removed:
    // a file system whose sync commits what the synced file needs, and no
    // more.
    void LoseRemovals(bool lose) { m_loseRemovals = lose; }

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
    int m_failNextFolder = 0;
    bool m_loseRemovals = false;
};

}   // namespace powercut

#endif
