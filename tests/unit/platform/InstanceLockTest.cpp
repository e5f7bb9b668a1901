#include "platform/InstanceLock.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A lock file as a crashed instance leaves it: its pid, no lock.
void WriteLockFile(const std::string& path, pid_t pid, mode_t mode = 0600)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0);
    const std::string text = std::to_string(pid) + '\0';
    ASSERT_EQ(::write(fd, text.data(), text.size()), (ssize_t)text.size());
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

std::string Contents(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY);
    char buf[64];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, n);
    if (fd >= 0)
        ::close(fd);
    return text;
}

// One start of the program in a process of its own. It takes the lock at
// path, optionally stopping after first opening the file and before locking it
// until told to go on, reports the outcome and keeps what it got until it is told to
// end (a clean end: the lock is released) or killed.
class Start
{
public:
    // What the process does: say() tells the test a letter, hear() waits for
    // the test's next word; the process ends when body returns.
    using Body = std::function<void(const std::function<void(char)>& say, const std::function<char()>& hear)>;

    Start(const std::string& path, bool stopInWindow)
        : Start([path, stopInWindow](const std::function<void(char)>& say, const std::function<char()>& hear) {
              // Only the first time: a start that tries again does not stop again.
              std::function<void()> window;
              if (stopInWindow)
                  window = [&, stopped = false]() mutable {
                      if (stopped)
                          return;
                      stopped = true;
                      say('w');
                      hear();
                  };
              InstanceLock lock(window);
              const InstanceLock::Outcome outcome = lock.Take(wxString::FromUTF8(path.c_str()));
              say(outcome == InstanceLock::TAKEN ? 'T' : outcome == InstanceLock::HELD_ELSEWHERE ? 'H' : 'N');
              hear();
              lock.Release();
          })
    {
    }

    explicit Start(const Body& body)
    {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            const int in = toChild[0], out = fromChild[1];
            // A start that blocks ends here, and the test hears '?'.
            ::alarm(20);
            body([out](char c) { (void)!::write(out, &c, 1); },
                 [in] {
                     char c = 0;
                     return ::read(in, &c, 1) == 1 ? c : 'e';
                 });
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_to = toChild[1];
        m_from = fromChild[0];
    }
    ~Start()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_to);
        ::close(m_from);
    }
    // What the process says next: 'w' (in the window), 'T' (took the lock),
    // 'H' (another holds it), 'N' (no lock possible).
    char Says()
    {
        char c = '?';
        return ::read(m_from, &c, 1) == 1 ? c : '?';
    }
    void GoOn(char word = 'g') { (void)!::write(m_to, &word, 1); }
    void End()
    {
        if (m_pid <= 0)
            return;
        (void)!::write(m_to, "e", 1);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    pid_t Pid() const { return m_pid; }

    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;

private:
    pid_t m_pid = -1;
    int m_to = -1;
    int m_from = -1;
};
}   // namespace

// A start that has opened (or created) the lock file but not yet locked it
// while a second start runs: exactly one of them may run, whatever state the
// file was in.
TEST(InstanceLock, AStartInTheWindowBeforeItsLockLeavesOneInstance)
{
    const TempFolder scratch("lock");
    const std::string& dir = scratch.Path();
    const std::string path = dir + "/Program-user";
    struct Case
    {
        const char* what;
        bool staleFile;
    };
    for (const Case& c : {Case{"no lock file", false}, Case{"a crashed instance's lock file", true}}) {
        if (c.staleFile)
            WriteLockFile(path, 999999);
        Start first(path, true);
        ASSERT_EQ(first.Says(), 'w') << c.what;
        Start second(path, false);
        EXPECT_EQ(second.Says(), 'T') << c.what;
        first.GoOn();
        EXPECT_EQ(first.Says(), 'H') << c.what << ": both instances run";
        EXPECT_EQ(Contents(path), std::to_string(second.Pid()) + '\0') << c.what;
        second.End();
        EXPECT_FALSE(wxFileName::FileExists(path)) << c.what;
    }
}

// The running instance ends cleanly (removing its file) while a start is
// between opening that file and locking it: the start locks the removed file,
// sees so and takes the name again, so a third start finds it held.
TEST(InstanceLock, AStartWhileTheRunningInstanceEndsTakesTheNameAgain)
{
    const TempFolder scratch("lock");
    const std::string& dir = scratch.Path();
    const std::string path = dir + "/Program-user";
    Start running(path, false);
    ASSERT_EQ(running.Says(), 'T');
    Start next(path, true);
    ASSERT_EQ(next.Says(), 'w');
    running.End();
    next.GoOn();
    EXPECT_EQ(next.Says(), 'T');
    Start third(path, false);
    EXPECT_EQ(third.Says(), 'H') << "two instances run";
    EXPECT_EQ(Contents(path), std::to_string(next.Pid()) + '\0');
    next.End();
}

TEST(InstanceLock, StaleFilesAreTakenOverInPlaceAndLinksAreNotFollowed)
{
    const TempFolder scratch("lock");
    const std::string& dir = scratch.Path();
    const std::string path = dir + "/Program-user";
    struct Case
    {
        const char* what;
        pid_t pid;
        mode_t mode;
    };
    const Case cases[] = {
        // After a crash the pid names a dead process, or by now another one that runs.
        {"dead pid", 999999, 0600},
        {"pid reused by a running process", ::getppid(), 0600},
        {"another mode", 999999, 0644},
    };
    for (const Case& c : cases) {
        WriteLockFile(path, c.pid, c.mode);
        struct stat before, after;
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        Start start(path, false);
        EXPECT_EQ(start.Says(), 'T') << c.what;
        ASSERT_EQ(::stat(path.c_str(), &after), 0) << c.what;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what << ": the file was replaced";
        EXPECT_EQ(after.st_mode & 07777, 0600u) << c.what;
        EXPECT_EQ(Contents(path), std::to_string(start.Pid()) + '\0') << c.what;
        start.End();
    }

    // An older version of the program runs and holds its lock on the file.
    WriteLockFile(path, ::getpid());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t older = ::fork();
    if (older == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        (void)!::write(ready[1], fd >= 0 && ::lockf(fd, F_TLOCK, 0) == 0 ? "1" : "0", 1);
        ::pause();
        ::_exit(0);
    }
    char locked = '0';
    (void)!::read(ready[0], &locked, 1);
    ASSERT_EQ(locked, '1');
    {
        Start start(path, false);
        EXPECT_EQ(start.Says(), 'H') << "an older version's lock";
    }
    ::kill(older, SIGKILL);
    ::waitpid(older, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ::unlink(path.c_str());

    // A link is neither followed nor removed; its target is left as it was.
    const std::string target = dir + "/target";
    WriteLockFile(target, 999999, 0644);
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    InstanceLock lock;
    EXPECT_EQ(lock.Take(wxString::FromUTF8(path.c_str())), InstanceLock::NOT_USABLE);
    EXPECT_FALSE(lock.Why().empty());
    lock.Release();
    EXPECT_EQ(Contents(target), std::to_string(999999) + '\0');
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ::unlink(path.c_str());

    // A hard link to a file elsewhere is locked, but neither written, emptied
    // nor given another mode: those are the other file's.
    ASSERT_EQ(::link(target.c_str(), path.c_str()), 0);
    {
        Start start(path, false);
        EXPECT_EQ(start.Says(), 'T') << "a hard link";
        Start second(path, false);
        EXPECT_EQ(second.Says(), 'H') << "a hard link: two instances run";
        start.End();
    }
    EXPECT_EQ(Contents(target), std::to_string(999999) + '\0');
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ::unlink(path.c_str());
    ::unlink(target.c_str());
}

namespace
{
// Opens and closes the file at path, as any other part of the program may
// (a look through the folder it stands in).
void OpenAndClose(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

// One start of the program's whole check in a process of its own: says 'A'
// (runs alone), 'O' (another runs) or 'N' (no lock: does not run), keeps what
// it got until told to end. Once it runs, the rest of its start-up opens and
// closes both lock files. Told 'k', it checks its locks as the running
// program does (SingleInstance::Keep) and says the outcome again.
Start ProgramStart(const std::string& usual, const std::string& folder)
{
    return Start([usual, folder](const std::function<void(char)>& say, const std::function<char()>& hear) {
        SingleInstance check;
        SingleInstance::Outcome outcome =
            check.Take(wxString::FromUTF8(usual.c_str()), wxString::FromUTF8(folder.c_str()));
        OpenAndClose(usual);
        OpenAndClose(folder + "/" + SingleInstance::PRIVATE_LOCK_NAME);
        for (;;) {
            say(outcome == SingleInstance::ALONE ? 'A' : outcome == SingleInstance::OTHER_RUNS ? 'O' : 'N');
            if (hear() != 'k')
                break;
            outcome = check.Keep();
        }
        check.Release();
    });
}

struct FileState
{
    bool exists;
    mode_t mode;
    std::string text;
};

FileState StateOf(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return {false, 0, std::string()};
    return {true, st.st_mode, S_ISREG(st.st_mode) ? Contents(path) : std::string()};
}
}   // namespace

// The usual lock file can't be used (somebody put something else in its
// place): two starts still leave one instance running, the thing in the
// lock's place is left as it was, and a FIFO never holds a start up. With no
// private folder either, no start runs (it says why instead).
TEST(SingleInstance, AnUnusableLockFileStillLeavesOneInstance)
{
    const TempFolder scratch("lock");
    const std::string& home = scratch.Path();
    const std::string usual = home + "/Program-user";
    const std::string folder = home + "/.private";
    const std::string target = home + "/target";
    struct Case
    {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a link to a file",
         [&] {
             WriteLockFile(target, 999999, 0644);
             ASSERT_EQ(::symlink(target.c_str(), usual.c_str()), 0);
         }},
        {"a dangling link", [&] { ASSERT_EQ(::symlink(target.c_str(), usual.c_str()), 0); }},
        {"a folder", [&] { ASSERT_EQ(::mkdir(usual.c_str(), 0700), 0); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(usual.c_str(), 0600), 0); }},
        {"a file of another user",
         [&] {
             WriteLockFile(usual, 999999, 0644);
             ASSERT_EQ(::chown(usual.c_str(), 65534, 65534), 0);
         }},
    };
    for (const Case& c : cases) {
        for (bool privateFolder : {true, false}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(privateFolder ? "with the private folder" : "the private folder is a file");
            c.make();
            if (!privateFolder)
                WriteLockFile(folder, 999999);
            const FileState before = StateOf(usual);
            Start first = ProgramStart(usual, folder);
            EXPECT_EQ(first.Says(), privateFolder ? 'A' : 'N');
            {
                Start second = ProgramStart(usual, folder);
                EXPECT_EQ(second.Says(), privateFolder ? 'O' : 'N') << "two instances run";
            }
            const FileState after = StateOf(usual);
            EXPECT_TRUE(after.exists);
            EXPECT_EQ(after.mode, before.mode);
            EXPECT_EQ(after.text, before.text);
            // What stood in the lock's place is removed while the first runs:
            // a start now takes the usual file, and still finds the first.
            ASSERT_EQ(::system(("rm -rf '" + usual + "' '" + target + "'").c_str()), 0);
            if (privateFolder) {
                Start third = ProgramStart(usual, folder);
                EXPECT_EQ(third.Says(), 'O') << "two instances run once the lock file is usable again";
            }
            first.End();
            ASSERT_EQ(::system(("rm -rf '" + folder + "'").c_str()), 0);
        }
    }
}

// The lock files of a running copy removed, replaced, or moved away with
// their folder, and then a second start: whichever comes first, the running
// copy's check or the start, only one of the two runs on as the one that may
// upload; once the other has ended, the running copy takes its locks again.
TEST(SingleInstance, LockFilesRemovedOrMovedWhileACopyRunsLeaveOneCopyUploading)
{
    const TempFolder scratch("lock");
    const std::string& home = scratch.Path();
    const std::string usual = home + "/Program-user";
    const std::string folder = home + "/.private";
    const std::string privateLock = folder + "/" + SingleInstance::PRIVATE_LOCK_NAME;
    auto run = [](const std::string& command) { ASSERT_EQ(::system(command.c_str()), 0) << command; };
    struct Case
    {
        const char* what;
        std::function<void()> attack;
    };
    const Case cases[] = {
        {"both lock files removed",
         [&] {
             ::unlink(usual.c_str());
             ::unlink(privateLock.c_str());
         }},
        {"the private one removed, a folder in the usual one's place",
         [&] {
             ::unlink(privateLock.c_str());
             ::unlink(usual.c_str());
             ASSERT_EQ(::mkdir(usual.c_str(), 0700), 0);
         }},
        {"the private folder moved away, the usual file removed",
         [&] {
             run("mv '" + folder + "' '" + folder + ".old'");
             ::unlink(usual.c_str());
         }},
        {"the private folder removed, the usual file removed",
         [&] {
             run("rm -rf '" + folder + "'");
             ::unlink(usual.c_str());
         }},
        {"the private folder pointed elsewhere, the usual file removed",
         [&] {
             run("mv '" + folder + "' '" + folder + ".old' && mkdir -m 700 '" + home + "/other' && ln -s '" + home +
                 "/other' '" + folder + "'");
             ::unlink(usual.c_str());
         }},
    };
    for (const Case& c : cases) {
        for (bool checkFirst : {true, false}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(checkFirst ? "the running copy checks first" : "the second start comes first");
            Start first = ProgramStart(usual, folder);
            ASSERT_EQ(first.Says(), 'A');
            c.attack();
            if (checkFirst) {
                first.GoOn('k');
                EXPECT_EQ(first.Says(), 'A');
                Start second = ProgramStart(usual, folder);
                EXPECT_EQ(second.Says(), 'O') << "two copies run";
            } else {
                Start second = ProgramStart(usual, folder);
                EXPECT_EQ(second.Says(), 'A');
                first.GoOn('k');
                EXPECT_EQ(first.Says(), 'O') << "two copies upload";
                // Told more than once, it stays so while the other runs.
                first.GoOn('k');
                EXPECT_EQ(first.Says(), 'O');
                second.End();
                first.GoOn('k');
                EXPECT_EQ(first.Says(), 'A') << "the locks are not taken again once the other copy ended";
                Start third = ProgramStart(usual, folder);
                EXPECT_EQ(third.Says(), 'O') << "two copies run";
            }
            first.End();
            run("rm -rf '" + usual + "' '" + folder + "' '" + folder + ".old' '" + home + "/other'");
        }
    }
}
