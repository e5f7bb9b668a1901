// Hands a URL ("http://", "smb://", "file://") or a local path to the desktop's
// default handler: the browser or the file manager.
#ifndef BRAMBLE_PLATFORM_OPENER_H
#define BRAMBLE_PLATFORM_OPENER_H

#include <wx/string.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class CommandRunner;

class Opener
{
public:
    virtual ~Opener() {}
    // Hands the target over and returns at once; false when no handler could
    // be started. shown names the target in the log and to the user when the
    // target itself must not appear there (it carries a session token); empty:
    // the target is shown as it is. Such a target never goes on a command line
    // either.
    virtual bool Open(const wxString& urlOrPath, const wxString& shown = wxString()) = 0;
};

// The desktop's default handler, started from an argument vector: "xdg-open"
// where it exists, else "gio open" (Linux); "open" on macOS. The handler's own
// output goes to the log with the target replaced by its shown form, never to
// the terminal. When the handler cannot be started or ends with an error,
// onFailure gets the shown form and, where the program has one, a reason in its
// own words (none for a handler that ended with an error: its words go to the
// log only), on the main thread.
// A web address with a shown form carries a secret: any local user may read a
// running program's command line, so the handler gets instead the address of
// a page this opener serves itself on 127.0.0.1, at a path of 128 random bits,
// that sends the browser on to the address. A browser confined to the network
// (a snap, a Flatpak) reaches it as well. The page is served once, and only to
// a connection of this user's; asked again it answers 410. It is served no
// longer than pageLife, and at the latest until the opener is destroyed;
// nothing of it is written to a file.
class DesktopOpener : public Opener
{
public:
    typedef std::function<void(const wxString& shown, const wxString& why)> FailureHandler;

    // runner: null for the real one; not owned.
    explicit DesktopOpener(CommandRunner* runner = nullptr, FailureHandler onFailure = FailureHandler(),
                           std::chrono::milliseconds pageLife = std::chrono::minutes(2));
    ~DesktopOpener();
    bool Open(const wxString& urlOrPath, const wxString& shown = wxString()) override;

    // The argument vector that opens the target, or empty when no handler exists.
    static std::vector<wxString> OpenCommand(const wxString& urlOrPath);
    // The handler's output as it may be logged: the target replaced by shown.
    static wxString LoggableOutput(const wxString& output, const wxString& urlOrPath, const wxString& shown);
    // The local page that sends the browser on to url at once.
    static wxString ForwardingPage(const wxString& url);
    // Removes what earlier versions of this opener left behind when they
    // were killed: pages written as files, holding a live session token.
    static void RemoveLeftovers();

private:
    class Pages;
    CommandRunner* m_runner;
    FailureHandler m_onFailure;
    std::unique_ptr<Pages> m_pages;

    DesktopOpener(const DesktopOpener&) = delete;
    DesktopOpener& operator=(const DesktopOpener&) = delete;
};

// True when an executable named `program` is found in PATH.
bool FindInPath(const wxString& program);

#endif
