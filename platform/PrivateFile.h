// The files of the settings folder, read and written with care. Only a
// regular file is read: a FIFO, a device or a folder is never opened in a way
// that could wait. A symbolic link is read through only when it leads to a
// regular file of this user (the link sits in the user's own 0700 folder, so
// the user made it; a file of somebody else is not taken as the user's
// settings). Reading keeps memory bounded whatever the file holds: a line
// longer than the reader's limit is skipped, never kept. Writing never goes
// through a link: a new file (0600) is written beside the name and renamed
// over it, so a link there is replaced and the file it led to stays as it was.
#ifndef BRAMBLE_PLATFORM_PRIVATEFILE_H
#define BRAMBLE_PLATFORM_PRIVATEFILE_H

#include <cstddef>
#include <functional>
#include <string>

class PrivateFileReader
{
public:
    enum Status
    {
        READ_OK,             // opened: Next gives its lines
        READ_MISSING,        // no such file
        READ_NOT_REGULAR,    // a FIFO, device, socket or folder: not read
        READ_FOREIGN_LINK,   // a link that leads to no regular file of this user: not read
        READ_FAILED          // could not be opened
    };

    struct Line
    {
        std::string text;       // the line without its end, in UTF-8 (a UTF-16 file is converted)
        size_t number = 0;      // 1 for the first line
        bool tooLong = false;   // longer than the limit: skipped, text is empty
        bool ended = true;      // false for a last line without a line end
    };

    // maxLineBytes: the longest line kept.
    PrivateFileReader(const std::string& path, size_t maxLineBytes);
    ~PrivateFileReader();
    PrivateFileReader(const PrivateFileReader&) = delete;
    PrivateFileReader& operator=(const PrivateFileReader&) = delete;

    Status GetStatus() const { return m_status; }
    bool ViaLink() const { return m_viaLink; }
    // The file's encoding, as told by its byte-order mark: "UTF-8", "UTF-16LE", "UTF-16BE".
    const char* Encoding() const;

    // The next line; false at the end of the file (or when reading failed:
    // ReadFailed). Lines end at LF, CR LF or a lone CR.
    bool Next(Line* line);
    bool ReadFailed() const { return m_readFailed; }
    // The device and inode of the file read (the one a link led to); false
    // when none is open.
    bool FileId(unsigned long long* dev, unsigned long long* ino) const;

    // Copies the file's bytes, as they are on disk, to `path` (ReplaceFile:
    // 0600, never through a link). The file is read again from its start.
    bool CopyTo(const std::string& path);

private:
    enum TextEncoding
    {
        ENC_UTF8,
        ENC_UTF16LE,
        ENC_UTF16BE
    };
    bool Fill();
    void Decode(const unsigned char* p, size_t n);
    void PutUnit(unsigned unit);

    size_t m_max;
    Status m_status = READ_FAILED;
    bool m_viaLink = false;
    int m_fd = -1;
    TextEncoding m_encoding = ENC_UTF8;
    bool m_started = false;   // the byte-order mark has been looked for
    bool m_eof = false;
    bool m_readFailed = false;
    std::string m_buf;   // decoded bytes not yet handed out, from m_pos
    size_t m_pos = 0;
    bool m_afterCR = false;   // the last line ended at a CR: a LF right after it belongs to it
    size_t m_lineNumber = 0;
    int m_oddByte = -1;   // UTF-16: a byte of a unit cut by the end of a read
    unsigned m_highSurrogate = 0;
};

// Writes a whole file: write(fd) fills a new file beside path (path + ".tmp",
// 0600, created afresh), which is renamed over path, so that path holds the
// old or the new content, never a mix. A link at path is replaced; the file
// it led to is not touched. With sync the new file and the folder are synced
// to the disk before this returns. False (errno set) when write returns false
// or a step fails: the old file as it was, or, when only the folder's sync
// failed, the new file at path, which a power cut may take back.
bool ReplaceFile(const std::string& path, const std::function<bool(int fd)>& write, bool sync);
bool ReplaceFile(const std::string& path, const std::string& content, bool sync);

// Writes all bytes, going on after interruptions; false on an error.
bool WriteAll(int fd, const char* data, size_t size);

// What stays through a power cut. Writes and folder changes reach the disk
// when the system likes, in any order, unless synced: every sync of the
// settings folder's files goes through these.
// What was written to fd (its bytes and size) is on the disk; false (errno
// set) when the disk did not take it.
bool SyncFileData(int fd);
// The folder's entries (files made, renamed or removed in it) are on the disk;
// false (errno set) when the disk did not take them. A file system that
// cannot sync folders at all (EINVAL) counts as synced.
bool SyncFolder(const std::string& folder);
// The folder that holds path.
std::string FolderOf(const std::string& path);
// mkdir(path, mode); once made, the folder that holds it is synced, so the
// new folder stays. As mkdir: 0, or -1 with errno set.
int MakeFolder(const std::string& path, unsigned mode);

// Test seam: told after each sync that worked, on the thread that made it.
class SyncWatcher
{
public:
    virtual void DataSynced(int fd) = 0;
    // Asked before each sync of a file's data: an errno makes that sync fail
    // (nothing of it synced), 0 lets it run.
    virtual int DataSyncError(int fd)
    {
        (void)fd;
        return 0;
    }
    virtual void FolderSynced(const std::string& folder) = 0;
    // Asked before each sync of a folder: an errno makes that sync fail, 0
    // lets it run.
    virtual int FolderSyncError(const std::string& folder)
    {
        (void)folder;
        return 0;
    }

protected:
    ~SyncWatcher() = default;
};
// Null: none. Set while no sync runs.
void SetSyncWatcher(SyncWatcher* watcher);

#endif
