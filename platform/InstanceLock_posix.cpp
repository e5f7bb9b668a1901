#include "platform/InstanceLock.h"
#include "platform/PrivateFile.h"

#include <wx/log.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A write lock on the whole file that belongs to the open file description:
// no other open or close of the file in this process drops it (a classic
// record lock goes with the first close of any descriptor of the file).
#if defined(F_OFD_SETLK) && !defined(BRAMBLE_INSTANCE_LOCK_FLOCK)
// An open file description lock conflicts with the record locks older
// versions of the program hold, so they see each other.
bool LockWhole(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}
#else
// Where the system has no open file description record locks (older macOS
// SDKs), flock gives the same: the lock belongs to the open file. A classic
// record lock is taken beside it only so that older versions of the program,
// which hold such locks, and this one see each other; it may go with another
// close of the file in this process, the flock stays.
bool LockWhole(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lock) != 0 && (errno == EACCES || errno == EAGAIN)) {
        const int err = errno;
        (void)::flock(fd, LOCK_UN);
        errno = err;
        return false;
    }
    return true;
}
#endif
}   // namespace

InstanceLock::InstanceLock(std::function<void()> betweenOpenAndLock)
    : m_betweenOpenAndLock(std::move(betweenOpenAndLock))
{
}

InstanceLock::~InstanceLock()
{
    Release();
}

InstanceLock::Outcome InstanceLock::Take(const wxString& path)
{
    Release();
    m_why.clear();
    const wxCharBuffer name = path.fn_str();
    // Each round ends with the lock, or begins again because the holder
    // removed the file between our opening and our locking it. A holder ends
    // once: a few rounds are plenty.
    for (int round = 0; round < 8; ++round) {
        const int fd = ::open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            m_why = wxString::FromUTF8(std::strerror(errno));
            return NOT_USABLE;
        }
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::getuid()) {
            m_why = wxT("not a regular file of this user");
            ::close(fd);
            return NOT_USABLE;
        }
        if (m_betweenOpenAndLock)
            m_betweenOpenAndLock();
        if (!LockWhole(fd)) {
            const int err = errno;
            ::close(fd);
            if (err == EACCES || err == EAGAIN)
                return HELD_ELSEWHERE;
            m_why = wxString::FromUTF8(std::strerror(err));
            return NOT_USABLE;
        }
        struct stat named;
        if (::lstat(name, &named) != 0 || !SameFile(opened, named)) {
            // Locked a file its holder removed on its way out: try the name again.
            ::close(fd);
            continue;
        }
        // A file with another name somewhere (a hard link) is locked as it
        // is: its mode and content belong to that other name too.
        if (opened.st_nlink == 1) {
            if ((opened.st_mode & 07777) != (S_IRUSR | S_IWUSR))
                (void)::fchmod(fd, S_IRUSR | S_IWUSR);
            // The process id, as the lock files of older versions hold it; the
            // lock is what counts, the id is for people and those older versions.
            const std::string text = std::to_string(::getpid()) + '\0';
            if (::ftruncate(fd, 0) == 0)
                (void)!::pwrite(fd, text.data(), text.size(), 0);
        }
        m_fd = fd;
        m_path = path;
        return TAKEN;
    }
    m_why = wxT("the lock file kept being replaced");
    return NOT_USABLE;
}

bool InstanceLock::StillNamed() const
{
    struct stat held, named;
    return m_fd >= 0 && ::fstat(m_fd, &held) == 0 && ::lstat(m_path.fn_str(), &named) == 0 && SameFile(held, named);
}

void InstanceLock::Release()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, and only when the name still leads to our file.
    struct stat held, named;
    const wxCharBuffer name = m_path.fn_str();
    if (::fstat(m_fd, &held) == 0 && ::lstat(name, &named) == 0 && SameFile(held, named))
        ::unlink(name);
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

namespace
{
// folder is a folder of this user's own that nobody else may write into (a
// link to one counts); made (0700) when missing. Else false, with why.
bool UsablePrivateFolder(const wxString& folder, wxString* why)
{
    const wxCharBuffer name = folder.fn_str();
    // Made as the settings folder is (the private folder is that one): so it stays.
    if (MakeFolder(std::string(name), S_IRWXU) != 0 && errno != EEXIST) {
        *why = wxString::FromUTF8(std::strerror(errno));
        return false;
    }
    struct stat st;
    if (::stat(name, &st) != 0) {
        *why = wxString::FromUTF8(std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        *why = wxT("not a folder of this user that only this user can write into");
        return false;
    }
    return true;
}
}   // namespace

const char* const SingleInstance::PRIVATE_LOCK_NAME = "instance.lock";

SingleInstance::SingleInstance() : m_usual(new InstanceLock), m_private(new InstanceLock) {}

SingleInstance::~SingleInstance()
{
    Release();
}

SingleInstance::Outcome SingleInstance::Take(const wxString& usualPath, const wxString& privateFolder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ReleaseLocked();
    m_why.clear();
    m_usualPath = usualPath;
    m_privateFolder = privateFolder;
    // The private lock first, on every start: nobody else can put anything in
    // its place, so two starts always meet there, whatever stands where the
    // usual file should be.
    const wxString privatePath = privateFolder + "/" + PRIVATE_LOCK_NAME;
    wxString privateWhy;
    InstanceLock::Outcome mine = InstanceLock::NOT_USABLE;
    if (UsablePrivateFolder(privateFolder, &privateWhy)) {
        mine = m_private->Take(privatePath);
        privateWhy = m_private->Why();
    }
    if (mine == InstanceLock::HELD_ELSEWHERE)
        return OTHER_RUNS;
    // The usual file too, as every version of the program takes it.
    const InstanceLock::Outcome usual = m_usual->Take(usualPath);
    if (usual == InstanceLock::HELD_ELSEWHERE) {
        ReleaseLocked();
        return OTHER_RUNS;
    }
    if (usual == InstanceLock::NOT_USABLE)
        wxLogWarning("The single-instance lock %s could not be taken (%s).", usualPath, m_usual->Why());
    if (mine == InstanceLock::NOT_USABLE)
        wxLogWarning("The single-instance lock %s could not be taken (%s).", privatePath, privateWhy);
    if (usual == InstanceLock::TAKEN || mine == InstanceLock::TAKEN)
        return ALONE;
    m_why = wxString::Format("%s: %s; %s: %s", usualPath, m_usual->Why(), privatePath, privateWhy);
    return NO_LOCK;
}

SingleInstance::Outcome SingleInstance::Keep()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_usualPath.empty())
        return ALONE;
    bool otherRuns = false;
    const auto keep = [&otherRuns](InstanceLock& held, const wxString& path, bool usable) {
        if (held.StillNamed())
            return;
        const bool hadIt = held.Held();
        // Taken again where the name leads now (the old file's lock goes: no
        // start can meet this copy there any more).
        const InstanceLock::Outcome again = usable ? held.Take(path) : InstanceLock::NOT_USABLE;
        if (again == InstanceLock::HELD_ELSEWHERE) {
            otherRuns = true;
            wxLogWarning("Another copy of the program holds the single-instance lock %s now.", path);
        } else if (again == InstanceLock::TAKEN && hadIt) {
            wxLogWarning("The single-instance lock %s was removed or replaced while the program ran; it is taken "
                         "again.",
                         path);
        }
    };
    wxString why;
    keep(*m_private, m_privateFolder + "/" + PRIVATE_LOCK_NAME, UsablePrivateFolder(m_privateFolder, &why));
    keep(*m_usual, m_usualPath, true);
    return otherRuns ? OTHER_RUNS : ALONE;
}

void SingleInstance::Release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ReleaseLocked();
}

void SingleInstance::ReleaseLocked()
{
    m_usual->Release();
    m_private->Release();
}
