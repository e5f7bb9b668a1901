// The tool buttons' web login against the simulated device's web server, from
// the program's namespace across the test LAN: what the device received, the
// token it issued and the address handed to the browser.
#include "LanFixture.h"

#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "platform/MainThread.h"
#include "tests/doubles/RecordingOpener.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"
#include "web/KTBHTTP.h"
#include "web/KTBToolPages.h"
#include "web/KTBWebLogin.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <fstream>
#include <memory>

using namespace bramble::nettest;

namespace
{

// Starts wxWidgets once before the first test and shuts it down after the last; googletest takes
// ownership of the object registered below. The tests need this because OpenToolPage pumps events
// through wxAppConsole::GetInstance(), which has no application object to return until
// wxInitialize() has run.
class WxEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(wxInitialize());
        // SetActiveTarget hands back the previous log target, and its ownership with it, so that
        // one is deleted here. From now on wx messages go to stderr.
        delete wxLog::SetActiveTarget(new wxLogStderr);
    }
    void TearDown() override { wxUninitialize(); }
};
::testing::Environment* const g_wx = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// Holds characters that would break a form body if sent raw: "&" would start a new field, "="
// would look like a separator, and "+" would be read back as a space.
const char kPassword[] = "p&w=1 +%";
// The expected body, compared byte for byte, so field order counts. In the password "&" becomes
// %26, "=" %3D, the space "+", the plus sign %2B and "%" %25.
const char kBody[] = "lease_time=20160&reauth_time=20160&username=alice&password=p%26w%3D1+%2B%25";

// One simulated device per path-form case, each on its own address.
struct DeviceCase
{
    const char* ip;
    const char* firmware;
    const char* revision;
    int port;
    // The whole request path the device must receive, commas included.
    const char* loginPath;
};
const DeviceCase kDevices[] = {
    {"192.0.2.10", "LMV-1.2", "38261", 80, "/r38261,/adv,/cgi-bin/weblogin.cgi"},
    {"192.0.2.11", "LMV-1.2", "38260", 8080, "/quorv/cgi-bin/weblogin.cgi"},
    {"192.0.2.12", "LMW", "38358", 80, "/r38358,/adv,/cgi-bin/weblogin.cgi"},
    {"192.0.2.13", "2.1.0", "37456", 8081, "/quorv/cgi-bin/weblogin.cgi"},
};

std::string ProfileJson()
{
    std::string json = "{\"devices\": [";
    for (size_t i = 0; i < sizeof kDevices / sizeof kDevices[0]; ++i) {
        const DeviceCase& d = kDevices[i];
        if (i)
            json += ", ";
        // Values are pasted in without JSON escaping, so table entries must hold no quote or
        // backslash. The password is spelled out here and has to stay equal to kPassword.
        json += std::string("{\"ip\": \"") + d.ip + "\", \"firmware\": \"" + d.firmware + "\", \"revision\": \"" +
                d.revision + "\", \"web_port\": " + std::to_string(d.port) + ", \"web_gui_port\": \"" +
                std::to_string(d.port) +
                "\", \"users\": [{\"name\": \"alice\", \"password\": \"p&w=1 +%\", \"admin\": true, "
                "\"shares\": [\"public,rw\"]}]}";
    }
    return json + "]}";
}

// The device records and everything around the tool actions; only the login
// popup is a double (it "enters" user and password).
class WebLoginNet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BRAMBLE_SKIP_UNLESS_ROOT();
        ASSERT_FALSE(m_scratch.Path().empty());
        m_home = m_scratch.Path();
        const std::string profile = m_home + "/profile.json";
        // The temporary stream closes at the end of this statement, so the profile is completely
        // on file before StartSim is given its path.
        std::ofstream(profile) << ProfileJson();
        lan = std::make_unique<Lan>();
        ASSERT_TRUE(lan->Ok()) << lan->Error();
        sim = lan->StartSim({"--profile", profile});
        ASSERT_GE(sim, 0) << lan->Error();

        settings = std::make_unique<KTBSettings>(wxString::FromUTF8(m_home.c_str()));
        ASSERT_TRUE(settings->Open());
        // Returns the address of the fixture's own record. Select assigns a new value to that same
        // object, so the pointer stays good from one device to the next.
        ctx.selectedNAS = [this] { return &nas; };
        ctx.isLocalSubnet = [](const wxString& ip) { return ip.StartsWith(wxT("192.0.2.")); };
        // Reads the password when the popup is called, not when it is set up, so a test can change
        // it after SetUp.
        ctx.loginPopup = [this](KTBLoginPrompt& p) {
            p.user = wxT("alice");
            p.password = wxString::FromUTF8(password.c_str());
            return 0;
        };
        ctx.showWarning = [](const wxString&) {};
        ctx.settings = settings.get();
        ctx.opener = &opener;
        ctx.homeDir = wxString::FromUTF8(m_home.c_str());
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order of declaration, which would end m_scratch before
        // settings and lan. Resetting both here ends them while the folder object still exists.
        settings.reset();
        lan.reset();
    }

    // A tool page as the program runs it: the exchange on a worker thread,
    // its end delivered through the main thread's queue, pumped here.
    int OpenToolPage(KTBWebTool tool)
    {
        BackgroundJob job;
        ctx.runInBackground = [&job](const wxString&, std::function<void(const std::atomic<bool>&)> work,
                                     std::function<void(bool)> done) { job.Start(work, done); };
        // Stands for "not finished yet" and must differ from every real result code. If the wait
        // runs out it is returned as is, and the caller's comparison with KTB_PAGE_OPENED fails.
        int result = -99;
        KTBOpenToolPage(ctx, tool, false, [&](int r) { result = r; });
        WaitUntil([&] { return result != -99; }, kWaitLimit,
                  [] {
                      // No event loop runs in the test, so the queued end of the job would stay
                      // undelivered without this call.
                      wxAppConsole::GetInstance()->ProcessPendingEvents();
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  });
        // The function set above holds a reference to the local job, so it must not outlive this
        // call.
        ctx.runInBackground = nullptr;
        return result;
    }

    // The record as the discovery answer would fill it.
    void Select(const DeviceCase& d, int index)
    {
        // Starts from a fresh record so that no token from the previous device can pass for a new
        // one.
        nas = NAS();
        // The last byte follows the row: index 1 gives 0x0b, which is 11, as in 192.0.2.11.
        const unsigned char mac[6] = {0x02, 0x42, 0xc0, 0x00, 0x02, static_cast<unsigned char>(0x0a + index)};
        nas.SetMAC(mac);
        nas.SetIP(wxString::FromUTF8(d.ip));
        nas.SetIP2(wxT("0.0.0.0"));
        nas.SetAccessIP(wxString::FromUTF8(d.ip));
        nas.SetURL(wxT("http://") + wxString::FromUTF8(d.ip));
        nas.SetWebGUIPort(wxString::Format(wxT("%d"), d.port));
        nas.SetFirmwareVersion(wxString::FromUTF8(d.firmware));
        nas.SetRevision(wxString::FromUTF8(d.revision));
        nas.SetAdmin(1);
    }

    // The simulator's record lines of web requests to one address.
    std::vector<std::string> WebRequests(const char* ip, const char* kind)
    {
        std::vector<std::string> out;
        for (const std::string& line : lan->Requests(sim))
            if (JsonString(line, "web") == kind && RecordedFor(line, ip))
                out.push_back(line);
        return out;
    }

    // Which device a web record belongs to: its Host header names the address.
    static bool RecordedFor(const std::string& line, const char* ip)
    {
        const std::string host = std::string("[\"Host\", \"") + ip;
        return line.find(host + ":") != std::string::npos || line.find(host + "\"]") != std::string::npos;
    }

    std::unique_ptr<Lan> lan;
    int sim = -1;
    std::unique_ptr<KTBSettings> settings;
    NAS nas;
    RecordingOpener opener;
    KTBToolContext ctx;
    std::string password = kPassword;

private:
    TempFolder m_scratch{"webnet"};
    std::string m_home;
};

TEST_F(WebLoginNet, ToolButtonLogsInWithTheDevicesPathFormAndHandsOffItsToken)
{
    for (size_t i = 0; i < sizeof kDevices / sizeof kDevices[0]; ++i) {
        const DeviceCase& d = kDevices[i];
        SCOPED_TRACE(d.ip);
        Select(d, int(i));
        // One opener serves all the devices in the loop, so it is emptied for the check of exactly
        // one opened address to hold each time.
        opener.opened.clear();
        {
            ProgramNamespace inside(*lan);
            ASSERT_TRUE(inside.Ok());
            ASSERT_EQ(OpenToolPage(KTB_TOOL_DROPBOX), KTB_PAGE_OPENED);
        }
        const std::vector<std::string> logins = WebRequests(d.ip, "login");
        // Exactly one: a second attempt, such as one with the other path form, would fail here.
        ASSERT_EQ(logins.size(), 1u) << lan->SimLog(sim);
        const std::string& got = logins[0];
        // The request exactly as the device read it.
        EXPECT_EQ(JsonString(got, "method"), "POST");
        EXPECT_EQ(JsonString(got, "path"), d.loginPath);
        EXPECT_EQ(JsonString(got, "version"), "HTTP/1.0");
        EXPECT_EQ(JsonString(got, "src"), "192.0.2.1");
        EXPECT_EQ(JsonString(got, "body"), kBody);
        // The fields after the device decoded them, which shows that the escaping is undone to the
        // original password.
        EXPECT_NE(got.find("\"form\": {\"lease_time\": [\"20160\"], \"reauth_time\": [\"20160\"], "
                           "\"username\": [\"alice\"], \"password\": [\"p&w=1 +%\"]}"),
                  std::string::npos)
            << got;
        EXPECT_NE(got.find("[\"Content-Type\", \"application/x-www-form-urlencoded; charset=UTF-8\"]"),
                  std::string::npos)
            << got;
        // The length counts encoded bytes: 75 in all, of which the eight-character password takes
        // 16.
        EXPECT_NE(got.find("[\"Content-Length\", \"" + std::to_string(std::strlen(kBody)) + "\"]"), std::string::npos)
            << got;
        EXPECT_EQ(JsonString(got, "result"), "accepted");

        // The "authtok" cookie it set is the token the record keeps and the browser gets.
        const std::string token = JsonString(got, "token");
        ASSERT_EQ(token.size(), 32u);
        EXPECT_EQ(nas.GetAuthToken(), wxString::FromUTF8(token.c_str()));
        const KTBToolPage page = KTBGetToolPage(KTB_TOOL_DROPBOX, nas.GetFirmwareVersion(), nas.GetRevision(), false);
        ASSERT_EQ(opener.opened.size(), 1u);
        EXPECT_EQ(opener.opened[0], KTBHandOffURL(nas.GetURL(), nas.GetWebGUIPort(), nas.GetAuthToken(), page.page));
        EXPECT_EQ(opener.opened[0].StartsWith(d.port == 80 ? wxString::Format(wxT("http://%s/cmd,"), d.ip)
                                                           : wxString::Format(wxT("http://%s:%d/cmd,"), d.ip, d.port)),
                  true)
            << opener.opened[0];
    }
}

TEST_F(WebLoginNet, BrowserFollowingTheHandOffAddressIsLetIn)
{
    const DeviceCase& d = kDevices[1];
    Select(d, 1);
    // Stays in force to the end of the test, because the requests further down are made directly
    // from here as well.
    ProgramNamespace inside(*lan);
    ASSERT_TRUE(inside.Ok());
    ASSERT_EQ(OpenToolPage(KTB_TOOL_ADMINISTRATION), KTB_PAGE_OPENED);
    ASSERT_EQ(opener.opened.size(), 1u);
    const wxString token = nas.GetAuthToken();
    ASSERT_FALSE(token.empty());

    // What a browser sends for the address: its path on the device's port.
    const wxString root = wxString::Format(wxT("http://%s:%d"), d.ip, d.port);
    ASSERT_TRUE(opener.opened[0].StartsWith(root)) << opener.opened[0];
    // One request and the status it must get. The order matters: the real token goes first and a
    // made-up one second, and the records are checked by that position.
    struct Try
    {
        wxString path;
        int status;
    } tries[] = {
        {opener.opened[0].Mid(root.length()), 302},
        {KTBHandOffURL(nas.GetURL(), nas.GetWebGUIPort(), wxT("0123456789abcdef0123456789abcdef"),
                       wxT("/quorv/admin/index.html"))
             .Mid(root.length()),
         403},
    };
    for (const Try& t : tries) {
        // A new client for each try, so no header or cookie of the accepted answer is left over
        // for the refused one.
        KTBHTTP http;
        http.SetTimeout(10);
        ASSERT_TRUE(http.Connect(wxString::FromUTF8(d.ip), (unsigned short)d.port, true));
        // The request is made here, so the status and headers are read after it. The stream is
        // declared after http and is therefore destroyed before it.
        std::unique_ptr<wxInputStream> s(http.GetInputStream(t.path));
        EXPECT_EQ(http.GetResponse(), t.status) << t.path;
        if (t.status == 302) {
            EXPECT_EQ(http.GetHeader(wxT("Location")), wxT("/quorv/admin/index.html"));
            EXPECT_EQ(http.GetCookie(wxT("authtok")), token);
        }
    }
    const std::vector<std::string> handoffs = WebRequests(d.ip, "handoff");
    ASSERT_EQ(handoffs.size(), 2u);
    EXPECT_EQ(JsonString(handoffs[0], "result"), "accepted");
    EXPECT_EQ(JsonString(handoffs[0], "token"), std::string(token.utf8_str()));
    EXPECT_EQ(JsonString(handoffs[1], "result"), "refused");
}

TEST_F(WebLoginNet, RefusedLoginOpensTheRootWithoutAToken)
{
    const DeviceCase& d = kDevices[0];
    Select(d, 0);
    // Gives the record an old token, so that finding it empty afterwards proves the refused login
    // cleared it.
    nas.SetAuthToken(wxT("stale"));
    password = "p&w=1 +";   // one character short: no field may be split off or merged
    {
        ProgramNamespace inside(*lan);
        ASSERT_TRUE(inside.Ok());
        // The result is the same as after an accepted login: it says that a page was opened, not
        // that the device let the user in.
        ASSERT_EQ(OpenToolPage(KTB_TOOL_DROPBOX), KTB_PAGE_OPENED);
    }
    EXPECT_EQ(nas.GetAuthToken(), wxString());
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], wxT("http://192.0.2.10/"));
    const std::vector<std::string> logins = WebRequests(d.ip, "login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(JsonString(logins[0], "result"), "refused");
    EXPECT_NE(logins[0].find("\"password\": [\"p&w=1 +\"]"), std::string::npos) << logins[0];
    EXPECT_EQ(JsonString(logins[0], "token"), "");
}

}   // namespace
