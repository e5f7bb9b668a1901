#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool RemoveStaleInstanceLock(const wxString& path)
{
    const wxCharBuffer name = path.fn_str();
    const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Only a file the checker itself would accept; anything else is left alone.
    bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                 (st.st_mode & 07777) == (S_IRUSR | S_IWUSR);
    if (stale) {
        struct flock query = {};
        query.l_type = F_WRLCK;
        query.l_whence = SEEK_SET;
        stale = ::fcntl(fd, F_GETLK, &query) == 0 && query.l_type == F_UNLCK;
    }
    ::close(fd);
    return stale && ::unlink(name) == 0;
}
