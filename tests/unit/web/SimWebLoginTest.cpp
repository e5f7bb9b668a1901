// The web login against the simulated device's web server on loopback.
#include "web/KTBWebLogin.h"
#include "web/KTBHTTP.h"

#include "platform/Opener.h"
#include "tests/doubles/FakeOpenHandler.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>
#include <wx/ffile.h>
#include <wx/log.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace
{
const std::string kHere = BRAMBLE_TEST_WEB_SOURCES;

// The simulated web server of one device, for the life of the object.
struct SimWeb
{
    FILE* pipe = nullptr;
    unsigned short port = 0;
    std::string record;

    SimWeb(const char* firmware, const char* revision)
    {
        char tmpl[] = "/tmp/bramble-websim-XXXXXX";
        close(mkstemp(tmpl));
        record = tmpl;
        const std::string cmd = "python3 -u '" + kHere + "/websim_launcher.py' '" + kHere +
                                "/../../../tools/nas-sim' '" + record + "' '" + firmware + "' '" + revision + "'";
        // The server stops when its standard input closes.
        int fds[2];
        if (pipe2(fds, 0) != 0)
            return;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[0], 0);
            close(fds[1]);
            execl("/bin/sh", "sh", "-c", (cmd + " > '" + record + ".port'").c_str(), (char*)nullptr);
            _exit(127);
        }
        close(fds[0]);
        m_stdin = fds[1];
        m_pid = pid;
        // A Python start on a loaded machine can take several seconds.
        wxLogNull quiet;   // the port file does not exist until then
        WaitUntil([&] {
            wxFFile f(wxString::FromUTF8((record + ".port").c_str()), wxT("r"));
            wxString text;
            if (f.IsOpened() && f.ReadAll(&text))
                port = (unsigned short)wxAtoi(text);
            return port != 0;
        });
    }
    ~SimWeb()
    {
        if (m_stdin >= 0)
            close(m_stdin);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
        unlink(record.c_str());
        unlink((record + ".port").c_str());
    }
    wxString Received()
    {
        wxFFile f(wxString::FromUTF8(record.c_str()), wxT("r"));
        wxString text;
        f.ReadAll(&text, wxConvUTF8);
        return text;
    }

private:
    int m_stdin = -1;
    pid_t m_pid = -1;
};
}   // namespace

TEST(SimWebLogin, TokenFromEitherPathFormAndRequestAsReceived)
{
    struct Case
    {
        const char* fw;
        const char* rev;
    } cases[] = {{"LMV", "38261"}, {"LMV", "38260"}, {"2.1", "40000"}};
    for (const Case& c : cases) {
        SimWeb sim(c.fw, c.rev);
        ASSERT_NE(sim.port, 0) << "simulated web server did not start";
        const wxString path = KTBWebLoginPath(c.fw, c.rev);
        const wxString token = DoWebAuth(wxT("alice"), wxT("p&w=1 +%"), wxT("127.0.0.1"), sim.port, path);
        EXPECT_EQ(token.length(), 32u) << c.fw << c.rev;
        const wxString got = sim.Received();
        EXPECT_NE(got.Find(wxT("\"result\": \"accepted\"")), wxNOT_FOUND) << got;
        EXPECT_NE(got.Find(wxT("\"token\": \"") + token + wxT("\"")), wxNOT_FOUND) << got;
        EXPECT_NE(got.Find(wxT("\"method\": \"POST\", \"path\": \"") + path + wxT("\", \"version\": \"HTTP/1.0\"")),
                  wxNOT_FOUND)
            << got;
        EXPECT_NE(got.Find(wxT("lease_time=20160&reauth_time=20160&username=alice&password=p%26w%3D1+%2B%25")),
                  wxNOT_FOUND)
            << got;
        EXPECT_NE(got.Find(wxString::Format(wxT("[\"Host\", \"127.0.0.1:%u\"]"), sim.port)), wxNOT_FOUND) << got;
        EXPECT_NE(got.Find(wxT("\"username\": [\"alice\"], \"password\": [\"p&w=1 +%\"]")), wxNOT_FOUND) << got;
    }
}

TEST(SimWebLogin, RefusalsGiveNoToken)
{
    SimWeb sim("LMV", "38261");
    ASSERT_NE(sim.port, 0);
    // Wrong password; then the other path form.
    EXPECT_EQ(
        DoWebAuth(wxT("alice"), wxT("nope"), wxT("127.0.0.1"), sim.port, KTBWebLoginPath(wxT("LMV"), wxT("38261"))),
        wxString());
    EXPECT_EQ(DoWebAuth(wxT("alice"), wxT("p&w=1 +%"), wxT("127.0.0.1"), sim.port, wxT("/quorv/cgi-bin/weblogin.cgi")),
              wxString());
    const wxString got = sim.Received();
    EXPECT_NE(got.Find(wxT("\"result\": \"refused\"")), wxNOT_FOUND);
    EXPECT_NE(got.Find(wxT("\"result\": \"not found\"")), wxNOT_FOUND);
}

TEST(SimWebLogin, HandOffAddressIsAcceptedWithTheIssuedToken)
{
    SimWeb sim("2.1", "37457");
    ASSERT_NE(sim.port, 0);
    const wxString token =
        DoWebAuth(wxT("alice"), wxT("p&w=1 +%"), wxT("127.0.0.1"), sim.port, KTBWebLoginPath(wxT("2.1"), wxT("37457")));
    ASSERT_FALSE(token.empty());
    const wxString port = wxString::Format(wxT("%u"), sim.port);
    for (const wxString& tok : {token, wxString(wxT("forged"))}) {
        // The browser gets a local page that sends it on to the hand-off
        // address; what it then fetches is that address's path part.
        FakeOpenHandler browser;
        DesktopOpener opener;
        ASSERT_TRUE(
            opener.Open(KTBHandOffURL(wxT("http://127.0.0.1"), port, tok, wxT("/r37457,/adv,/admin/index.html")),
                        wxT("http://127.0.0.1:") + port + wxT("/r37457,/adv,/admin/index.html")));
        WaitUntil([&] { return browser.Ran(); });
        EXPECT_EQ(browser.Record().Find(tok), wxNOT_FOUND);
        const wxString url = ForwardTarget(browser.Page());
        ASSERT_TRUE(url.StartsWith(wxT("http://127.0.0.1:") + port + wxT("/"))) << browser.Page();
        const wxString path = url.Mid(wxString(wxT("http://127.0.0.1:")).length() + port.length());
        KTBHTTP http;
        http.SetTimeout(5);
        http.Connect(wxT("127.0.0.1"), sim.port, true);
        std::unique_ptr<wxInputStream> s(http.GetInputStream(path));
        if (tok == token) {
            ASSERT_TRUE(s);
            EXPECT_EQ(http.GetResponse(), 302);
            EXPECT_EQ(http.GetHeader(wxT("Location")), wxT("/r37457,/adv,/admin/index.html"));
            EXPECT_EQ(http.GetCookie(wxT("authtok")), token);
        } else {
            EXPECT_FALSE(s);
            EXPECT_EQ(http.GetResponse(), 403);
        }
    }
}

// A browser packaged with its own confinement (a snap, a Flatpak) cannot read
// the temporary or runtime folders, nor the hidden folders of home, or none of
// the user's files at all; it still reaches the network. The hand-off works
// there too, and the device receives the session token from that browser.
TEST(SimWebLogin, AConfinedBrowserHandsTheTokenToTheDevice)
{
    // Where the hand-off could be left for the browser: the runtime folder,
    // the temporary folder, both private to this user.
    const TempFolder scratch("runtime");
    const wxString runtime = scratch.WxPath();
    wxString oldRuntime;
    const bool hadRuntime = wxGetEnv(wxT("XDG_RUNTIME_DIR"), &oldRuntime);
    wxSetEnv(wxT("XDG_RUNTIME_DIR"), runtime);

    const struct
    {
        const char* what;
        FakeOpenHandler::Browser browser;
    } cases[] = {
        {"home without its hidden folders, and the network", FakeOpenHandler::HOME_WITHOUT_HIDDEN_FOLDERS},
        {"the network only", FakeOpenHandler::NETWORK_ONLY},
    };
    for (const auto& c : cases) {
        SimWeb sim("2.1", "37457");
        ASSERT_NE(sim.port, 0) << "simulated web server did not start";
        const wxString token = DoWebAuth(wxT("alice"), wxT("p&w=1 +%"), wxT("127.0.0.1"), sim.port,
                                         KTBWebLoginPath(wxT("2.1"), wxT("37457")));
        ASSERT_FALSE(token.empty());
        const wxString port = wxString::Format(wxT("%u"), sim.port);
        const wxString page = wxT("/r37457,/adv,/admin/index.html");
        FakeOpenHandler browser(c.browser, true);
        DesktopOpener opener;
        ASSERT_TRUE(opener.Open(KTBHandOffURL(wxT("http://127.0.0.1"), port, token, page),
                                wxT("http://127.0.0.1:") + port + page))
            << c.what;
        const wxString handedOff = wxT("\"web\": \"handoff\", \"cookie\": \"authtok=") + token;
        // The browser is a Python start in a new namespace.
        ASSERT_TRUE(WaitUntil([&] { return browser.Ran(); })) << c.what;
        const wxString got = sim.Received();
        EXPECT_NE(got.Find(handedOff), wxNOT_FOUND) << c.what << ": the browser saw\n"
                                                    << browser.Page() << "\nthe device got\n"
                                                    << got;
        EXPECT_NE(got.Find(wxT("\"token\": \"") + token + wxT("\", \"result\": \"accepted\"")), wxNOT_FOUND)
            << c.what << ":\n"
            << got;
        EXPECT_NE(browser.Page().Find(wxT("forwarded status 302")), wxNOT_FOUND) << c.what << ":\n" << browser.Page();
        EXPECT_EQ(browser.Record().Find(token), wxNOT_FOUND) << c.what << ":\n" << browser.Record();
    }

    if (hadRuntime)
        wxSetEnv(wxT("XDG_RUNTIME_DIR"), oldRuntime);
    else
        wxUnsetEnv(wxT("XDG_RUNTIME_DIR"));
}
