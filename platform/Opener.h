// Hands a URL ("http://", "smb://", "file://") or a local path to the desktop's
// default handler: the browser or the file manager.
#ifndef BRAMBLE_PLATFORM_OPENER_H
#define BRAMBLE_PLATFORM_OPENER_H

#include <wx/string.h>

#include <vector>

class CommandRunner;

class Opener
{
public:
    virtual ~Opener() {}
    // True when the handler could be started; what it then shows is its own.
    virtual bool Open(const wxString& urlOrPath) = 0;
};

// The desktop's default handler, started from an argument vector: "xdg-open"
// where it exists, else "gio open" (Linux); "open" on macOS.
class DesktopOpener : public Opener
{
public:
    // runner: null for the real one; not owned.
    explicit DesktopOpener(CommandRunner* runner = nullptr);
    bool Open(const wxString& urlOrPath) override;

    // The argument vector that opens the target, or empty when no handler exists.
    static std::vector<wxString> OpenCommand(const wxString& urlOrPath);

private:
    CommandRunner* m_runner;
};

// Test double: keeps what it was asked to open.
class RecordingOpener : public Opener
{
public:
    bool Open(const wxString& urlOrPath) override
    {
        opened.push_back(urlOrPath);
        return result;
    }
    std::vector<wxString> opened;
    bool result = true;
};

// True when an executable named `program` is found in PATH.
bool FindInPath(const wxString& program);

#endif
