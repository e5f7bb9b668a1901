/*
 * Runs the web login, share mounting, network drive and importer login flows against a real
 * settings file in a temporary home. Recorders stand in for the login window, the HTTP exchange,
 * the browser and the mounter. A fixture wires these into one KTBToolContext, and tests steer a
 * flow by changing fixture members that the context's callbacks read at call time. Checks then
 * follow the data from the prompt through the exchange or the mount requests to the opened
 * address, the warnings and the settings file. A few tests need no fixture and call the mount
 * plan, the failure text or the gio mounter directly. Flows with a completion callback end before
 * returning unless a test installs a background runner, which splits them into work and end.
 */
#include "web/KTBShareTools.h"
#include "web/KTBToolPages.h"
#include "web/KTBWebLogin.h"

#include "core/KTBHelpers.h"
#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "tests/doubles/LogCapture.h"
#include "tests/doubles/RecordingCommandRunner.h"
#include "tests/doubles/RecordingOpener.h"
#include "tests/doubles/RecordingShareMounter.h"
#include "tests/support/SettingsFileText.h"
#include "tests/support/TempFolder.h"
#include "FakeHTTPServer.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Converts each literal as UTF-8 explicitly, so share names with accented letters do not depend on
// the locale the tests run in.
wxArrayString List(std::initializer_list<const char*> items)
{
    wxArrayString a;
    for (const char* i : items)
        a.Add(wxString::FromUTF8(i));
    return a;
}

// A temporary home with its settings, a selected device and recording seams.
struct ToolFixture : ::testing::Test
{
    // Must stay the first member: home takes its path from it during initialisation, and members
    // are destroyed in reverse, so the folder object outlives the settings that live in it.
    TempFolder scratch{"web"};
    wxString home = scratch.WxPath();
    // Held by pointer because FreshSettings() has to end one settings object and start another on
    // the same home within a test.
    std::unique_ptr<KTBSettings> settings;
    NAS nas;
    // The device the flows find. The context reads this pointer on each lookup, so a test can set
    // it to null or to another NAS between two steps of a flow to imitate a changed selection.
    NAS* selected = &nas;
    RecordingOpener opener;
    RecordingShareMounter mounter;
    // Copies of the prompts as the flow offered them, taken before the answer is filled in. They
    // show the preset user name, password and guest tick, not what the user entered.
    std::vector<KTBLoginPrompt> prompts;
    KTBLoginPrompt answer;   // what the user "enters"
    // What the login window returns: 0 accepts and fills in the answer; another value leaves the
    // prompt untouched and goes back to the flow as it is.
    int popupResult = 0;
    // Runs while the login window is up, after the prompt is recorded and before the answer is
    // applied. Tests use it to change the selection behind the window.
    std::function<void()> duringPopup;
    std::vector<wxString> warnings;
    // One entry per login exchange, in the order user, password, host, port as decimal text, path;
    // the tests index it by position. It stays empty when a test puts its own function into
    // ctx.webAuth.
    std::vector<std::vector<wxString>> webAuths;
    wxString token = wxT("tok123");
    // Holds raw pointers to the members above and callbacks that capture the fixture, so it must
    // not be used beyond the test's life.
    KTBToolContext ctx;

    void SetUp() override
    {
        settings.reset(new KTBSettings(home));
        settings->Open();
        // The MAC address is the device's identity here: saved logins are read with it, and tests
        // that need a different device change only the last byte.
        const unsigned char mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        nas.SetMAC(mac);
        nas.SetIP(wxT("192.0.2.10"));
        // An all-zero address counts as not in use, so the first address is the only login host
        // until a test sets the second one.
        nas.SetIP2(wxT("0.0.0.0"));
        nas.SetAccessIP(wxT("192.0.2.10"));
        nas.SetWebGUIPort(wxT("80"));
        // Firmware and revision together decide the login path; this pair gives
        // "/r38261,/adv,/cgi-bin/weblogin.cgi".
        nas.SetFirmwareVersion(wxT("LMV"));
        nas.SetRevision(wxT("38261"));

        ctx.selectedNAS = [this] { return selected; };
        // Addresses in 192.0.2.x count as local. The tests use 198.51.100.x for hosts outside the
        // subnet.
        ctx.isLocalSubnet = [](const wxString& ip) { return ip.StartsWith(wxT("192.0.2.")); };
        ctx.loginPopup = [this](KTBLoginPrompt& p) {
            // Has to come before the answer is written, since p is the flow's own prompt and is
            // changed in place below.
            prompts.push_back(p);
            if (duringPopup)
                duringPopup();
            if (popupResult == 0) {
                p.user = answer.user;
                p.password = answer.password;
                p.remember = answer.remember;
                // The guest choice is passed on only where the prompt offers one, so a flow
                // without a guest option keeps its own value even if the answer has guest set.
                if (p.hasGuest)
                    p.guest = answer.guest;
            }
            return popupResult;
        };
        ctx.webAuth = [this](const wxString& u, const wxString& pw, const wxString& host, unsigned short port,
                             const wxString& path) {
            webAuths.push_back({u, pw, host, wxString::Format(wxT("%u"), port), path});
            return token;
        };
        ctx.showWarning = [this](const wxString& w) { warnings.push_back(w); };
        // A plain pointer to the current object; whoever replaces settings must set it again, as
        // FreshSettings() does.
        ctx.settings = settings.get();
        ctx.opener = &opener;
        ctx.mounter = &mounter;
        ctx.homeDir = home;
        answer.user = wxT("alice");
        answer.password = wxT("p&w=1");
        answer.remember = true;
    }
    void TearDown() override { settings.reset(); }
    // The flows report their end through a callback; with no background
    // runner set they end before returning.
    int ConnectPage(const wxString& page, const wxString& nonAdmin)
    {
        // Starts at the marker value, so a flow that returns without calling its callback shows up
        // as unfinished instead of passing for a real result.
        int result = kUnfinished;
        KTBConnectPage(ctx, page, nonAdmin, [&](int r) { result = r; });
        return result;
    }
    int OpenToolPage(KTBWebTool tool)
    {
        int result = kUnfinished;
        KTBOpenToolPage(ctx, tool, false, [&](int r) { result = r; });
        return result;
    }
    int SharedFolder()
    {
        int result = kUnfinished;
        KTBSharedFolder(ctx, [&](int r) { result = r; });
        return result;
    }
    // Must differ from every KTB_PAGE_ and KTB_SHARE_ result, or an unfinished flow could not be
    // told from a finished one.
    static constexpr int kUnfinished = 99;

    // An entry as the file on disk holds it, after a flush.
    wxString Key(const char* key)
    {
        // The flush brings values still held in memory to disk. The text read afterwards is
        // "<absent>" for a key that is not there and empty for a key stored without a value, and
        // tests rely on that difference.
        settings->Flush();
        return SettingsFileText::Entry(settings->GetConfigFile(), wxString::FromUTF8(key));
    }
    // Starts again from no settings file.
    void FreshSettings()
    {
        // The path is asked for while the object still exists. The object ends before the file is
        // removed, so it cannot write its old values back, and the new one then opens with nothing
        // to read.
        const wxString file = settings->GetConfigFile();
        settings.reset();
        wxRemoveFile(file);
        settings.reset(new KTBSettings(home));
        settings->Open();
        // Without this the context would still point at the destroyed settings object.
        ctx.settings = settings.get();
    }
    bool IsDir(const wxString& p)
    {
        struct stat st;
        // stat() follows links, so a link to a folder counts as a folder. A missing path makes
        // stat() fail and gives false.
        return stat(p.utf8_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
};
}   // namespace

// ---- web login ---------------------------------------------------------------

TEST_F(ToolFixture, ToolButtonLogsInAndOpensTheHandOffAddress)
{
    // Chooses the administrator's page, "/r38261,/adv,/admin/index.html"; the tool adds
    // "?dest=dropbox" to it.
    nas.SetAdmin(1);
    nas.SetURL(wxT("http://192.0.2.10"));
    ASSERT_EQ(OpenToolPage(KTB_TOOL_DROPBOX), KTB_PAGE_OPENED);
    ASSERT_EQ(webAuths.size(), 1u);
    EXPECT_EQ(webAuths[0], (std::vector<wxString>{wxT("alice"), wxT("p&w=1"), wxT("192.0.2.10"), wxT("80"),
                                                  wxT("/r38261,/adv,/cgi-bin/weblogin.cgi")}));
    EXPECT_EQ(nas.GetAuthToken(), wxT("tok123"));
    ASSERT_EQ(opener.opened.size(), 1u);
    // The cookie text "authtok=tok123;path=/" and the page are each percent-encoded as one query
    // value: "=" becomes %3D, ";" %3B, "/" %2F and the page's own "?" %3F. Unencoded, they would
    // break up the outer query. Port 80 is the default and does not appear.
    EXPECT_EQ(opener.opened[0],
              wxT("http://192.0.2.10/cmd,/vd7nq2hwa/register_main/setCookie?cookie=authtok%3Dtok123%3Bpath%3D%2F"
                  "&location=%2Fr38261%2C%2Fadv%2C%2Fadmin%2Findex.html%3Fdest%3Ddropbox"));
    EXPECT_EQ(prompts.at(0).flags, 0x0111);
    EXPECT_FALSE(prompts[0].hasGuest);
    EXPECT_TRUE(prompts[0].shareRequest && prompts[0].ftpRequest);
    EXPECT_EQ(Key(KTBKey::WebUsername), wxT("alice"));
    // The password is read back through the settings object with the device's MAC address, the
    // same key a later prompt for this device would use.
    EXPECT_EQ(settings->ReadLogin(KTB_LOGIN_WEB, nas.GetMACText()).password, wxT("p&w=1"));
}

namespace
{
// A background runner that holds the work until the test runs it.
struct HeldWork
{
    wxString what;
    std::function<void(const std::atomic<bool>&)> work;
    std::function<void(bool)> done;
    // The work gets this by reference, so setting it from a test reaches work that is already
    // running.
    std::atomic<bool> cancel{false};

    // The callback captures this object, so it must outlive any flow started with ctx. A second
    // job replaces the one held, which is why a test finishes one before starting the next.
    void Install(KTBToolContext& ctx)
    {
        ctx.runInBackground = [this](const wxString& w, std::function<void(const std::atomic<bool>&)> wk,
                                     std::function<void(bool)> d) {
            what = w;
            work = std::move(wk);
            done = std::move(d);
        };
    }
    bool Held() const { return bool(work); }
    void Finish(bool cancelled = false)
    {
        // Set before the work starts, so with true the work finds the stop request from its first
        // step. To stop in the middle, a test calls work and done itself.
        cancel = cancelled;
        work(cancel);
        done(cancelled);
        // Makes Held() false again, so it reports only a job queued after this one.
        work = nullptr;
    }
};
}   // namespace

// Calls the two halves of the background job by hand and looks at the state between them. The work
// may run on another thread, so the device record, the settings and the browser may be touched
// only by its end.
TEST_F(ToolFixture, TheWebLoginWaitsOffTheMainThreadAndOnlyItsEndTouchesTheRecord)
{
    HeldWork held;
    held.Install(ctx);
    nas.SetURL(wxT("http://192.0.2.10"));
    nas.SetAdmin(1);
    // An earlier token as a marker: as long as it reads "old", the flow has not written to the
    // record.
    nas.SetAuthToken(wxT("old"));
    int result = kUnfinished;
    KTBOpenToolPage(ctx, KTB_TOOL_DROPBOX, false, [&](int r) { result = r; });
    ASSERT_TRUE(held.Held());
    EXPECT_FALSE(held.what.empty());
    EXPECT_EQ(result, kUnfinished);
    EXPECT_TRUE(webAuths.empty());   // the exchange is part of the held work

    // The work itself touches neither the record nor the settings nor the browser.
    selected = nullptr;
    // The exchange runs although nothing is selected at this moment, so what it needs must have
    // been taken from the device before the work was queued.
    held.work(held.cancel);
    // Finish() is not used for this round, so the held work is cleared here by hand.
    held.work = nullptr;
    EXPECT_EQ(webAuths.size(), 1u);
    EXPECT_EQ(nas.GetAuthToken(), wxT("old"));
    // Storing the login also belongs to the end, so the key is not yet in the file, although the
    // exchange has already returned a token.
    EXPECT_EQ(Key(KTBKey::WebUsername), wxT("<absent>"));
    EXPECT_TRUE(opener.opened.empty());
    // Its end on the main thread finds the device again, or stops.
    selected = &nas;
    held.done(false);
    EXPECT_EQ(result, KTB_PAGE_OPENED);
    EXPECT_EQ(nas.GetAuthToken(), wxT("tok123"));
    ASSERT_EQ(opener.opened.size(), 1u);
    // Logs and messages name the page, never the token.
    ASSERT_EQ(opener.shown.size(), 1u);
    // Open() gets two addresses: the one to load, which carries the token, and this one for
    // display, which is the page behind the login.
    EXPECT_EQ(opener.shown[0], wxT("http://192.0.2.10/r38261,/adv,/admin/index.html?dest=dropbox"));

    // Stopped by the user: nothing is stored or opened.
    KTBOpenToolPage(ctx, KTB_TOOL_DROPBOX, false, [&](int r) { result = r; });
    held.Finish(true);
    EXPECT_EQ(result, KTB_PAGE_CANCELLED);
    EXPECT_EQ(opener.opened.size(), 1u);

    // The selection moved to another device during the wait.
    NAS other;
    // Differs from the fixture's device in the last byte only, which is enough to count as another
    // device.
    const unsigned char mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
    other.SetMAC(mac);
    KTBOpenToolPage(ctx, KTB_TOOL_DROPBOX, false, [&](int r) { result = r; });
    selected = &other;
    held.Finish();
    // A device is selected, but not the one the login was for. That gives the same result as no
    // selection, and the token goes to neither the browser nor the new device.
    EXPECT_EQ(result, KTB_PAGE_NO_DEVICE);
    EXPECT_EQ(opener.opened.size(), 1u);
}

TEST_F(ToolFixture, LoginHostFollowsTheAddressRuleAndPortTheWebPort)
{
    struct Case
    {
        const char* ip;
        const char* ip2;
        const char* port;
        const char* host;
        const char* portNum;
    } cases[] = {
        {"192.0.2.10", "198.51.100.7", "80", "192.0.2.10", "80"},
        {"0.0.0.0", "192.0.2.11", "8080", "192.0.2.11", "8080"},
        {"198.51.100.3", "198.51.100.4", "abc", "198.51.100.3", "80"},
    };
    for (const Case& c : cases) {
        // The checks below read entry 0, so the previous case's exchange has to go first.
        webAuths.clear();
        nas.SetIP(wxString(c.ip));
        nas.SetIP2(wxString(c.ip2));
        nas.SetWebGUIPort(wxString(c.port));
        ConnectPage(wxT("/"), wxString());
        ASSERT_EQ(webAuths.size(), 1u);
        EXPECT_EQ(webAuths[0][2], wxString(c.host));
        EXPECT_EQ(webAuths[0][3], wxString(c.portNum));
    }
}

// ConnectPage() takes one page for administrators and one for other users. The page is the last
// parameter of the hand-off address, so the end of the address tells which one was chosen.
TEST_F(ToolFixture, AdminAndOtherUsersGetTheirPages)
{
    nas.SetURL(wxT("http://192.0.2.10"));
    for (int admin : {1, 0}) {
        opener.opened.clear();
        nas.SetAdmin(admin);
        ConnectPage(wxT("/admin"), wxT("/user"));
        ASSERT_EQ(opener.opened.size(), 1u);
        EXPECT_TRUE(opener.opened[0].EndsWith(admin ? wxT("location=%2Fadmin") : wxT("location=%2Fuser")));
    }
}

// With no token there is nothing to hand off, so the browser gets the device's root page and the
// result still counts as opened. The earlier token is cleared from the record, so a stale one is
// not taken for the result of this login.
TEST_F(ToolFixture, FailedWebLoginOpensTheRootAndStillStoresTheLogin)
{
    token.clear();
    nas.SetURL(wxT("http://192.0.2.10"));
    nas.SetWebGUIPort(wxT("8080"));
    nas.SetAuthToken(wxT("old"));
    answer.remember = false;
    EXPECT_EQ(ConnectPage(wxT("/x"), wxString()), KTB_PAGE_OPENED);
    // Port 8080 is not the default for http, so it has to appear in the address.
    EXPECT_EQ(opener.opened, std::vector<wxString>{wxT("http://192.0.2.10:8080/")});
    // The root is named as what opens, and the user is told why it is not the page.
    EXPECT_EQ(opener.shown, opener.opened);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(nas.GetAuthToken(), wxString());
    // The login is stored although the exchange failed and "remember" was off; the choice itself
    // is kept as a separate "0".
    EXPECT_EQ(Key(KTBKey::WebUsername), wxT("alice"));
    EXPECT_EQ(Key(KTBKey::WebRememberMe), wxT("0"));
}

// Uses the real DoWebAuth() against servers that stay silent, reset the connection or answer with
// garbage. Each must end like a refused login: the root page opens and one warning is shown.
TEST_F(ToolFixture, WebLoginToABrokenServerEndsAndTheUserIsTold)
{
    nas.SetURL(wxT("http://127.0.0.1"));
    nas.SetIP(wxT("127.0.0.1"));
    nas.SetAccessIP(wxT("127.0.0.1"));
    // The fixture's rule knows only 192.0.2.x, so loopback has to be declared local for this test.
    ctx.isLocalSubnet = [](const wxString&) { return true; };
    for (FakeHTTPServer::Mode mode : {FakeHTTPServer::SILENT, FakeHTTPServer::RESET, FakeHTTPServer::GARBAGE}) {
        // A new server for each mode, so the port is different each time and the device's web port
        // has to be set again.
        FakeHTTPServer srv(mode, 5000);
        nas.SetWebGUIPort(wxString::Format(wxT("%u"), srv.Port()));
        // The limit of 300 is passed here to keep the silent case short, well below the 5000 the
        // server is given.
        ctx.webAuth = [](const wxString& u, const wxString& pw, const wxString& host, unsigned short port,
                         const wxString& path) { return DoWebAuth(u, pw, host, port, path, 300); };
        opener.opened.clear();
        opener.shown.clear();
        warnings.clear();
        EXPECT_EQ(OpenToolPage(KTB_TOOL_DROPBOX), KTB_PAGE_OPENED) << mode;
        const wxString root = wxString::Format(wxT("http://127.0.0.1:%u/"), srv.Port());
        EXPECT_EQ(opener.opened, std::vector<wxString>{root}) << mode;
        EXPECT_EQ(opener.shown, opener.opened) << mode;
        EXPECT_EQ(warnings.size(), 1u) << mode;
        // Shows that the client gave up first. A login without a limit of its own would wait until
        // the silent server let go.
        EXPECT_FALSE(srv.HeldToTheEnd()) << mode;
    }
}

// Goes through the points at which a login can lose its ground: the user cancels, the selection
// vanishes or changes behind the window, or it vanishes during the exchange. The checks at the end
// cover all of these together, so no step may leave anything behind.
TEST_F(ToolFixture, CancelOrALostSelectionStoresAndOpensNothing)
{
    nas.SetAuthToken(wxT("old"));
    popupResult = 1;
    EXPECT_EQ(ConnectPage(wxT("/x"), wxString()), KTB_PAGE_CANCELLED);

    // The device list dropped the selection while the popup was up.
    popupResult = 0;
    duringPopup = [this] { selected = nullptr; };
    EXPECT_EQ(ConnectPage(wxT("/x"), wxString()), KTB_PAGE_NO_DEVICE);

    // Another device was selected while the popup was up.
    NAS other;
    const unsigned char mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
    other.SetMAC(mac);
    duringPopup = [&] { selected = &other; };
    EXPECT_EQ(ConnectPage(wxT("/x"), wxString()), KTB_PAGE_NO_DEVICE);

    // ... or during the HTTP exchange.
    duringPopup = nullptr;
    selected = &nas;
    // Replaces the recording function, so webAuths stays empty even though this exchange runs. The
    // emptiness check below therefore speaks for the earlier attempts, which must stop before any
    // exchange.
    ctx.webAuth = [&](const wxString&, const wxString&, const wxString&, unsigned short, const wxString&) {
        selected = nullptr;
        return wxString(wxT("t"));
    };
    EXPECT_EQ(ConnectPage(wxT("/x"), wxString()), KTB_PAGE_NO_DEVICE);

    EXPECT_TRUE(webAuths.empty());
    EXPECT_TRUE(opener.opened.empty());
    // The token "t" from the last exchange was dropped, because the device it belonged to was no
    // longer selected when it arrived.
    EXPECT_EQ(nas.GetAuthToken(), wxT("old"));
    EXPECT_EQ(Key(KTBKey::WebUsername), wxT("<absent>"));
    EXPECT_EQ(ConnectPage(wxT("/x"), wxString()), KTB_PAGE_NO_DEVICE);   // nothing selected now
}

namespace
{
// The host and port a browser would go to: the authority ends at the first "/",
// "?", "#" or "\"; a user part before "@" is not the host.
struct Authority
{
    wxString host;
    wxString port;
    bool userInfo = false;
};
Authority BrowserAuthority(const wxString& url)
{
    Authority a;
    wxString rest;
    if (!url.StartsWith(wxT("http://"), &rest))
        return a;
    // Cutting here first matters: an "@" or ":" in the path or query must not be taken for part of
    // the authority.
    const size_t end = rest.find_first_of(wxT("/?#\\"));
    wxString authority = end == wxString::npos ? rest : rest.substr(0, end);
    if (authority.Find(wxT('@'), true) != wxNOT_FOUND) {
        a.userInfo = true;
        // The last "@" is the divider, so of "a@b@c" the host is "c".
        authority = authority.AfterLast(wxT('@'));
    }
    a.host = authority.BeforeFirst(wxT(':'));
    // No colon means the http default of 80. A colon with nothing after it gives an empty port,
    // which a test comparing with "80" would notice.
    a.port = authority.Find(wxT(':')) == wxNOT_FOUND ? wxT("80") : authority.AfterFirst(wxT(':'));
    return a;
}
}   // namespace

// The login exchange and the browser go to the same port, the checked one.
TEST_F(ToolFixture, LoginAndHandOffUseTheSameCheckedPort)
{
    struct Case
    {
        // The port as the device reports it; the field below is the port that both the login
        // exchange and the browser must use.
        const char* port;
        const char* used;
    } cases[] = {
        {"8080", "8080"}, {"65535", "65535"}, {"8080abc", "80"},   // not only digits
        {"70000", "80"},                                           // beyond 16 bits: no wrapping to 4464
        {"", "80"},       {"0", "80"},        {"-1", "80"},
        {"0x50", "80"},   {"08080", "80"},   // not how a device writes a number
    };
    nas.SetURL(wxT("http://192.0.2.10"));
    for (const Case& c : cases) {
        opener.opened.clear();
        webAuths.clear();
        nas.SetWebGUIPort(wxString::FromUTF8(c.port));
        ASSERT_EQ(ConnectPage(wxT("/x"), wxString()), KTB_PAGE_OPENED) << c.port;
        ASSERT_EQ(webAuths.size(), 1u);
        ASSERT_EQ(opener.opened.size(), 1u);
        // The exchange and the opened address are checked separately. If only one of them fell
        // back to 80, the login would go to one server and its token to another.
        EXPECT_EQ(webAuths[0][3], wxString::FromUTF8(c.used)) << c.port;
        EXPECT_EQ(BrowserAuthority(opener.opened[0]).port, wxString::FromUTF8(c.used))
            << c.port << " -> " << opener.opened[0];
    }
}

// The URL, port and revision come from the device, and each is pasted into an address that carries
// the token. The table tries to turn such text into a user part, another host, a new path or a
// script, and the opened address is then read as a browser reads it.
TEST_F(ToolFixture, DeviceTextNeverMovesTheBrowserToAnotherHost)
{
    struct Case
    {
        const char* url;
        const char* port;
        const char* rev;
        const char* host;
        const char* openPort;
        // The revision as it may appear in a path. It is cut at the first character that could end
        // or escape the segment: "38261/../../x?y#" gives "38261" and "40000%2F.." gives "40000".
        // A space does neither, so "38262 b" stays whole.
        const char* pathRev;
    } cases[] = {
        {"http://192.0.2.10", "8080", "38261", "192.0.2.10", "8080", "38261"},
        {"http://192.0.2.10", "80@198.51.100.9/", "38261", "192.0.2.10", "80", "38261"},
        {"http://192.0.2.10", "80#@198.51.100.9", "38261", "192.0.2.10", "80", "38261"},
        {"http://192.0.2.10", "8080/@198.51.100.9", "38261", "192.0.2.10", "80", "38261"},
        {"http://192.0.2.10", "65536", "38261", "192.0.2.10", "80", "38261"},
        {"http://192.0.2.10", "0", "38261", "192.0.2.10", "80", "38261"},
        {"http://192.0.2.10", "", "38261", "192.0.2.10", "80", "38261"},
        {"http://192.0.2.10", " 8080", "38261", "192.0.2.10", "80", "38261"},
        {"http://192.0.2.10", "+8080", "38261", "192.0.2.10", "80", "38261"},
        {"http://192.0.2.10", "65535", "38261", "192.0.2.10", "65535", "38261"},
        {"http://198.51.100.9@192.0.2.10", "80", "38261", "192.0.2.10", "80", "38261"},
        {"http://198.51.100.9", "80", "38261", "198.51.100.9", "80", "38261"},   // a plain address is taken as given
        {"http://198.51.100.9/", "80", "38261", "192.0.2.10", "80", "38261"},
        {"http://198.51.100.9:80", "80", "38261", "192.0.2.10", "80", "38261"},
        {"http://198.51.100.9#", "80", "38261", "192.0.2.10", "80", "38261"},
        {"https://198.51.100.9", "80", "38261", "192.0.2.10", "80", "38261"},
        {"//198.51.100.9", "80", "38261", "192.0.2.10", "80", "38261"},
        {"javascript:alert(1)//", "80", "38261", "192.0.2.10", "80", "38261"},
        {"http://192.0.2.010", "80", "38261", "192.0.2.10", "80", "38261"},
        {"", "80", "38261", "192.0.2.10", "80", "38261"},
        // The revision goes into paths: nothing that ends or escapes the path segment.
        {"http://192.0.2.10", "80", "38261/../../x?y#", "192.0.2.10", "80", "38261"},
        {"http://192.0.2.10", "80", "40000%2F..", "192.0.2.10", "80", "40000"},
        {"http://192.0.2.10", "80", "40000\\x", "192.0.2.10", "80", "40000"},
        {"http://192.0.2.10", "80", "38262 b", "192.0.2.10", "80", "38262 b"},
    };
    nas.SetAdmin(1);
    for (const Case& c : cases) {
        opener.opened.clear();
        webAuths.clear();
        nas.SetAccessIP(wxT("192.0.2.10"));
        nas.SetURL(wxString::FromUTF8(c.url));
        nas.SetWebGUIPort(wxString::FromUTF8(c.port));
        nas.SetRevision(wxString::FromUTF8(c.rev));
        const std::string label = std::string(c.url) + " | " + c.port + " | " + c.rev;
        ASSERT_EQ(OpenToolPage(KTB_TOOL_DROPBOX), KTB_PAGE_OPENED) << label;
        ASSERT_EQ(opener.opened.size(), 1u) << label;
        const wxString& url = opener.opened[0];
        const Authority a = BrowserAuthority(url);
        EXPECT_EQ(a.host, wxString::FromUTF8(c.host)) << label << " -> " << url;
        EXPECT_EQ(a.port, wxString::FromUTF8(c.openPort)) << label << " -> " << url;
        EXPECT_FALSE(a.userInfo) << label << " -> " << url;
        // Rebuilt from the parsed host and port, with port 80 left out. The opened address must
        // start with exactly this and then "cmd,", so nothing extra can sit between the host and
        // the path.
        const wxString root =
            wxT("http://") + a.host + (a.port == wxT("80") ? wxString() : wxT(":") + a.port) + wxT("/");
        EXPECT_TRUE(url.StartsWith(root + wxT("cmd,/vd7nq2hwa/register_main/setCookie?cookie=authtok%3Dtok123")))
            << label << " -> " << url;
        const wxString pathRev = wxString::FromUTF8(c.pathRev);
        ASSERT_EQ(webAuths.size(), 1u);
        EXPECT_EQ(webAuths[0][4], wxT("/r") + pathRev + wxT(",/adv,/cgi-bin/weblogin.cgi")) << label;
        // Matching the end of the address shows that the cleaned revision is used here too and
        // that nothing follows the page.
        EXPECT_TRUE(url.EndsWith(wxT("&location=") +
                                 URLEncode(wxT("/r") + pathRev + wxT(",/adv,/admin/index.html?dest=dropbox"))))
            << label << " -> " << url;
    }
}

// Shows the order of fallbacks for the hand-off address: the device's URL, then its access
// address, then the login host. When none of them is a valid address the flow ends without opening
// anything.
TEST_F(ToolFixture, WithoutAnyUsableAddressTheTokenGoesNowhere)
{
    // No valid URL or access address: the login host stands in.
    nas.SetAccessIP(wxT("bad"));
    nas.SetURL(wxT("http://198.51.100.9:1@x"));
    EXPECT_EQ(ConnectPage(wxT("/x"), wxString()), KTB_PAGE_OPENED);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_TRUE(opener.opened[0].StartsWith(wxT("http://192.0.2.10/cmd,"))) << opener.opened[0];

    // Not even a login host: nothing is opened.
    opener.opened.clear();
    nas.SetIP(wxT("198.51.100.9/"));
    EXPECT_EQ(ConnectPage(wxT("/x"), wxString()), KTB_PAGE_NO_DEVICE);
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_EQ(nas.GetAuthToken(), wxT("tok123"));   // the login itself still counts

    // The main screen's desktop-page button builds on the root address alone.
    EXPECT_EQ(KTBWebRootURL(wxT("http://198.51.100.9@x"), wxT("80")), wxString());
    // A bad port is handled differently from a bad host: it falls back to 80 and the address stays
    // usable, whereas a bad host gives an empty address.
    EXPECT_EQ(KTBWebRootURL(wxT("http://192.0.2.10"), wxT("80@198.51.100.9/")), wxT("http://192.0.2.10/"));
}

// The portal needs no token, so this call returns its result directly instead of through a
// callback and leaves the login window closed.
TEST_F(ToolFixture, CloudPortalOpensWithoutLogin)
{
    EXPECT_TRUE(KTBOpenCloudPortal(ctx));
    EXPECT_EQ(opener.opened.size(), 1u);
    EXPECT_TRUE(opener.opened[0].StartsWith(wxT("http://")));
    EXPECT_TRUE(prompts.empty());
}

// ---- share tools ----------------------------------------------------------------

TEST(MountPlan, PermissionsAndNames)
{
    // Only an exact "r" or "rw" after the name makes an entry mountable. "admin", "music,RW",
    // "video,rw,x" and "x," are passed over without a message, while an entry with a valid
    // permission but a bad name goes to the unsafe list.
    const KTBMountPlan plan =
        KTBMakeMountPlan(wxT("/home/u"), wxT("192.0.2.10"),
                         List({"public,rw", "photo,r", "admin", "music,RW", "video,rw,x", "my files,rw", "..,rw",
                               "a/b,r", "c\\d,rw", ",rw", "tab\there,r", "\xC3\xA9t\xC3\xA9,r", "x,"}));
    EXPECT_EQ(plan.deviceFolder, wxT("/home/u/192.0.2.10"));
    std::vector<wxString> got;
    for (const KTBMountEntry& e : plan.mounts) {
        got.push_back(e.share);
        EXPECT_EQ(e.mountPoint, plan.deviceFolder + wxT("/") + e.share);
    }
    EXPECT_EQ(got, (std::vector<wxString>{wxT("public"), wxT("photo"), wxT("my files"),
                                          wxString::FromUTF8("\xC3\xA9t\xC3\xA9")}));
    // Unsafe names keep the order of the share list and are stored without their permission; ",rw"
    // leaves an empty name.
    EXPECT_EQ(plan.unsafe, List({"..", "a/b", "c\\d", "", "tab\there"}));
}

// A share name becomes one folder below the device folder, so the rule concerns path segments, not
// the shell. "$HOME" and "x;rm -rf ~" are ordinary folder names, and so is "...".
TEST(MountPlan, SafeShareNames)
{
    for (const char* ok : {"public", "my files", "a.b", "...", "$HOME", "x;rm -rf ~"})
        EXPECT_TRUE(KTBIsSafeShareName(wxString::FromUTF8(ok))) << ok;
    // An empty name or "." would mean the device folder itself and ".." its parent. Separators
    // would reach other folders, and control characters, including 0x7f, are refused as well.
    for (const char* bad : {"", ".", "..", "a/b", "/", "a\\b", "a\nb", "a\x7f"})
        EXPECT_FALSE(KTBIsSafeShareName(wxString::FromUTF8(bad))) << bad;
}

// Four shares are listed, but "admin" carries no permission, so three are requested, in list
// order.
TEST_F(ToolFixture, SharedFolderMountsEachReadableShareAndOpensTheFolder)
{
    nas.SetShareList(List({"public,rw", "photo,r", "admin", "a b,rw"}));
    answer.password = wxT("pa:ss@/w");
    EXPECT_EQ(SharedFolder(), KTB_SHARE_DONE);

    const wxString dev = home + wxT("/192.0.2.10");
    ASSERT_EQ(mounter.requests.size(), 3u);
    const char* shares[] = {"public", "photo", "a b"};
    for (size_t i = 0; i < 3; ++i) {
        const ShareMountRequest& r = mounter.requests[i];
        EXPECT_EQ(r.share, wxString(shares[i]));
        EXPECT_EQ(r.host, wxT("192.0.2.10"));
        EXPECT_EQ(r.user, wxT("alice"));
        EXPECT_EQ(r.password, wxT("pa:ss@/w"));
        EXPECT_FALSE(r.guest);
        EXPECT_EQ(r.mountPoint, dev + wxT("/") + shares[i]);
        EXPECT_TRUE(IsDir(r.mountPoint));
    }
    // What opens is the device folder that holds all the shares, not a single share.
    EXPECT_EQ(opener.opened, std::vector<wxString>{wxT("file://") + dev});
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(prompts.at(0).flags, 0x1111);
    EXPECT_FALSE(prompts[0].ftpRequest);
    EXPECT_EQ(Key(KTBKey::MountUsername), wxT("alice"));
    EXPECT_EQ(Key(KTBKey::MountGuest), wxT("0"));
}

// The limit of 60 seconds is for the whole press, not for each share, so a device that stops
// answering cannot hold the user for a minute per share.
TEST_F(ToolFixture, AllMountsShareOneTimeLimit)
{
    // Each mount "takes" the given simulated time; the next gets what is left.
    struct Case
    {
        std::vector<long long> takesMs;
        // Expected limit of each request: the time left, rounded up to whole seconds. With 500 ms
        // per mount, 60000, 59500, 59000 and 58500 ms are left, giving 60, 60, 59, 59. After 59500
        // ms the 500 left still give 1; at exactly 60000 nothing is left and no further share is
        // tried.
        std::vector<int> limits;
        // The shares that got no turn, quoted as in the warning; empty means that all were mounted
        // in time.
        const char* notReached;
    } cases[] = {
        {{500, 500, 500, 500}, {60, 60, 59, 59}, ""},
        {{25000, 25000, 25000, 25000}, {60, 35, 10}, "\"d\""},
        {{60000, 0, 0, 0}, {60}, "\"b\", \"c\", \"d\""},
        {{59500, 500, 0, 0}, {60, 1}, "\"c\", \"d\""},
    };
    nas.SetShareList(List({"a,rw", "b,rw", "c,r", "d,rw"}));
    long long now = 1000000;
    // Captured by reference, so the time added during a mount is what the flow sees at its next
    // look at the clock.
    ctx.clockMs = [&] { return now; };
    for (const Case& c : cases) {
        mounter.requests.clear();
        warnings.clear();
        const std::vector<long long>* takes = &c.takesMs;
        // The request being handled is already in the list when this runs, hence the minus one to
        // find its duration.
        mounter.onMount = [&](const ShareMountRequest&) { now += (*takes)[mounter.requests.size() - 1]; };
        const int result = SharedFolder();

        std::vector<int> limits;
        for (const ShareMountRequest& r : mounter.requests)
            limits.push_back(r.timeoutSeconds);
        EXPECT_EQ(limits, c.limits) << c.notReached;
        if (!*c.notReached) {
            EXPECT_EQ(result, KTB_SHARE_DONE);
            EXPECT_TRUE(warnings.empty());
            // Removes the folders of the case in which all four shares were mounted. Left in
            // place, "d" would break the later check that a share not reached has no folder.
            for (const ShareMountRequest& r : mounter.requests)
                rmdir(r.mountPoint.utf8_str());
            continue;
        }
        // One share missing is enough for a failed result, even though the others were mounted.
        EXPECT_EQ(result, KTB_SHARE_FAILED) << c.notReached;
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].Find(wxString::Format(wxT("Time ran out before these shares were mounted: %s."),
                                                    wxString::FromUTF8(c.notReached))),
                  wxNOT_FOUND)
            << warnings[0];
        // Shares not reached get no folder; the device folder still opens.
        EXPECT_FALSE(IsDir(home + wxT("/192.0.2.10/d")));
        // Opened addresses are not cleared between the cases, so the latest one is looked at.
        EXPECT_EQ(opener.opened.back(), wxT("file://") + home + wxT("/192.0.2.10"));
        for (const ShareMountRequest& r : mounter.requests)
            rmdir(r.mountPoint.utf8_str());
    }
}

#ifndef __APPLE__
// Mounting takes two commands, "mount" and then "info" to find the local folder, and both draw on
// one limit. The second gets what the first left, rounded up to whole seconds.
TEST(GioShareMounter, TheInfoStepGetsWhatTheMountLeft)
{
    struct Case
    {
        int requestLimit;
        long long mountTakesMs;
        size_t calls;
        int mountLimit;
        // For a request of 30 seconds, a mount of 20000 ms leaves 10, and one of 29001 ms leaves
        // 999 ms, which rounds up to 1. With no limit asked, the mounter's own 45 less 5 gives 40.
        // The 0 belongs to the case where "info" is not run and is not compared.
        int infoLimit;
        bool timedOut;
    } cases[] = {
        {30, 20000, 2, 30, 10, false},
        {30, 29001, 2, 30, 1, false},
        {30, 30000, 1, 30, 0, true},   // nothing left: "gio info" is not run
        {0, 5000, 2, 45, 40, false},   // no limit asked: the mounter's own, for both steps
    };
    for (const Case& c : cases) {
        long long now = 0;
        RecordingCommandRunner runner;
        runner.onRun = [&](const RecordingCommandRunner::Call& call) {
            // Only the mount step moves the clock, so the limit of the info step depends on that
            // duration alone.
            if (call.argv.size() > 1 && call.argv[1] == wxT("mount"))
                now += c.mountTakesMs;
        };
        GioShareMounter mounter(&runner, 45, [&] { return now; });
        ShareMountRequest req;
        req.host = wxT("192.0.2.10");
        req.share = wxT("public");
        req.guest = true;
        req.mountPoint = wxT("/nonexistent/bramble/public");
        req.timeoutSeconds = c.requestLimit;
        const ShareMountResult r = mounter.Mount(req);
        EXPECT_FALSE(r.ok);   // the recorded "gio info" names no local folder
        EXPECT_EQ(r.timedOut, c.timedOut) << c.mountTakesMs;
        ASSERT_EQ(runner.calls.size(), c.calls) << c.mountTakesMs;
        EXPECT_EQ(runner.calls[0].timeoutSeconds, c.mountLimit) << c.mountTakesMs;
        // With a single call there is no second entry to look at.
        if (c.calls == 2) {
            EXPECT_EQ(runner.calls[1].argv[1], wxT("info"));
            EXPECT_EQ(runner.calls[1].timeoutSeconds, c.infoLimit) << c.mountTakesMs;
        }
    }
}
#endif

// Three shares with three fates: one mount fails, one works, and one name is refused before the
// mounter sees it.
TEST_F(ToolFixture, FailedMountIsReportedAndItsEmptyFolderRemoved)
{
    nas.SetShareList(List({"public,rw", "photo,r", "../etc,rw"}));
    ShareMountResult fail;
    fail.message = wxT("Permission denied");
    ShareMountResult ok;
    ok.ok = true;
    // Handed out in the order of the requests, so "public" fails and "photo" succeeds.
    mounter.results = {fail, ok};
    EXPECT_EQ(SharedFolder(), KTB_SHARE_FAILED);
    EXPECT_EQ(mounter.requests.size(), 2u);
    EXPECT_FALSE(wxDirExists(home + wxT("/192.0.2.10/public")));
    EXPECT_TRUE(IsDir(home + wxT("/192.0.2.10/photo")));
    // Joined to the device folder, "../etc" would be "etc" directly in the home folder; this shows
    // that it was not created there.
    EXPECT_FALSE(wxDirExists(home + wxT("/etc")));
    // The failed mount and the refused name share one warning, so the user has a single message to
    // close.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].Find(wxT("public")), wxNOT_FOUND);
    EXPECT_NE(warnings[0].Find(wxT("../etc")), wxNOT_FOUND);
    EXPECT_EQ(opener.opened.size(), 1u);   // the folder still opens
}

// A share linked by an earlier press keeps its link, and the folder of links
// stays, while the system may still hold the share mounted, even when this
// press's mount of it failed; the mounter gets the link to replace. A link to a
// share the system says it no longer holds goes, and with the last one the folder.
TEST_F(ToolFixture, AFolderOfLinksStaysWhileItsSharesMayBeMounted)
{
    nas.SetShareList(List({"public,rw"}));
    const wxString links = home + wxT("/192.0.2.10");
    const wxString link = links + wxT("/public");
    // An ordinary folder that stands for the place where the system shows a mounted share; the
    // link made below points to it.
    const wxString mounted = home + wxT("/gvfs-public");
    ASSERT_EQ(mkdir(mounted.utf8_str(), 0700), 0);
    const struct
    {
        const char* name;
        bool mayBeMounted;
        bool stays;
    } cases[] = {{"may still be mounted", true, true}, {"no longer mounted", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds what an earlier press leaves behind. Each case needs it afresh, because the
        // clean-up at the end of the loop takes it away.
        wxFileName::Mkdir(links, 0700, wxPATH_MKDIR_FULL);
        ASSERT_EQ(symlink(mounted.utf8_str(), link.utf8_str()), 0);
        mounter.requests.clear();
        ShareMountResult fail;
        fail.cause = ShareMountCause::Unreachable;
        // The only difference between the two cases. The mount fails with the same cause and
        // message, so this flag alone decides whether the link stays.
        fail.mayBeMounted = c.mayBeMounted;
        fail.message = wxT("gio: smb://192.0.2.10/public/: Connection refused");
        mounter.results = {fail};
        mounter.onMount = [&](const ShareMountRequest& req) {
            struct stat st;
            // lstat() looks at the link itself; stat() would follow it and report the folder
            // behind it.
            EXPECT_EQ(lstat(req.mountPoint.utf8_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the earlier link is the mounter's to replace";
        };
        EXPECT_EQ(SharedFolder(), KTB_SHARE_FAILED);
        ASSERT_EQ(mounter.requests.size(), 1u);
        EXPECT_EQ(mounter.requests[0].mountPoint, link);
        struct stat st;
        EXPECT_EQ(lstat(link.utf8_str(), &st) == 0 && S_ISLNK(st.st_mode), c.stays);
        EXPECT_EQ(wxDirExists(links), c.stays);
        // Clears the case in which link and folder stayed, or the next symlink() would fail
        // because the name exists. Where they are already gone, both calls fail without effect.
        unlink(link.utf8_str());
        rmdir(links.utf8_str());
    }
}

// The mounts belong to the background work, so queuing them must neither mount nor report
// anything. The stop then comes during the first of two mounts.
TEST_F(ToolFixture, MountsWaitOffTheMainThreadAndStopOnRequest)
{
    HeldWork held;
    held.Install(ctx);
    nas.SetShareList(List({"public,rw", "photo,r"}));
    int result = kUnfinished;
    KTBSharedFolder(ctx, [&](int r) { result = r; });
    ASSERT_TRUE(held.Held());
    EXPECT_TRUE(mounter.requests.empty());
    EXPECT_EQ(result, kUnfinished);

    // The user stops the wait during the first mount: the mounter sees the
    // flag, the second share is not tried, nothing is opened or reported.
    ShareMountResult stopped;
    stopped.cancelled = true;
    stopped.message = wxT("The mount was cancelled.");
    mounter.results = {stopped};
    mounter.onMount = [&](const ShareMountRequest& req) {
        // The request carries the address of the runner's own flag, not a copy of its value, so a
        // mount in progress can notice a stop that comes later.
        EXPECT_EQ(req.cancel, &held.cancel);
        held.cancel = true;
    };
    // The halves are called one by one because Finish(true) would set the flag before the work
    // began, and the stop would not fall inside a mount.
    held.work(held.cancel);
    held.done(true);
    EXPECT_EQ(result, KTB_SHARE_CANCELLED);
    EXPECT_EQ(mounter.requests.size(), 1u);
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(warnings.empty());
    // The folders made for the mount are taken away again, although the work was stopped half-way.
    EXPECT_FALSE(wxDirExists(home + wxT("/192.0.2.10")));
    EXPECT_EQ(Key(KTBKey::MountUsername), wxT("alice"));   // the login itself was accepted
}

// The share password changed on the device refuses every share alike, a share
// removed on the device is missing: one message per cause, naming its shares,
// with the step the user can take; the tool's own lines go to the log.
TEST_F(ToolFixture, NoShareMountedLeavesNoFolderAndSaysWhyInPlainWords)
{
    nas.SetShareList(List({"public,rw", "photo,r", "video,rw", "gone,rw", "music,rw"}));
    ShareMountResult refused;
    refused.cause = ShareMountCause::Refused;
    refused.message = wxT("gio: smb://WORKGROUP;alice@192.0.2.10/public/: Permission denied");
    ShareMountResult missing;
    // This message is not in English, so the sentence shown to the user cannot come from its
    // words, only from the cause.
    missing.cause = ShareMountCause::NoShare;
    missing.message = wxString::FromUTF8("gio: smb://WORKGROUP;alice@192.0.2.10/gone/: "
                                         "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab");
    ShareMountResult late;
    // Only the flag is set and the cause is left at its default; the flag alone must lead to the
    // "within 60 seconds" wording.
    late.timedOut = true;
    late.message = wxT("The mount did not finish in time.");
    // In list order: "public", "photo" and "video" are refused, "gone" is missing and "music" runs
    // out of time, which gives three groups in one warning.
    mounter.results = {refused, refused, refused, missing, late};
    // Has to exist before the flow runs, since the lines it checks are logged during the mounts.
    LogCapture log;
    EXPECT_EQ(SharedFolder(), KTB_SHARE_FAILED);
    EXPECT_FALSE(wxDirExists(home + wxT("/192.0.2.10")));
    EXPECT_TRUE(opener.opened.empty());   // no folder to show
    ASSERT_EQ(warnings.size(), 1u);
    const wxString& said = warnings[0];
    EXPECT_NE(said.Find(wxT("The shared folders \"public\", \"photo\", \"video\" could not be mounted: the device "
                            "refused the user name or password.")),
              wxNOT_FOUND)
        << said;
    // The first and the last find meet at the same place, so the reason appears once for three
    // shares rather than once for each.
    EXPECT_EQ(said.Find(wxT("refused")), said.rfind(wxT("refused"))) << "said once: " << said;
    EXPECT_NE(said.Find(wxT("user name and password of the shares as they are set on the device")), wxNOT_FOUND)
        << said;
    EXPECT_NE(said.Find(wxT("The shared folder \"gone\" could not be mounted: the device has no share of that name.")),
              wxNOT_FOUND)
        << said;
    // Shared Folder mounts the device's shares as they are listed: there is no other one to choose.
    EXPECT_NE(said.Find(wxT("Create the share again on the device, then try again.")), wxNOT_FOUND) << said;
    EXPECT_NE(said.Find(wxT("\"music\" could not be mounted: the device did not answer within 60 seconds.")),
              wxNOT_FOUND)
        << said;
    EXPECT_EQ(said.Find(wxT("gio:")), wxNOT_FOUND) << said;
    EXPECT_EQ(said.Find(wxT("did not finish")), wxNOT_FOUND) << said;
    // The mounter's full line is in the log, where the details can be looked up, while the warning
    // above must not contain it.
    EXPECT_NE(log.text.Find(refused.message), wxNOT_FOUND) << log.text;
    EXPECT_NE(log.text.Find(missing.message), wxNOT_FOUND) << log.text;
}

// Checks the sentence for each cause with one share and with two, since the opening changes from
// "folder" to "folders".
TEST(MountFailureText, NamesTheSharesTheReasonAndTheStep)
{
    struct Case
    {
        ShareMountCause cause;
        const char* message;
        // Tells two kinds of timeout apart: when the mounter's own limit ran out the text can name
        // the 60 seconds, and when the tool itself reported a timeout it says only "in time".
        bool timedOut;
        const char* reason;
        const char* step;
    } cases[] = {
        {ShareMountCause::Refused, "gio: smb://x/public/: Permission denied", false,
         "refused the user name or password", "as they are set on the device"},
        {ShareMountCause::Unreachable, "gio: Failed to mount Windows share: Connection refused", false,
         "could not be reached", "device is on"},
        {ShareMountCause::NoShare, "gio: smb://x/nope/: No such file or directory", false, "has no share",
         "Create the share again"},
        {ShareMountCause::NoTool, "gio could not be run.", false, "(gio) is not installed", "Install"},
        {ShareMountCause::NoLocalFolder, "The share was mounted but has no local folder (is gvfsd-fuse running?).",
         false, "gvfsd-fuse is not running", "Log out and in again"},
        {ShareMountCause::Other, "gio: something else entirely", false, "the mount program reported an error",
         "program's log"},
        {ShareMountCause::TimedOut, "gio: smb://x/public/: Die Wartezeit ist abgelaufen", false,
         "did not answer in time", "device is on"},
        {ShareMountCause::TimedOut, "The mount did not finish in time.", true, "did not answer within 60 seconds",
         "device is on"},
        // The cause is the mounter's word, not the words of the line.
        {ShareMountCause::NoShare, "gio: smb://x/nope/: Password: Datei oder Verzeichnis nicht gefunden", false,
         "has no share", "Create the share again"},
    };
    for (const Case& c : cases) {
        ShareMountResult r;
        r.cause = c.cause;
        r.timedOut = c.timedOut;
        r.message = wxString::FromUTF8(c.message);
        const wxString one = KTBMountFailureText(List({"my files"}), r);
        EXPECT_TRUE(one.StartsWith(wxT("The shared folder \"my files\" could not be mounted: "))) << one;
        const wxString two = KTBMountFailureText(List({"my files", "music"}), r);
        EXPECT_TRUE(two.StartsWith(wxT("The shared folders \"my files\", \"music\" could not be mounted: "))) << two;
        for (const wxString& text : {one, two}) {
            EXPECT_NE(text.Find(wxString::FromUTF8(c.reason)), wxNOT_FOUND) << text;
            EXPECT_NE(text.Find(wxString::FromUTF8(c.step)), wxNOT_FOUND) << text;
            EXPECT_EQ(text.Find(r.message), wxNOT_FOUND) << text;   // the tool's own words are logged
        }
    }
}

// The login window still fills in "alice" and her password when guest is ticked, so the flow has
// to drop both before it mounts or stores anything.
TEST_F(ToolFixture, SharedFolderAsGuestAndWithoutShares)
{
    settings->SetMountGuest(true);
    answer.guest = true;
    nas.SetShareList(List({"public,rw"}));
    EXPECT_EQ(SharedFolder(), KTB_SHARE_DONE);
    EXPECT_TRUE(prompts.at(0).guest);   // starts ticked from "/Mount/Guest"
    ASSERT_EQ(mounter.requests.size(), 1u);
    EXPECT_TRUE(mounter.requests[0].guest);
    EXPECT_TRUE(mounter.requests[0].user.empty());
    EXPECT_TRUE(mounter.requests[0].password.empty());
    // Empty, not "<absent>": the key is written without a value.
    EXPECT_EQ(Key(KTBKey::MountUsername), wxString());
    EXPECT_EQ(Key(KTBKey::MountGuest), wxT("1"));

    // Carries the same MAC address, so it is the same device to the flow, and the missing share
    // list is the only reason for the different result.
    NAS bare;   // same device, no share listed
    bare.SetMAC(nas.GetMAC());
    bare.SetAccessIP(wxT("192.0.2.10"));
    selected = &bare;
    opener.opened.clear();
    EXPECT_EQ(SharedFolder(), KTB_SHARE_NO_SHARES);
    EXPECT_TRUE(opener.opened.empty());
}

// The user name goes into the address but the password does not, because the address is handed to
// another program. The saved guest choice belongs to Shared Folder and does not preset this
// prompt.
TEST_F(ToolFixture, NetworkDriveHandsNoPasswordToTheFileManager)
{
    settings->SetMountGuest(true);
    answer.user = wxT("al ice@x");
    answer.password = wxT("secret");
    EXPECT_EQ(KTBNetworkDrive(ctx), KTB_SHARE_DONE);
    EXPECT_FALSE(prompts.at(0).guest);   // Network Drive starts unticked
    ASSERT_EQ(opener.opened.size(), 1u);
    // The space becomes %20 and the "@" in the name %40, so the one bare "@" left is the divider
    // before the host.
    EXPECT_EQ(opener.opened[0], wxT("smb://al%20ice%40x@192.0.2.10"));
    EXPECT_EQ(opener.opened[0].Find(wxT("secret")), wxNOT_FOUND);
    EXPECT_TRUE(mounter.requests.empty());
    EXPECT_EQ(KTBNetworkDriveURL(wxString(), wxT("192.0.2.10")), wxT("smb://192.0.2.10"));
}

// ---- file importer login --------------------------------------------------------

TEST_F(ToolFixture, ImporterOffersTheFirstSavedLogin)
{
    struct Case
    {
        // Which logins are saved. The order of preference is dorvik, then mount, then web, and a
        // saved mount login is passed over when the mount was last made as guest.
        bool dorvik, mount, mountGuest, web;
        const char* offered;
    } cases[] = {
        {false, false, false, false, ""}, {true, true, false, true, "dorvik"}, {false, true, false, true, "mount"},
        {false, true, true, true, "web"}, {false, false, false, true, "web"},
    };
    for (const Case& c : cases) {
        // Without a new file, the logins saved by an earlier case would still be found and
        // offered.
        FreshSettings();
        auto save = [&](KTBLoginGroup g, const char* name) {
            KTBLogin l;
            l.username = name;
            // Built from the name, so a password taken from a different group than the user name
            // would be noticed.
            l.password = wxString(name) + wxT("-pw");
            l.rememberMe = true;
            settings->SaveLogin(g, nas.GetMACText(), l);
        };
        if (c.dorvik)
            save(KTB_LOGIN_DORVIK, "dorvik");
        if (c.mount)
            save(KTB_LOGIN_MOUNT, "mount");
        if (c.web)
            save(KTB_LOGIN_WEB, "web");
        settings->SetMountGuest(c.mountGuest);
        prompts.clear();
        // Cancelling keeps the flow from storing a login, so each case looks only at what was
        // offered.
        popupResult = 1;
        EXPECT_EQ(KTBImporterLogin(ctx), 1);
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].user, wxString(c.offered)) << c.offered;
        if (*c.offered) {
            EXPECT_EQ(prompts[0].password, wxString(c.offered) + wxT("-pw"));
        }
        EXPECT_EQ(prompts[0].flags, 0x0111);
    }
    // An empty "/Dorvik/Username" still counts as present.
    settings->SaveLogin(KTB_LOGIN_DORVIK, nas.GetMACText(), KTBLogin());
    EXPECT_EQ(KTBImporterLoginSource(*settings), KTB_LOGIN_DORVIK);
}

// Besides the login, accepting stores what is needed to reach the device: MAC address, address,
// FTP port and share list.
TEST_F(ToolFixture, ImporterLoginWritesTheDeviceKeys)
{
    // With the first address unused, the stored one has to be the second, by the same rule as for
    // the web login host.
    nas.SetIP(wxT("0.0.0.0"));
    nas.SetIP2(wxT("192.0.2.11"));
    nas.SetFTPPort(2121);
    nas.SetShareList(List({"public,rw", "photo,r"}));
    answer.remember = false;
    EXPECT_EQ(KTBImporterLogin(ctx), 0);
    EXPECT_EQ(Key(KTBKey::DorvikUsername), wxT("alice"));
    EXPECT_EQ(settings->ReadLogin(KTB_LOGIN_DORVIK, nas.GetMACText()).password, wxT("p&w=1"));
    EXPECT_EQ(Key(KTBKey::DorvikRememberMe), wxT("0"));
    EXPECT_EQ(Key(KTBKey::DorvikMAC), wxT("00:11:22:33:44:55"));
    EXPECT_EQ(Key(KTBKey::DorvikIP), wxT("192.0.2.11"));
    EXPECT_EQ(Key(KTBKey::DorvikPort), wxT("2121"));
    // Each share is followed by ";", the last one included.
    EXPECT_EQ(Key(KTBKey::DorvikShareList), wxT("public,rw;photo,r;"));

    // Another device without shares: the earlier list does not stay behind.
    NAS other;
    const unsigned char mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x77};
    other.SetMAC(mac);
    other.SetIP(wxT("192.0.2.12"));
    selected = &other;
    EXPECT_EQ(KTBImporterLogin(ctx), 0);
    EXPECT_EQ(Key(KTBKey::DorvikMAC), wxT("00:11:22:33:44:77"));
    // The key is removed, not left empty, so the first device's shares cannot be taken for those
    // of the second.
    EXPECT_EQ(Key(KTBKey::DorvikShareList), wxT("<absent>"));
}

// An upload's destination folder: only its share is mounted (with the share login, as
// Shared Folder mounts it), then the folder opens; when it cannot, the user is told
// why and what to do, and nothing opens.
TEST_F(ToolFixture, DestinationFolderMountsItsShareFirstOrSaysWhy)
{
    const wxString share = home + wxT("/192.0.2.10/music");
    const struct
    {
        const char* name;
        const char* share;
        // Path inside the share as the upload recorded it. From the mount point, "../../etc" would
        // climb to "etc" in the home folder, so the share's top opens instead, without a message,
        // unlike for a folder that has merely gone.
        const char* inside;
        bool folderThere;   // the job's folder exists in the mounted share
        bool mountFails;
        int result;
        const char* opened;              // below home; empty: nothing opens
        std::vector<const char*> said;   // in the one warning; empty: none
    } cases[] = {
        {"the job's folder",
         "music",
         "Some Band/First Album",
         true,
         false,
         KTB_SHARE_DONE,
         "/192.0.2.10/music/Some Band/First Album",
         {}},
        {"the folder gone: the share's top, and the user is told",
         "music",
         "Some Band/Gone",
         false,
         false,
         KTB_SHARE_DONE,
         "/192.0.2.10/music",
         {"\"Some Band/Gone\" is no longer on the device", "top of the shared folder \"music\" is shown"}},
        {"a climbing folder: the share's top",
         "music",
         "../../etc",
         false,
         false,
         KTB_SHARE_DONE,
         "/192.0.2.10/music",
         {}},
        {"the mount refused",
         "music",
         "Some Band",
         false,
         true,
         KTB_SHARE_FAILED,
         "",
         {"\"music\"", "refused", "as they are set on the device", "not opened"}},
        {"a share not offered for reading",
         "admin",
         "x",
         false,
         false,
         KTB_SHARE_FAILED,
         "",
         {"\"admin\"", "permissions"}},
    };
    // "admin" is listed without a permission, so asking for it fails before the mounter is called.
    nas.SetShareList(List({"public,rw", "music,r", "admin"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mounter.requests.clear();
        opener.opened.clear();
        warnings.clear();
        // An earlier failure must not carry over; with no result queued the mount succeeds.
        mounter.results.clear();
        if (c.mountFails) {
            ShareMountResult fail;
            fail.cause = ShareMountCause::Refused;
            fail.message = wxT("Permission denied");
            mounter.results.push_back(fail);
        }
        // Creates the job's folder during the mount, as a real mount would make the share's
        // content appear. It captures the current case by reference and is therefore set anew in
        // each round.
        mounter.onMount = [&](const ShareMountRequest& req) {
            if (c.folderThere)
                wxFileName::Mkdir(req.mountPoint + wxT("/") + wxString::FromUTF8(c.inside), 0700, wxPATH_MKDIR_FULL);
        };
        int result = kUnfinished;
        KTBOpenShareFolder(ctx, wxString::FromUTF8(c.share), wxString::FromUTF8(c.inside), [&](int r) { result = r; });
        EXPECT_EQ(result, c.result);
        if (wxString(c.share) == wxT("music")) {
            ASSERT_EQ(mounter.requests.size(), 1u) << "that share alone is mounted";
            EXPECT_EQ(mounter.requests[0].share, wxT("music"));
            EXPECT_EQ(mounter.requests[0].mountPoint, share);
            EXPECT_EQ(mounter.requests[0].user, wxT("alice"));
        } else {
            EXPECT_TRUE(mounter.requests.empty());
        }
        if (*c.opened)
            EXPECT_EQ(opener.opened, std::vector<wxString>{wxT("file://") + home + wxString::FromUTF8(c.opened)});
        else
            EXPECT_TRUE(opener.opened.empty());
        ASSERT_EQ(warnings.size(), c.said.empty() ? 0u : 1u);
        for (const char* words : c.said)
            EXPECT_NE(warnings[0].Find(wxString::FromUTF8(words)), wxNOT_FOUND) << words << " in " << warnings[0];
        EXPECT_FALSE(prompts.empty()) << "the share login was asked for";
        // Removes the job's folder along with the mount point, so the next case does not find
        // content from this one.
        wxFileName::Rmdir(home + wxT("/192.0.2.10"), wxPATH_RMDIR_RECURSIVE);
    }
}
