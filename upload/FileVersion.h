// What tells one version of a local file from another beyond its size and
// whole-second modification time: the modification time's nanoseconds, the
// change time (which a program can move only forward, also when it sets the
// modification time back) and the inode (a file saved anew in its place).
#ifndef BRAMBLE_UPLOAD_FILEVERSION_H
#define BRAMBLE_UPLOAD_FILEVERSION_H

#include <sys/stat.h>

struct FileVersionDetail
{
    // False for a start recorded without them (by an earlier version of the
    // program): such a start is never taken as this very file's.
    bool known = false;
    long long mtimeNs = 0;
    long long ctime = 0;
    long long ctimeNs = 0;
    unsigned long long inode = 0;

    static FileVersionDetail Of(const struct stat& st)
    {
        FileVersionDetail d;
        d.known = true;
        d.mtimeNs = (long long)st.st_mtim.tv_nsec;
        d.ctime = (long long)st.st_ctim.tv_sec;
        d.ctimeNs = (long long)st.st_ctim.tv_nsec;
        d.inode = (unsigned long long)st.st_ino;
        return d;
    }
    // True only when both are known and alike.
    bool SameAs(const FileVersionDetail& o) const
    {
        return known && o.known && mtimeNs == o.mtimeNs && ctime == o.ctime && ctimeNs == o.ctimeNs && inode == o.inode;
    }
};

#endif
