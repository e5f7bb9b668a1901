#include "web/KTBHTTP.h"
#include "web/KTBWebLogin.h"
#include "FakeHTTPServer.h"

#include <gtest/gtest.h>
#include <wx/sckaddr.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
std::string ReadAll(wxInputStream& s)
{
    std::string out;
    char buf[512];
    for (;;) {
        s.Read(buf, sizeof buf);
        if (s.LastRead() == 0)
            break;
        out.append(buf, s.LastRead());
    }
    return out;
}

// One exchange with the fake server; returns the stream (or null).
std::unique_ptr<wxInputStream> Exchange(KTBHTTP& http, FakeHTTPServer& srv, const wxString& path = wxT("/x"))
{
    http.SetTimeout(5);
    http.Connect(wxT("127.0.0.1"), srv.Port(), true);
    return std::unique_ptr<wxInputStream>(http.GetInputStream(path));
}

const char* kOK = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
}   // namespace

TEST(KTBHTTP, HostHeaderCarriesOnlyNonStandardPorts)
{
    struct Case
    {
        unsigned short port;
        const char* host;
    } cases[] = {{80, "192.0.2.5"}, {0, "192.0.2.5"}, {8080, "192.0.2.5:8080"}};
    for (const Case& c : cases) {
        KTBHTTP http;
        wxIPV4address addr;
        addr.Hostname(wxT("192.0.2.5"));
        addr.Service(c.port);
        EXPECT_TRUE(http.Connect(addr, true));
        EXPECT_EQ(http.GetHeader(wxT("Host")), wxString(c.host)) << c.port;
    }
}

TEST(KTBHTTP, PostIsSentAsHTTP10WithUTF8BodyAndByteLength)
{
    FakeHTTPServer srv({kOK});
    KTBHTTP http;
    http.SetHeader(wxT("Content-Type"), wxT("application/x-www-form-urlencoded; charset=UTF-8"));
    http.SetPostBuffer(wxString::FromUTF8("a=\xC3\xA9t\xC3\xA9"));   // "a=été": 5 chars, 7 bytes
    auto s = Exchange(http, srv, wxT("/quorv/cgi-bin/weblogin.cgi"));
    ASSERT_TRUE(s);
    EXPECT_EQ(http.GetError(), wxPROTO_NOERR);
    EXPECT_EQ(ReadAll(*s), "ok");
    const std::string req = srv.Requests().at(0);
    EXPECT_EQ(req.rfind("POST /quorv/cgi-bin/weblogin.cgi HTTP/1.0\r\n", 0), 0u) << req;
    EXPECT_NE(req.find("Host: 127.0.0.1:" + std::to_string(srv.Port()) + "\r\n"), std::string::npos);
    EXPECT_NE(req.find("Content-Length: 7\r\n"), std::string::npos);
    EXPECT_NE(req.find("User-Agent: wxWidgets 2.x\r\n"), std::string::npos);
    EXPECT_NE(req.find("Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"), std::string::npos);
    EXPECT_EQ(req.substr(req.size() - 11), "\r\n\r\na=\xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(http.GetPostBuffer().empty());
}

TEST(KTBHTTP, CallerHeadersAreSentAsGivenAndDoNotLeakIntoTheNextRequest)
{
    FakeHTTPServer srv({"HTTP/1.0 200 OK\r\nSet-Cookie: authtok=1\r\nX-Reply: r\r\nContent-Length: 0\r\n\r\n"});
    KTBHTTP http;
    http.SetHeader(wxT("User-Agent"), wxT("probe/1"));
    http.SetHeader(wxT("Content-Length"), wxT("3"));
    http.SetPostBuffer(wxT("abc"));
    ASSERT_TRUE(Exchange(http, srv));
    // Same client again: a GET, and neither our earlier headers nor the reply's go out.
    std::unique_ptr<wxInputStream> second(http.GetInputStream(wxT("/y")));
    ASSERT_TRUE(second);
    const std::vector<std::string> reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_NE(reqs[0].find("User-Agent: probe/1\r\n"), std::string::npos);
    EXPECT_NE(reqs[0].find("Content-Length: 3\r\n"), std::string::npos);
    EXPECT_EQ(reqs[1].rfind("GET /y HTTP/1.0\r\n", 0), 0u) << reqs[1];
    EXPECT_NE(reqs[1].find("Host: 127.0.0.1:"), std::string::npos);
    for (const char* leaked : {"probe/1", "Content-Length", "Set-Cookie", "X-Reply", "authtok"})
        EXPECT_EQ(reqs[1].find(leaked), std::string::npos) << leaked;
}

// A user or password set on the client goes out as Basic credentials, in UTF-8.
TEST(KTBHTTP, CredentialsGoOutAsBasicAuthorization)
{
    FakeHTTPServer srv({kOK});
    KTBHTTP http;
    http.SetUser(wxT("admin"));
    http.SetPassword(wxString::FromUTF8("p\xC3\xA4ss:word"));
    ASSERT_TRUE(Exchange(http, srv));
    const std::string req = srv.Requests().at(0);
    // base64("admin:p\xC3\xA4ss:word")
    EXPECT_NE(req.find("Authorization: Basic YWRtaW46cMOkc3M6d29yZA==\r\n"), std::string::npos) << req;
}

TEST(KTBHTTP, StatusLines)
{
    struct Case
    {
        const char* reply;
        bool ok;
        int error;
        int code;
        size_t size;
        const char* body;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", true, wxPROTO_NOERR, 200, 2, "ok"},
        {"HTTP/1.1 302 Found\r\nLocation: /\r\n\r\n", true, wxPROTO_NOERR, 302, (size_t)-1, ""},
        {"HTTP/1.0 404 Not Found\r\n\r\n", false, wxPROTO_NOFILE, 404, 0, ""},
        {"HTTP/1.0\r\n\r\n", false, wxPROTO_NOFILE, 0, 0, ""},
        {"HTTP/1.0 500 Oops\r\n\r\n", false, wxPROTO_NOFILE, 500, 0, ""},
        // A length or code that is not a plain number counts as none.
        {"HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\nxyz", true, wxPROTO_NOERR, 200, (size_t)-1, "xyz"},
        {"HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nxyz", true, wxPROTO_NOERR, 200, (size_t)-1, "xyz"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 0x10\r\n\r\nxyz", true, wxPROTO_NOERR, 200, (size_t)-1, "xyz"},
        {"HTTP/1.0 200abc OK\r\n\r\n", false, wxPROTO_NOFILE, 0, 0, ""},
        {"HTTP/1.0 2000 OK\r\n\r\n", false, wxPROTO_NOFILE, 0, 0, ""},
        {"HTTP/1.0 -200 OK\r\n\r\n", false, wxPROTO_NOFILE, 0, 0, ""},
        // Longer than announced: read whole, up to the end of the connection.
        {"HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nlonger", true, wxPROTO_NOERR, 200, 1, "longer"},
        // Not HTTP at all: the rest after the first line is the body.
        {"hello\r\nworld", true, wxPROTO_NOERR, 0, (size_t)-1, "world"},
    };
    for (const Case& c : cases) {
        FakeHTTPServer srv({c.reply});
        KTBHTTP http;
        auto s = Exchange(http, srv);
        EXPECT_EQ((bool)s, c.ok) << c.reply;
        EXPECT_EQ((int)http.GetError(), c.error) << c.reply;
        EXPECT_EQ(http.GetResponse(), c.code) << c.reply;
        if (s) {
            EXPECT_EQ(s->GetSize(), c.size) << c.reply;
            EXPECT_EQ(ReadAll(*s), c.body) << c.reply;
        }
    }
}

TEST(KTBHTTP, Cookies)
{
    struct Case
    {
        const char* headers;
        const char* name;
        const char* value;
        size_t count;
    } cases[] = {
        {"Set-Cookie: authtok=abc123; path=/\r\n", "AuthTok", "abc123", 1},
        {"set-COOKIE: authtok=abc\r\n", "authtok", "abc", 1},
        {"Set-Cookie: authtok=a=b==; path=/\r\n", "authtok", "a=b==", 1},
        {"Set-Cookie: lonely\r\n", "lonely", "", 1},
        {"Set-Cookie : authtok=x\r\n", "authtok", "", 0},   // a blank before the colon: not a cookie
        {"Set-Cookie: sid=1\r\nSet-Cookie: authtok=2\r\n", "sid", "1", 2},
        {"Set-Cookie: sid=1\r\nSet-Cookie: authtok=2\r\n", "authtok", "2", 2},
        {"Set-Cookie: authtok=old\r\nSet-Cookie: authtok=new\r\n", "authtok", "new", 1},
        {"Content-Type: text/html\r\n", "authtok", "", 0},
    };
    for (const Case& c : cases) {
        FakeHTTPServer srv({std::string("HTTP/1.0 200 OK\r\n") + c.headers + "\r\n"});
        KTBHTTP http;
        auto s = Exchange(http, srv);
        ASSERT_TRUE(s) << c.headers;
        EXPECT_EQ(http.GetCookie(c.name), wxString::FromUTF8(c.value)) << c.headers;
        EXPECT_EQ(http.GetCookies().size(), c.count) << c.headers;
    }
}

TEST(KTBHTTP, HeaderTableKeepsTheLastOfRepeatedHeaders)
{
    FakeHTTPServer srv({"HTTP/1.0 200 OK\r\nSet-Cookie: sid=1\r\nSet-Cookie: authtok=2; path=/\r\n\r\n"});
    KTBHTTP http;
    ASSERT_TRUE(Exchange(http, srv));
    EXPECT_EQ(http.GetHeader(wxT("Set-Cookie")), wxT("authtok=2; path=/"));
}

TEST(KTBHTTP, CookiesOfAnEarlierReplyAreGoneAfterTheNext)
{
    FakeHTTPServer srv({"HTTP/1.0 200 OK\r\nSet-Cookie: authtok=first\r\n\r\n", "not http\r\n"});
    KTBHTTP http;
    ASSERT_TRUE(Exchange(http, srv));
    EXPECT_EQ(http.GetCookie(wxT("authtok")), wxT("first"));
    std::unique_ptr<wxInputStream> again(http.GetInputStream(wxT("/")));
    ASSERT_TRUE(again);
    EXPECT_EQ(http.GetCookie(wxT("authtok")), wxString());
}

TEST(KTBHTTP, FailuresGiveNullAndAnError)
{
    KTBHTTP none;
    EXPECT_EQ(none.GetInputStream(wxT("/")), nullptr);
    EXPECT_EQ(none.GetError(), wxPROTO_CONNERR);

    // Nothing listens on the port any more.
    unsigned short port;
    {
        FakeHTTPServer gone({});
        port = gone.Port();
    }
    KTBHTTP refused;
    refused.SetTimeout(2);
    refused.Connect(wxT("127.0.0.1"), port, true);
    EXPECT_EQ(refused.GetInputStream(wxT("/")), nullptr);
    EXPECT_EQ(refused.GetError(), wxPROTO_CONNERR);
}

TEST(KTBHTTP, LineBreaksInPathOrHeaderAreRefusedBeforeSending)
{
    for (const wxString& path : {wxString(wxT("/r1\r\nX-Evil: 1,/adv")), wxString(wxT("/ok"))}) {
        FakeHTTPServer srv({kOK});
        KTBHTTP http;
        if (path == wxT("/ok"))
            http.SetHeader(wxT("X-Note"), wxT("a\nb"));
        auto s = Exchange(http, srv, path);
        EXPECT_FALSE(s);
        EXPECT_EQ(http.GetError(), wxPROTO_INVVAL);
        EXPECT_EQ(srv.Requests().size() <= 1 ? std::string() : srv.Requests()[0], std::string());
        for (const std::string& r : srv.Requests())
            EXPECT_EQ(r, std::string());   // connected, but nothing was written
    }
}

// ---- limits on the reply's head ------------------------------------------------

namespace
{
// Sends prefix, then repeat again and again, one chunk every gapMs, until the
// client hangs up. It gives up by itself after 64 MiB or 20 s and then says so
// in gaveUp: the client kept listening far past its limits.
struct EndlessPeer
{
    std::shared_ptr<std::atomic<bool>> gaveUp = std::make_shared<std::atomic<bool>>(false);
    FakeHTTPServer::Talk talk;

    EndlessPeer(std::string prefix, std::string repeat, int gapMs = 0)
    {
        auto flag = gaveUp;
        talk = [prefix, repeat, gapMs, flag](int fd, const std::function<bool()>& stop) {
            if (send(fd, prefix.data(), prefix.size(), MSG_NOSIGNAL) < 0)
                return;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            size_t sent = 0;
            while (!stop()) {
                if (sent >= (64u << 20) || std::chrono::steady_clock::now() >= end) {
                    *flag = true;
                    return;
                }
                if (!repeat.empty() && send(fd, repeat.data(), repeat.size(), MSG_NOSIGNAL) < 0)
                    return;
                sent += repeat.size();
                char c;
                if (recv(fd, &c, 1, MSG_DONTWAIT) == 0)   // the client closed its end
                    return;
                if (gapMs > 0 || repeat.empty())
                    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs > 0 ? gapMs : 20));
            }
        };
    }
};

std::string Headers(int count, size_t lineBytes = 12)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string line = "X-" + std::to_string(i) + ": ";
        line.resize(std::max(lineBytes, line.size()), 'v');
        out += line + "\r\n";
    }
    return out;
}
}   // namespace

TEST(KTBHTTP, HeadJustInsideTheLimitsIsReadAndJustOutsideIsRefused)
{
    const std::string kStatus = "HTTP/1.0 200 OK\r\n";
    const std::string kCookie = "Set-Cookie: authtok=t\r\n";
    struct Case
    {
        const char* what;
        std::string reply;
        bool ok;
        int error;
    } cases[] = {
        {"100 headers", kStatus + Headers(99) + kCookie + "\r\n", true, wxPROTO_NOERR},
        {"101 headers", kStatus + Headers(100) + kCookie + "\r\n", false, wxPROTO_PROTERR},
        {"8 KiB header line", kStatus + Headers(1, KTBHTTP::MAX_LINE_BYTES) + kCookie + "\r\n", true, wxPROTO_NOERR},
        {"8 KiB + 1 header line", kStatus + Headers(1, KTBHTTP::MAX_LINE_BYTES + 1) + kCookie + "\r\n", false,
         wxPROTO_PROTERR},
        {"8 KiB + 1 status line",
         "HTTP/1.0 200 " + std::string(KTBHTTP::MAX_LINE_BYTES, 'K') + "\r\n" + kCookie + "\r\n", false,
         wxPROTO_PROTERR},
    };
    for (const Case& c : cases) {
        FakeHTTPServer srv({c.reply});
        KTBHTTP http;
        auto s = Exchange(http, srv);
        EXPECT_EQ((bool)s, c.ok) << c.what;
        EXPECT_EQ((int)http.GetError(), c.error) << c.what;
        if (c.ok) {
            EXPECT_EQ(http.GetCookie(wxT("authtok")), wxT("t")) << c.what;
        }
    }
}

TEST(KTBHTTP, PeerThatNeverEndsItsHeadIsCutOff)
{
    const std::string kStatus = "HTTP/1.0 200 OK\r\n";
    struct Case
    {
        const char* what;
        std::string prefix;
        std::string repeat;
        int gapMs;
        long limitMs;
        int error;
    } cases[] = {
        // Caught by the size limits long before the exchange limit.
        {"endless header lines", kStatus, "X-Filler: 0123456789\r\n", 0, 30000, wxPROTO_PROTERR},
        {"endless header line", kStatus + "X-Long: ", std::string(1024, 'a'), 0, 30000, wxPROTO_PROTERR},
        {"endless status line", "HTTP/1.0 200 ", std::string(1024, 'b'), 0, 30000, wxPROTO_PROTERR},
        {"endless lone line feeds", kStatus + "X-A: ", std::string(64, '\n'), 0, 30000, wxPROTO_PROTERR},
        // Slow enough to stay inside the size limits: the exchange limit ends it.
        {"trickled header lines", kStatus, "X: y\r\n", 20, 300, wxPROTO_NETERR},
        {"trickled bytes of one line", kStatus + "X-A: ", "x", 20, 300, wxPROTO_NETERR},
        {"silent after the status line", kStatus, "", 0, 300, wxPROTO_NETERR},
        {"trickled status line", "", "H", 20, 300, wxPROTO_NETERR},
    };
    for (const Case& c : cases) {
        EndlessPeer peer(c.prefix, c.repeat, c.gapMs);
        FakeHTTPServer srv(FakeHTTPServer::TALK, peer.talk);
        {
            KTBHTTP http;
            http.SetExchangeLimit(c.limitMs);
            auto s = Exchange(http, srv);
            EXPECT_FALSE(s) << c.what;
            EXPECT_EQ((int)http.GetError(), c.error) << c.what;
            EXPECT_EQ(http.GetCookie(wxT("authtok")), wxString()) << c.what;
        }
        EXPECT_FALSE(*peer.gaveUp) << c.what;
    }
}

TEST(KTBHTTP, CancelEndsTheWaitForASilentPeer)
{
    // The peer says nothing after its status line; the exchange limit is far off.
    EndlessPeer peer("HTTP/1.0 200 OK\r\n", "", 0);
    FakeHTTPServer srv(FakeHTTPServer::TALK, peer.talk);
    std::atomic<bool> cancel(false);
    std::thread stopper([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    {
        KTBHTTP http;
        http.SetExchangeLimit(20000);
        http.SetCancelFlag(&cancel);
        auto s = Exchange(http, srv);
        EXPECT_FALSE(s);
        EXPECT_EQ((int)http.GetError(), (int)wxPROTO_NETERR);
    }
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(KTBHTTP, WebLoginStopsDrainingAnEndlessBodyAtTheLimit)
{
    // The head is complete and carries the token; the body then trickles forever.
    EndlessPeer peer("HTTP/1.0 200 OK\r\nSet-Cookie: authtok=t0k; path=/\r\n\r\n", "z", 20);
    {
        FakeHTTPServer srv(FakeHTTPServer::TALK, peer.talk);
        EXPECT_EQ(DoWebAuth(wxT("u"), wxT("p"), wxT("127.0.0.1"), srv.Port(), wxT("/quorv/cgi-bin/weblogin.cgi"), 300),
                  wxT("t0k"));
        EXPECT_EQ(srv.Requests().size(), 1u);
    }
    EXPECT_FALSE(*peer.gaveUp);
}

TEST(KTBHTTP, WebLoginAgainstABrokenServerEndsAtItsLimitOrAtCancel)
{
    // Each broken server holds an open connection for 5 s, half the socket's
    // own 10 s time-out: only the login's limit or its cancel flag can end the
    // waits before the server gives up.
    typedef FakeHTTPServer F;
    struct Case
    {
        F::Mode mode;
        const char* what;
        bool cancel;
        const char* token;
    } cases[] = {
        {F::SILENT, "silent after the status line", false, ""},
        {F::SILENT, "silent after the status line, cancelled", true, ""},
        {F::BARE_LF, "head lines ending in a lone LF", false, ""},
        {F::BARE_LF, "head lines ending in a lone LF, cancelled", true, ""},
        {F::STALLED, "body stalled after the head", false, "t0k"},
        {F::STALLED, "body stalled after the head, cancelled", true, "t0k"},
        {F::RESET, "connection reset", false, ""},
        {F::GARBAGE, "not HTTP", false, ""},
    };
    for (const Case& c : cases) {
        F srv(c.mode, 5000);
        std::atomic<bool> cancel(false);
        std::thread stopper([&cancel, &c] {
            if (!c.cancel)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel = true;
        });
        const wxString token = DoWebAuth(wxT("u"), wxT("p"), wxT("127.0.0.1"), srv.Port(),
                                         wxT("/quorv/cgi-bin/weblogin.cgi"), c.cancel ? 20000 : 300, &cancel);
        stopper.join();
        EXPECT_EQ(token, wxString(c.token)) << c.what;
        EXPECT_EQ(srv.Requests().size(), 1u) << c.what;
        EXPECT_FALSE(srv.HeldToTheEnd()) << c.what << ": the login outlasted its limit";
    }
}
