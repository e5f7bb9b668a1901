// Mounts one SMB share of the device at a folder. The password never goes into
// a URL; where the platform tool reads it, it goes on standard input.
#ifndef BRAMBLE_PLATFORM_SHAREMOUNTER_H
#define BRAMBLE_PLATFORM_SHAREMOUNTER_H

#include <wx/string.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CommandRunner;

struct ShareMountRequest
{
    wxString host;    // dotted IPv4 text
    wxString share;   // share name as the device reports it
    wxString user;    // empty for a guest mount
    wxString password;
    bool guest = false;
    wxString mountPoint;                         // an existing, empty folder
    int timeoutSeconds = 0;                      // for the whole mount, all its steps; <= 0: the mounter's own limit
    const std::atomic<bool>* cancel = nullptr;   // set: the mount stops (not owned)
};

struct ShareMountResult
{
    bool ok = false;
    bool timedOut = false;
    bool cancelled = false;
    wxString message;   // the mount tool's own words on failure
};

class ShareMounter
{
public:
    virtual ~ShareMounter() {}
    // Runs to its end, within req.timeoutSeconds (or the mounter's own limit).
    // Blocks: call it off the main thread.
    virtual ShareMountResult Mount(const ShareMountRequest& req) = 0;

    // The platform's mounter, with its own command runner and time limit.
    static std::unique_ptr<ShareMounter> CreateSystem();
};

// Percent-encoding for the parts of an smb:// URL: RFC 3986 unreserved
// characters stay, every other byte of the UTF-8 form becomes "%XX".
wxString SmbURLEscape(const wxString& text);

#ifdef __APPLE__
// mount_smbfs //user:password@host/share mountPoint. The tool reads no password
// from standard input, so it goes in its argument (percent-encoded).
class MacShareMounter : public ShareMounter
{
public:
    explicit MacShareMounter(CommandRunner* runner = nullptr, int timeoutSeconds = 60);
    ShareMountResult Mount(const ShareMountRequest& req) override;

private:
    CommandRunner* m_runner;
    int m_timeout;
};
#else
// The desktop's user-level SMB mount: "gio mount" with the password on standard
// input, then the mount point becomes a symbolic link to the mount's local path.
class GioShareMounter : public ShareMounter
{
public:
    // runner: null for the real one; not owned. timeoutSeconds: for a whole
    // mount whose request names no limit; its steps share it. clockMs: a
    // monotonic clock in milliseconds, empty for the real one.
    explicit GioShareMounter(CommandRunner* runner = nullptr, int timeoutSeconds = 60,
                             std::function<long long()> clockMs = std::function<long long()>());
    ShareMountResult Mount(const ShareMountRequest& req) override;

    // "smb://WORKGROUP;user@host/share" ("smb://host/share" for a guest).
    static wxString MountURL(const ShareMountRequest& req);
    // What "gio mount" is run with, and what it is given on standard input.
    static std::vector<wxString> MountCommand(const ShareMountRequest& req);
    static wxString MountInput(const ShareMountRequest& req);

private:
    CommandRunner* m_runner;
    int m_timeout;
    std::function<long long()> m_clockMs;
};
#endif

#endif
