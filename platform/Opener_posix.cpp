#include "platform/Opener.h"
#include "platform/CommandRunner.h"
#include "platform/MainThread.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <unistd.h>

namespace
{
// Any "authtok" value left in text (plain or percent-encoded "=") becomes "<token>".
wxString RedactSessionTokens(const wxString& text)
{
    wxString out;
    const wxString lower = text.Lower();
    size_t at = 0;
    for (;;) {
        const size_t found = lower.find(wxT("authtok"), at);
        if (found == wxString::npos)
            break;
        size_t value = found + 7;
        if (lower.compare(value, 1, wxT("=")) == 0)
            value += 1;
        else if (lower.compare(value, 3, wxT("%3d")) == 0)
            value += 3;
        else {
            out << text.substr(at, value - at);
            at = value;
            continue;
        }
        size_t end = value;
        while (end < text.length() && wxIsalnum(text[end]))
            ++end;
        out << text.substr(at, value - at) << wxT("<token>");
        at = end;
    }
    out << text.substr(at);
    return out;
}

wxString LastLine(const wxString& text)
{
    wxString last;
    wxStringTokenizer lines(text, wxT("\n"));
    while (lines.HasMoreTokens()) {
        const wxString line = lines.GetNextToken().Strip(wxString::both);
        if (!line.empty())
            last = line;
    }
    return last;
}
} // namespace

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

DesktopOpener::DesktopOpener(CommandRunner* runner, FailureHandler onFailure)
    : m_runner(runner), m_onFailure(std::move(onFailure))
{
}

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

wxString DesktopOpener::LoggableOutput(const wxString& output, const wxString& urlOrPath, const wxString& shown)
{
    wxString text = output;
    if (!urlOrPath.empty())
        text.Replace(urlOrPath, shown.empty() ? urlOrPath : shown);
    return RedactSessionTokens(text);
}

bool DesktopOpener::Open(const wxString& urlOrPath, const wxString& shown)
{
    const wxString named = shown.empty() ? urlOrPath : shown;
    const FailureHandler onFailure = m_onFailure;
    const std::vector<wxString> argv = OpenCommand(urlOrPath);
    if (argv.empty()) {
        wxLogMessage(wxT("No program to open %s was found."), named);
        if (onFailure)
            onFailure(named, _("No web browser or file manager was found."));
        return false;
    }

    const wxString program = argv[0];
    auto ended = [program, urlOrPath, named, onFailure](const CommandResult& r) {
        const wxString text = LoggableOutput(r.output, urlOrPath, named).Strip(wxString::both);
        const bool failed = r.exitStatus != 0;
        PostToMainThread([program, text, failed, named, onFailure] {
            if (!text.empty())
                wxLogMessage(wxT("%s: %s"), program, text);
            if (failed && onFailure)
                onFailure(named, LastLine(text));
        });
    };
    PosixCommandRunner own;
    CommandRunner& runner = m_runner ? *m_runner : own;
    if (runner.Launch(argv, ended))
        return true;
    wxLogMessage(wxT("%s could not be started to open %s."), program, named);
    if (onFailure)
        onFailure(named, wxString::Format(_("%s could not be started."), program));
    return false;
}
