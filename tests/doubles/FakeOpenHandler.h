// Test double of the desktop's default handler: an "xdg-open" first in PATH
// that records what any local user could read of it (its own command line
// from /proc) and, when it was handed a local file, that file's mode and its
// folder's mode. It then hands its argument to a stand-in browser (below),
// which asks only 127.0.0.1 or reads a local file,
// optionally goes on to the address the page forwards to, and whose output is
// kept as the page. The browser may run confined the way a packaged browser
// is: in a mount namespace where the temporary folders, the runtime folders
// and the hidden folders of home (or all of home) cannot be read. Its last
// word on its output is "opened", which the opener logs once it has seen it end.
#ifndef BRAMBLE_TESTS_DOUBLES_FAKEOPENHANDLER_H
#define BRAMBLE_TESTS_DOUBLES_FAKEOPENHANDLER_H

#include "tests/support/TempFolder.h"

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

class FakeOpenHandler
{
public:
    enum Browser
    {
        UNCONFINED,
        HOME_WITHOUT_HIDDEN_FOLDERS,   // reads the home's visible files, and reaches the network
        NETWORK_ONLY                   // reaches the network, reads no one's files
    };

    explicit FakeOpenHandler(Browser browser = UNCONFINED, bool follow = false)
    {
        const wxString script = m_dir + wxT("/xdg-open");
        {
            wxFFile browserFile(m_dir + wxT("/browser.py"), wxT("w"));
            browserFile.Write(wxString::FromUTF8(kStandInBrowser));
        }
        wxFFile f(script, wxT("w"));
        f.Write(wxT("#!/bin/sh\n"
                    "r='") +
                m_dir +
                wxT("/record'\n"
                    "tr '\\0' '\\n' < /proc/$$/cmdline > \"$r.part\"\n"
                    "if [ -f \"$1\" ]; then\n"
                    "  stat -c %a \"$1\" \"$(dirname \"$1\")\" >> \"$r.part\"\n"
                    "fi\n") +
                Confinement(browser) + wxT(" /usr/bin/python3 -c \"$(cat '") + m_dir + wxT("/browser.py')\" \"$1\"") +
                (follow ? wxT(" follow") : wxT("")) +
                wxT(" > \"$r.page\" 2>&1\n"
                    "mv \"$r.part\" \"$r\"\n"
                    "echo opened\n"));
        f.Close();
        chmod(script.utf8_str(), 0700);
        wxGetEnv(wxT("PATH"), &m_oldPath);
        wxSetEnv(wxT("PATH"), m_dir + wxT(":") + m_oldPath);
    }
    ~FakeOpenHandler() { wxSetEnv(wxT("PATH"), m_oldPath); }
    bool Ran() const { return wxFileName::FileExists(m_dir + wxT("/record")); }
    // Its command line, one argument a line, then the file's and the folder's
    // modes when it was handed a file.
    wxString Record() const { return Read(wxT("/record")); }
    // What the browser printed: the page it was shown, and with follow the
    // status of the address the page forwarded it to.
    wxString Page() const { return Read(wxT("/record.page")); }
    void Forget()
    {
        wxRemoveFile(m_dir + wxT("/record"));
        wxRemoveFile(m_dir + wxT("/record.page"));
    }

private:
    // The stand-in browser, in Python. Its code is read before the
    // confinement starts, so it needs no file it could not read there.
    // A stand-in web browser for the opener's tests.
    //
    // argv: an address (a local file, or http on 127.0.0.1: it asks no other host),
    // then "follow" to go on to the address the page forwards to. Prints the page it
    // got (an answer other than 200: "status <code>"; a file it cannot read:
    // "failed ..."). With "follow", it then asks for the address the page's refresh
    // names, as a browser does, and prints that answer's status. Speaks HTTP itself,
    // so no proxy setting of the environment is used.
    static constexpr const char* kStandInBrowser = R"PY(import html
import http.client
import re
import sys
import urllib.parse


def get(address):
    if address.startswith("/") or address.startswith("file://"):
        with open(urllib.parse.unquote(address[7:]) if address.startswith("file://") else address,
                  encoding="utf-8") as f:
            return 200, f.read()
    url = urllib.parse.urlsplit(address)
    if url.scheme != "http" or url.hostname != "127.0.0.1":
        return 0, ""
    conn = http.client.HTTPConnection(url.hostname, url.port or 80, timeout=30)
    conn.request("GET", url.path + ("?" + url.query if url.query else ""))
    reply = conn.getresponse()
    body = reply.read().decode("utf-8", "replace")
    conn.close()
    return reply.status, body


try:
    status, page = get(sys.argv[1])
except OSError as e:
    print("failed %s" % e)
    sys.exit(1)
print(page if status == 200 else "status %d" % status, flush=True)
if status == 200 and len(sys.argv) > 2 and sys.argv[2] == "follow":
    found = re.search(r'content="0; url=([^"]*)"', page)
    if found:
        status, _ = get(html.unescape(found.group(1)))
        print("forwarded status %d" % status, flush=True)
)PY";

    // The command that starts the browser in its confinement: a new mount
    // namespace (of a new user namespace when not root) with empty file
    // systems over what it must not read.
    static wxString Confinement(Browser browser)
    {
        if (browser == UNCONFINED)
            return wxString();
        const wxString hidden =
            browser == NETWORK_ONLY
                ? wxT("for d in /tmp /var/tmp /run /home /root \"$HOME\" \"$XDG_RUNTIME_DIR\" \"$TMPDIR\"; do "
                      "hide \"$d\"; done; ")
                : wxT("for d in /tmp /var/tmp /run/user \"$XDG_RUNTIME_DIR\" \"$TMPDIR\" \"$HOME\"/.[!.]* "
                      "\"$HOME\"/..?*; do hide \"$d\"; done; ");
        return wxString(geteuid() == 0 ? wxT("unshare -m") : wxT("unshare -r -m")) +
               wxT(" sh -c 'hide() { if [ -d \"$1\" ] && [ ! -L \"$1\" ]; then mount -t tmpfs none \"$1\"; "
                   "elif [ -e \"$1\" ]; then mount --bind /dev/null \"$1\"; else return 0; fi || "
                   "{ echo confinement failed; exit 1; }; }; ") +
               hidden + wxT("exec \"$@\"' confined");
    }

    wxString Read(const wxString& name) const
    {
        wxFFile f(m_dir + name, wxT("r"));
        wxString text;
        if (f.IsOpened())
            f.ReadAll(&text, wxConvUTF8);
        return text;
    }

    TempFolder m_folder{"handler"};
    wxString m_dir = m_folder.WxPath();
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
