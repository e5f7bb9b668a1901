// The single-instance lock: a write lock on a file of this user, held for as
// long as the program runs on a descriptor kept for the run (an open file
// description lock, which no other open or close of the file in the process
// drops). Only the lock says whether another instance runs.
// A file left behind by an instance that ended without its shut-down (a crash,
// SIGKILL) holds no lock and is locked again where it is, never removed first:
// two starts always meet on one file, so at most one of them gets the lock,
// however their steps interleave. The holder removes the file at its end while
// it still holds the lock; a start that locked the file just as it was removed
// sees that the name no longer leads to it and tries again.
#ifndef BRAMBLE_PLATFORM_INSTANCELOCK_H
#define BRAMBLE_PLATFORM_INSTANCELOCK_H

#include <wx/string.h>

#include <functional>
#include <memory>
#include <mutex>

class InstanceLock
{
public:
    enum Outcome
    {
        TAKEN,            // this instance holds the lock
        HELD_ELSEWHERE,   // another running instance holds it
        NOT_USABLE        // no lock could be made here (why: in Why())
    };

    // betweenOpenAndLock: called after the file is opened and before it is
    // locked, the window in which another start may run (tests hold it open).
    explicit InstanceLock(std::function<void()> betweenOpenAndLock = std::function<void()>());
    // Release().
    ~InstanceLock();

    // Opens or creates path (a regular file of this user, never through a
    // link; mode 0600) and takes its lock; once taken, the file holds this
    // process's id as text ending in a NUL.
    Outcome Take(const wxString& path);
    // Removes the file and gives the lock up; nothing when it is not held.
    void Release();
    bool Held() const { return m_fd >= 0; }
    // Held, and the name still leads to the file locked (not removed,
    // replaced, or moved away with its folder).
    bool StillNamed() const;
    // Why the last Take gave NOT_USABLE.
    const wxString& Why() const { return m_why; }

private:
    std::function<void()> m_betweenOpenAndLock;
    wxString m_path;
    wxString m_why;
    int m_fd = -1;

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
};

// The program's single-instance check, made of the lock above on the usual
// file and on one in a private folder.
class SingleInstance
{
public:
    enum Outcome
    {
        ALONE,        // this instance may run
        OTHER_RUNS,   // another instance holds a lock
        NO_LOCK       // no lock could be taken: this instance must not run (why: Why())
    };

    // The name of the lock file in the private folder.
    static const char* const PRIVATE_LOCK_NAME;

    SingleInstance();
    ~SingleInstance();

    // usualPath: the lock file every version of the program takes, in the
    // home folder. privateFolder: a folder of this user's own.
    Outcome Take(const wxString& usualPath, const wxString& privateFolder);
    // After ALONE, while the program runs (when it saves, and every few
    // seconds): the lock files may have been removed, replaced or moved away
    // since, and a start then would lock new ones. Each lock whose name no
    // longer leads to the file locked is taken again under its name: ALONE
    // when this copy still holds them (or none can be taken), OTHER_RUNS when
    // another copy holds one now; this copy must not upload then. Any thread.
    Outcome Keep();
    void Release();
    // Why the last Take gave NO_LOCK, for the user.
    const wxString& Why() const { return m_why; }

private:
    std::unique_ptr<InstanceLock> m_usual;     // the usual file
    std::unique_ptr<InstanceLock> m_private;   // the one in the private folder
    wxString m_why;
    wxString m_usualPath, m_privateFolder;   // as Take was given them
    std::mutex m_mutex;                      // Keep may run on any thread

    void ReleaseLocked();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
};

#endif
