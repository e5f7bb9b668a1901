// The single-instance lock file of a running program holds a write lock for as
// long as that program runs. A file without the lock was left by an instance
// that ended without its shut-down (a crash, SIGKILL): the pid in it may by now
// belong to any other process, so it is removed before the check.
#ifndef BRAMBLE_PLATFORM_INSTANCELOCK_H
#define BRAMBLE_PLATFORM_INSTANCELOCK_H

#include <wx/string.h>

// Removes `path` when it is a lock file of this user (a regular file, mode
// 0600) that no process holds a lock on. True when it was removed.
bool RemoveStaleInstanceLock(const wxString& path);

#endif
