#include "platform/InstanceLock.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string Folder()
{
    char tmpl[] = "/tmp/bramble-lock-XXXXXX";
    return mkdtemp(tmpl);
}

// A lock file as the checker writes it: the locker's pid, mode 0600.
void WriteLockFile(const std::string& path, pid_t pid, mode_t mode = 0600)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0);
    const std::string text = std::to_string(pid) + '\0';
    ASSERT_EQ(::write(fd, text.data(), text.size()), (ssize_t)text.size());
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

// A process that holds the file's write lock until it is killed.
pid_t HoldLock(const std::string& path)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char ok = '0';
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    if (ok != '1') {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}
}

TEST(InstanceLock, OnlyAnUnlockedLockFileOfThisUserIsRemoved)
{
    const std::string dir = Folder();
    const std::string path = dir + "/Program-user";
    struct Case
    {
        const char* what;
        pid_t pid;
        mode_t mode;
        bool locked;
        bool removed;
    };
    const Case cases[] = {
        // After a crash the pid names a dead process, or by now another one that runs.
        {"dead pid", 999999, 0600, false, true},
        {"pid reused by a running process", ::getppid(), 0600, false, true},
        {"held by a running instance", ::getppid(), 0600, true, false},
        {"not the checker's mode", 999999, 0644, false, false},
    };
    for (const Case& c : cases) {
        WriteLockFile(path, c.pid, c.mode);
        const pid_t holder = c.locked ? HoldLock(path) : 0;
        ASSERT_GE(holder, 0) << c.what;
        EXPECT_EQ(RemoveStaleInstanceLock(path), c.removed) << c.what;
        EXPECT_EQ(wxFileName::FileExists(path), !c.removed) << c.what;
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        ::unlink(path.c_str());
    }

    // Neither a missing file nor a link to a lock file is touched.
    EXPECT_FALSE(RemoveStaleInstanceLock(path));
    const std::string target = dir + "/target";
    WriteLockFile(target, 999999);
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_FALSE(RemoveStaleInstanceLock(path));
    EXPECT_TRUE(wxFileName::FileExists(target));
    ::unlink(path.c_str());
    ::unlink(target.c_str());
    ::rmdir(dir.c_str());
}
