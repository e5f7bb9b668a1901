// Hands a URL ("http://", "smb://", "file://") or a local path to the desktop's
// default handler: the browser or the file manager.
#ifndef BRAMBLE_PLATFORM_OPENER_H
#define BRAMBLE_PLATFORM_OPENER_H

#include <wx/string.h>

#include <functional>
#include <vector>

class CommandRunner;

class Opener
{
public:
    virtual ~Opener() {}
    // Hands the target over and returns at once; false when no handler could
    // be started. shown names the target in the log and to the user when the
    // target itself must not appear there (it carries a session token); empty:
    // the target is shown as it is.
    virtual bool Open(const wxString& urlOrPath, const wxString& shown = wxString()) = 0;
};

// The desktop's default handler, started from an argument vector: "xdg-open"
// where it exists, else "gio open" (Linux); "open" on macOS. The handler's own
// output goes to the log with the target replaced by its shown form, never to
// the terminal. When the handler cannot be started or ends with an error,
// onFailure gets the shown form and the handler's last line, on the main thread.
class DesktopOpener : public Opener
{
public:
    typedef std::function<void(const wxString& shown, const wxString& why)> FailureHandler;

    // runner: null for the real one; not owned.
    explicit DesktopOpener(CommandRunner* runner = nullptr, FailureHandler onFailure = FailureHandler());
    bool Open(const wxString& urlOrPath, const wxString& shown = wxString()) override;

    // The argument vector that opens the target, or empty when no handler exists.
    static std::vector<wxString> OpenCommand(const wxString& urlOrPath);
    // The handler's output as it may be logged: the target replaced by shown.
    static wxString LoggableOutput(const wxString& output, const wxString& urlOrPath, const wxString& shown);

private:
    CommandRunner* m_runner;
    FailureHandler m_onFailure;
};

// True when an executable named `program` is found in PATH.
bool FindInPath(const wxString& program);

#endif
