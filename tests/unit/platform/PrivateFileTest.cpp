#include "platform/PrivateFile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fails the syncs of folders with err while alive; counts the folder syncs asked for.
class FolderSyncFails : public SyncWatcher
{
public:
    explicit FolderSyncFails(int err) : m_err(err) { SetSyncWatcher(this); }
    ~FolderSyncFails() { SetSyncWatcher(nullptr); }
    void DataSynced(int) override {}
    void FolderSynced(const std::string&) override { ++synced; }
    int FolderSyncError(const std::string&) override
    {
        ++asked;
        return m_err;
    }
    int asked = 0, synced = 0;

private:
    int m_err;
};
}

// A save is on the disk only once its folder is synced: until then a power cut
// may bring the old file back. A folder sync that fails fails the save (the
// caller tries it again), with the new file in place meanwhile; the next save
// that holds is a save as any other.
TEST(PrivateFile, AFolderSyncThatFailsIsAFailedSave)
{
    TempFolder folder;
    const std::string path = folder.Path() + "/KTB.conf";
    ASSERT_TRUE(ReplaceFile(path, "old\n", true));
    {
        FolderSyncFails fails(EIO);
        errno = 0;
        EXPECT_FALSE(ReplaceFile(path, "new\n", true));
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(fails.asked, 1);
        EXPECT_EQ(fails.synced, 0);
        EXPECT_EQ(ReadText(path), "new\n");
        // Without a sync asked for, no folder sync is made, nor can fail.
        EXPECT_TRUE(ReplaceFile(path, "unsynced\n", false));
        EXPECT_EQ(fails.asked, 1);
    }
    {
        FolderSyncFails works(0);
        EXPECT_TRUE(ReplaceFile(path, "again\n", true));
        EXPECT_EQ(works.synced, 1);
    }
    EXPECT_EQ(ReadText(path), "again\n");
    // A file system that cannot sync folders at all keeps them as it does:
    // no failure there.
    FolderSyncFails unsupported(EINVAL);
    EXPECT_TRUE(ReplaceFile(path, "last\n", true));
    EXPECT_TRUE(SyncFolder(folder.Path()));
}
