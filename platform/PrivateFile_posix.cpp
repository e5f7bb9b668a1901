#include "platform/PrivateFile.h"

#include "platform/Utf8Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace
{
const size_t READ_CHUNK = 65536;
}

PrivateFileReader::PrivateFileReader(const std::string& path, size_t maxLineBytes) : m_max(maxLineBytes)
{
    // Never waits: O_NONBLOCK keeps the open of a FIFO from waiting for a
    // writer, O_NOFOLLOW keeps a link from being followed unasked.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0 && errno == ELOOP) {
        struct stat target;
        if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode) || target.st_uid != ::geteuid()) {
            m_status = READ_FOREIGN_LINK;
            return;
        }
        m_viaLink = true;
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (m_fd < 0) {
        m_status = errno == ENOENT ? READ_MISSING : READ_FAILED;
        return;
    }
    // What was opened decides, not what the name showed before.
    struct stat st;
    const bool regular = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular || (m_viaLink && st.st_uid != ::geteuid())) {
        ::close(m_fd);
        m_fd = -1;
        m_status = regular ? READ_FOREIGN_LINK : READ_NOT_REGULAR;
        return;
    }
    m_status = READ_OK;
}

PrivateFileReader::~PrivateFileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

const char* PrivateFileReader::Encoding() const
{
    switch (m_encoding) {
    case ENC_UTF16LE:
        return "UTF-16LE";
    case ENC_UTF16BE:
        return "UTF-16BE";
    default:
        return "UTF-8";
    }
}

void PrivateFileReader::PutUnit(unsigned unit)
{
    if (m_highSurrogate) {
        const unsigned high = m_highSurrogate;
        m_highSurrogate = 0;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            AppendUtf8(&m_buf, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
            return;
        }
        AppendUtf8(&m_buf, 0xFFFD);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF)
        m_highSurrogate = unit;
    else
        AppendUtf8(&m_buf, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
}

void PrivateFileReader::Decode(const unsigned char* p, size_t n)
{
    if (m_encoding == ENC_UTF8) {
        m_buf.append(reinterpret_cast<const char*>(p), n);
        return;
    }
    const bool le = m_encoding == ENC_UTF16LE;
    size_t i = 0;
    if (m_oddByte >= 0 && n > 0) {
        const unsigned a = (unsigned)m_oddByte, b = p[0];
        PutUnit(le ? (a | b << 8) : (a << 8 | b));
        m_oddByte = -1;
        i = 1;
    }
    for (; i + 1 < n; i += 2)
        PutUnit(le ? (p[i] | (unsigned)p[i + 1] << 8) : ((unsigned)p[i] << 8 | p[i + 1]));
    if (i < n)
        m_oddByte = p[i];
}

bool PrivateFileReader::Fill()
{
    if (m_eof || m_fd < 0)
        return false;
    unsigned char raw[READ_CHUNK];
    ssize_t n;
    do
        n = ::read(m_fd, raw, sizeof raw);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        m_readFailed = n < 0;
        m_eof = true;
        // A unit cut short at the end stands for a character that is not there.
        if (m_oddByte >= 0 || m_highSurrogate)
            AppendUtf8(&m_buf, 0xFFFD);
        m_oddByte = -1;
        m_highSurrogate = 0;
        return false;
    }
    size_t skip = 0;
    if (!m_started) {
        m_started = true;
        if (n >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) {
            skip = 3;
        } else if (n >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) {
            m_encoding = ENC_UTF16LE;
            skip = 2;
        } else if (n >= 2 && raw[0] == 0xFE && raw[1] == 0xFF) {
            m_encoding = ENC_UTF16BE;
            skip = 2;
        }
    }
    Decode(raw + skip, (size_t)n - skip);
    return true;
}

bool PrivateFileReader::Next(Line* line)
{
    line->text.clear();
    line->tooLong = false;
    line->ended = true;
    bool any = false;   // a byte of this line was met
    for (;;) {
        if (m_pos >= m_buf.size()) {
            m_buf.clear();
            m_pos = 0;
            if (!Fill() && m_buf.empty()) {
                if (!any)
                    return false;
                line->ended = false;
                line->number = ++m_lineNumber;
                return true;
            }
            continue;
        }
        if (m_afterCR) {
            m_afterCR = false;
            if (m_buf[m_pos] == '\n') {
                ++m_pos;
                continue;
            }
        }
        const char* start = m_buf.data() + m_pos;
        const size_t avail = m_buf.size() - m_pos;
        size_t n = 0;
        while (n < avail && start[n] != '\n' && start[n] != '\r')
            ++n;
        any = true;
        if (!line->tooLong) {
            if (line->text.size() + n > m_max) {
                // Skipped to its end, never kept.
                line->tooLong = true;
                std::string().swap(line->text);
            } else {
                line->text.append(start, n);
            }
        }
        m_pos += n;
        if (n < avail) {
            m_afterCR = start[n] == '\r';
            ++m_pos;
            line->number = ++m_lineNumber;
            return true;
        }
    }
}

bool PrivateFileReader::FileId(unsigned long long* dev, unsigned long long* ino) const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return false;
    *dev = (unsigned long long)st.st_dev;
    *ino = (unsigned long long)st.st_ino;
    return true;
}

bool PrivateFileReader::CopyTo(const std::string& path)
{
    if (m_fd < 0)
        return false;
    const int fd = m_fd;
    return ReplaceFile(
        path,
        [fd](int out) {
            char buf[READ_CHUNK];
            for (off_t at = 0;;) {
                const ssize_t n = ::pread(fd, buf, sizeof buf, at);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return false;
                if (n == 0)
                    return true;
                if (!WriteAll(out, buf, (size_t)n))
                    return false;
                at += n;
            }
        },
        true);
}

bool WriteAll(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

namespace
{
SyncWatcher* g_syncWatcher = nullptr;
}

void SetSyncWatcher(SyncWatcher* watcher)
{
    g_syncWatcher = watcher;
}

bool SyncFileData(int fd)
{
    if (g_syncWatcher)
        if (const int err = g_syncWatcher->DataSyncError(fd)) {
            errno = err;
            return false;
        }
    int rc;
    do
        rc = ::fdatasync(fd);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return false;
    if (g_syncWatcher)
        g_syncWatcher->DataSynced(fd);
    return true;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncFolder(const std::string& folder)
{
    int err = g_syncWatcher ? g_syncWatcher->FolderSyncError(folder) : 0;
    if (!err) {
        const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0)
            return false;
        int rc;
        do
            rc = ::fsync(dfd);
        while (rc != 0 && errno == EINTR);
        err = rc != 0 ? errno : 0;
        ::close(dfd);
    }
    // A file system that cannot sync a folder at all (EINVAL) keeps its
    // entries as it does; there is nothing more to do for them.
    if (err == EINVAL)
        return true;
    if (err) {
        errno = err;
        return false;
    }
    if (g_syncWatcher)
        g_syncWatcher->FolderSynced(folder);
    return true;
}

int MakeFolder(const std::string& path, unsigned mode)
{
    if (::mkdir(path.c_str(), (mode_t)mode) != 0)
        return -1;
    // A folder made but not yet in its parent's entries on the disk goes at a
    // power cut, with every file saved in it meanwhile.
    SyncFolder(FolderOf(path));
    return 0;
}

bool ReplaceFile(const std::string& path, const std::function<bool(int fd)>& write, bool sync)
{
    const std::string temp = path + ".tmp";
    // Made afresh: a link or a file left at the temporary name is not written through.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Synced before the rename: a file system that does not write the data
    // of a renamed file first (XFS, ext4 without auto_da_alloc) would else
    // leave an empty file at path after a power cut.
    bool ok = ::fchmod(fd, 0600) == 0 && write(fd) && (!sync || SyncFileData(fd));
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    // The rename itself stays once the folder is synced; until then a power
    // cut may bring the old file back. A folder that was not synced is a save
    // that failed (errno set), tried again as any other: the new file stands
    // meanwhile.
    return !sync || SyncFolder(FolderOf(path));
}

bool ReplaceFile(const std::string& path, const std::string& content, bool sync)
{
    return ReplaceFile(
        path, [&content](int fd) { return WriteAll(fd, content.data(), content.size()); }, sync);
}
