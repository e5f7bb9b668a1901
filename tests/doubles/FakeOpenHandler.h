// Test double of the desktop's default handler: an "xdg-open" first in PATH
// that records what any local user could read of it (its own command line
// from /proc) and, when it was handed a local file, that file's mode, its
// folder's mode and its text, while the file is there. Its last word on
// its output is "opened", which the opener logs once it has seen it end.
#ifndef BRAMBLE_TESTS_DOUBLES_FAKEOPENHANDLER_H
#define BRAMBLE_TESTS_DOUBLES_FAKEOPENHANDLER_H

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

class FakeOpenHandler
{
public:
    FakeOpenHandler()
    {
        char tmpl[] = "/tmp/bramble-handler-XXXXXX";
        m_dir = wxString::FromUTF8(mkdtemp(tmpl));
        const wxString script = m_dir + wxT("/xdg-open");
        wxFFile f(script, wxT("w"));
        f.Write(wxT("#!/bin/sh\n"
                    "r='") +
                m_dir +
                wxT("/record'\n"
                    "tr '\\0' '\\n' < /proc/$$/cmdline > \"$r.part\"\n"
                    "if [ -f \"$1\" ]; then\n"
                    "  stat -c %a \"$1\" \"$(dirname \"$1\")\" >> \"$r.part\"\n"
                    "  cat \"$1\" > \"$r.page\"\n"
                    "fi\n"
                    "mv \"$r.part\" \"$r\"\n"
                    "echo opened\n"));
        f.Close();
        chmod(script.utf8_str(), 0700);
        wxGetEnv(wxT("PATH"), &m_oldPath);
        wxSetEnv(wxT("PATH"), m_dir + wxT(":") + m_oldPath);
    }
    ~FakeOpenHandler()
    {
        wxSetEnv(wxT("PATH"), m_oldPath);
        wxFileName::Rmdir(m_dir, wxPATH_RMDIR_RECURSIVE);
    }
    bool Ran() const { return wxFileName::FileExists(m_dir + wxT("/record")); }
    // Its command line, one argument a line, then the file's and the folder's
    // modes when it was handed a file.
    wxString Record() const { return Read(wxT("/record")); }
    // The text of the file it was handed.
    wxString Page() const { return Read(wxT("/record.page")); }
    void Forget()
    {
        wxRemoveFile(m_dir + wxT("/record"));
        wxRemoveFile(m_dir + wxT("/record.page"));
    }

private:
    wxString Read(const wxString& name) const
    {
        wxFFile f(m_dir + name, wxT("r"));
        wxString text;
        if (f.IsOpened())
            f.ReadAll(&text, wxConvUTF8);
        return text;
    }

    wxString m_dir;
    wxString m_oldPath;
};

// The address a forwarding page sends the browser on to (its refresh target,
// with character references read back).
inline wxString ForwardTarget(const wxString& page)
{
    const int at = page.Find(wxT("content=\"0; url="));
    if (at == wxNOT_FOUND)
        return wxString();
    const wxString raw = page.Mid(at + 16).BeforeFirst(wxT('"'));
    wxString out;
    for (size_t i = 0; i < raw.length(); ++i) {
        unsigned long code = 0;
        const size_t end = raw.find(wxT(';'), i);
        if (raw.compare(i, 2, wxT("&#")) == 0 && end != wxString::npos &&
            raw.substr(i + 2, end - i - 2).ToULong(&code)) {
            out << wxUniChar((wxUint32)code);
            i = end;
        } else {
            out << raw[i];
        }
    }
    return out;
}

#endif
