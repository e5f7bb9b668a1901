#include "platform/Opener.h"
#include "platform/CommandRunner.h"

#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <unistd.h>

bool FindInPath(const wxString& program)
{
    wxString path;
    if (!wxGetEnv(wxT("PATH"), &path))
        path = wxT("/usr/bin:/bin");
    wxStringTokenizer dirs(path, wxT(":"));
    while (dirs.HasMoreTokens()) {
        const wxString candidate = dirs.GetNextToken() + wxT("/") + program;
        if (access(candidate.utf8_str(), X_OK) == 0)
            return true;
    }
    return false;
}

DesktopOpener::DesktopOpener(CommandRunner* runner) : m_runner(runner) {}

std::vector<wxString> DesktopOpener::OpenCommand(const wxString& urlOrPath)
{
#ifdef __APPLE__
    return {wxT("open"), urlOrPath};
#else
    if (FindInPath(wxT("xdg-open")))
        return {wxT("xdg-open"), urlOrPath};
    if (FindInPath(wxT("gio")))
        return {wxT("gio"), wxT("open"), urlOrPath};
    return {};
#endif
}

bool DesktopOpener::Open(const wxString& urlOrPath)
{
    const std::vector<wxString> argv = OpenCommand(urlOrPath);
    if (argv.empty())
        return false;
    if (m_runner)
        return m_runner->Launch(argv);
    PosixCommandRunner runner;
    return runner.Launch(argv);
}
