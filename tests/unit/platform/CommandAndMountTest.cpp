#include "platform/CommandRunner.h"
#include "platform/MainThread.h"
#include "platform/Opener.h"
#include "platform/ShareMounter.h"
#include "tests/doubles/FakeOpenHandler.h"
#include "tests/doubles/LogCapture.h"
#include "tests/doubles/RecordingCommandRunner.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/regex.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <locale.h>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <wx/file.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(PosixCommandRunner, ArgumentsStdinStatusAndTimeLimit)
{
    PosixCommandRunner run;
    // Each argument arrives whole; no shell sees "$HOME" or ";".
    CommandResult r = run.Run({wxT("printf"), wxT("[%s][%s]"), wxT("a b;$HOME"), wxT("x'y")}, wxString(), 10);
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(r.output, wxT("[a b;$HOME][x'y]"));

    r = run.Run({wxT("cat")}, wxString::FromUTF8("pa\xC3\xA9ss\n"), 10);
    EXPECT_EQ(r.output, wxString::FromUTF8("pa\xC3\xA9ss\n"));

    r = run.Run({wxT("sh"), wxT("-c"), wxT("exit 3")}, wxString(), 10);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_FALSE(r.Succeeded());

    r = run.Run({wxT("no-such-program-bramble")}, wxString(), 10);
    EXPECT_FALSE(r.Succeeded());

    // A hanging program and the helper it started are stopped at the limit.
    r = run.Run({wxT("sh"), wxT("-c"), wxT("sleep 30 & sleep 30")}, wxString(), 1);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.Succeeded());
}

namespace
{
// Handles what worker threads queued for the main thread until done() holds.
bool PumpUntil(const std::function<bool()>& done)
{
    return WaitUntil(done, kWaitLimit, [] {
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
}

}   // namespace

// A tool whose words are read speaks untranslated whatever the desktop's
// language, with UTF-8 text kept; the rest of the environment stays.
TEST(PosixCommandRunner, ToolsRunWithUntranslatedMessages)
{
    struct Saved
    {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG", "BRAMBLE_KEPT"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? v : "", v != nullptr});
    }
    ::setenv("LANGUAGE", "ja:de", 1);
    ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
    ::setenv("LC_MESSAGES", "ru_RU.UTF-8", 1);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    ::setenv("BRAMBLE_KEPT", "yes", 1);
    PosixCommandRunner run;
    const CommandResult r = run.Run(
        {wxT("sh"), wxT("-c"), wxT("echo \"[${LANGUAGE-unset}][$LC_ALL][${LC_MESSAGES-unset}][$BRAMBLE_KEPT]\"")},
        wxString(), 10);
    for (const Saved& s : saved) {
        if (s.set)
            ::setenv(s.name, s.value.c_str(), 1);
        else
            ::unsetenv(s.name);
    }
    EXPECT_EQ(r.output, wxT("[unset][C.UTF-8][unset][yes]\n"));
}

TEST(PosixCommandRunner, InputTheProgramDoesNotReadAndStopOnRequest)
{
    PosixCommandRunner run;
    // The program closes its input at once: the rest of a large input is
    // dropped and the program's own output and status still come back.
    const wxString big(wxT('x'), 1 << 20);
    const auto started = std::chrono::steady_clock::now();
    CommandResult r = run.Run({wxT("sh"), wxT("-c"), wxT("exec 0<&-; sleep 0.2; echo done; exit 4")}, big, 10);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitStatus, 4);
    EXPECT_EQ(r.output, wxT("done\n"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // A program that reads part of it and then closes its input, while the rest
    // is being written (the write then meets no reader): nothing but its status.
    for (int part = 1; part <= 20; ++part) {
        SCOPED_TRACE(part);
        const wxString script = wxString::Format("head -c %d >/dev/null; exec 0<&-; exit 5", part * 7919);
        r = run.Run({wxT("sh"), wxT("-c"), script}, big, 10);
        EXPECT_EQ(r.exitStatus, 5);
    }

    // A caller's stop request ends a program (and its helpers) before the limit.
    std::atomic<bool> cancel(false);
    std::thread stopper([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    r = run.Run({wxT("sh"), wxT("-c"), wxT("sleep 30 & sleep 30")}, wxString(), 60, &cancel);
    stopper.join();
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.Succeeded());
}

TEST(PosixCommandRunner, LaunchedProgramsOutputIsCollectedNotPrinted)
{
    PosixCommandRunner run;
    std::mutex m;
    std::vector<CommandResult> ends;
    auto ended = [&](const CommandResult& r) {
        std::lock_guard<std::mutex> lock(m);
        ends.push_back(r);
    };
    ASSERT_TRUE(run.Launch({wxT("sh"), wxT("-c"), wxT("echo to-out; echo to-err >&2; exit 3")}, ended));
    // A helper left behind keeps the pipe open; the end is still reported.
    ASSERT_TRUE(run.Launch({wxT("sh"), wxT("-c"), wxT("(sleep 2; echo late) & echo first")}, ended));
    EXPECT_FALSE(run.Launch({wxT("no-such-program-bramble")}, ended));
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return ends.size() == 2;
    }));
    std::lock_guard<std::mutex> lock(m);
    for (const CommandResult& r : ends) {
        if (r.exitStatus == 3) {
            EXPECT_EQ(r.output, wxT("to-out\nto-err\n"));
        } else {
            EXPECT_EQ(r.exitStatus, 0);
            EXPECT_EQ(r.output, wxT("first\n"));
        }
    }
}

TEST(DesktopOpener, HandlersOutputIsLoggedWithoutTheTargetAndFailuresAreReported)
{
    // A PATH where only "gio" exists.
    const TempFolder scratch("open");
    const wxString dir = scratch.WxPath();
    const wxString gio = dir + wxT("/gio");
    {
        wxFile f(gio, wxFile::write);
    }
    chmod(gio.utf8_str(), 0700);
    wxString oldPath;
    wxGetEnv(wxT("PATH"), &oldPath);
    wxSetEnv(wxT("PATH"), dir);

    const wxString url =
        wxT("http://192.0.2.10/cmd,/x/setCookie?cookie=authtok%3Dsecret42%3Bpath%3D%2F&location=%2Fadmin");
    const wxString shown = wxT("http://192.0.2.10/admin");
    struct Case
    {
        int status;
        const char* output;
        bool failed;
    } cases[] = {
        {0, "", false},
        {2,
         "gio: http://192.0.2.10/cmd,/x/setCookie?cookie=authtok%3Dsecret42%3Bpath%3D%2F&location=%2Fadmin: "
         "Operation not supported",
         true},
        {1, "xdg-open: no method available for opening 'authtok=secret42'", true},
    };
    for (const Case& c : cases) {
        RecordingCommandRunner runner;
        runner.launchEnd = RecordingCommandRunner::MakeResult(c.status, wxString::FromUTF8(c.output));
        std::vector<wxString> failures;
        DesktopOpener opener(
            &runner, [&](const wxString& what, const wxString& why) { failures.push_back(what + wxT(" | ") + why); });
        LogCapture log;
        EXPECT_TRUE(opener.Open(url, shown));
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        wxLog::FlushActive();
        ASSERT_EQ(runner.calls.size(), 1u);
        // The handler gets the local page that forwards to the address, never the address.
        ASSERT_EQ(runner.calls[0].argv.size(), 3u);
        EXPECT_EQ(runner.calls[0].argv[1], wxT("open"));
        EXPECT_EQ(runner.calls[0].argv[2].Find(wxT("secret42")), wxNOT_FOUND);
        EXPECT_EQ(failures.size(), c.failed ? 1u : 0u) << c.output;
        for (const wxString& f : failures) {
            EXPECT_TRUE(f.StartsWith(shown + wxT(" | "))) << f;
            EXPECT_EQ(f.Find(wxT("secret42")), wxNOT_FOUND) << f;
        }
        EXPECT_EQ(log.text.Find(wxT("secret42")), wxNOT_FOUND) << log.text;
        if (*c.output) {
            EXPECT_NE(log.text.Find(wxT("gio")), wxNOT_FOUND) << log.text;
        }
    }

    // No handler at all: said at once, naming the target's shown form.
    wxSetEnv(wxT("PATH"), dir + wxT("/none"));
    std::vector<wxString> failures;
    DesktopOpener opener(nullptr, [&](const wxString& what, const wxString&) { failures.push_back(what); });
    EXPECT_FALSE(opener.Open(url, shown));
    EXPECT_EQ(failures, std::vector<wxString>{shown});

    wxSetEnv(wxT("PATH"), oldPath);
}

// A handler that fails names its target in its own words ("gio" writes a local
// path as a file:// address, and its own name first): the log sees the address
// the user asked for, once, and the handler's name once. Its words are in the
// desktop's language and tell what it tried, not what the user can do: they
// go to the log only, never to the user.
TEST(DesktopOpener, AFailedHandlerNamesTheAddressOnce)
{
    const TempFolder scratch("gio");
    const wxString dir = scratch.WxPath();
    {
        wxFile f(dir + wxT("/gio"), wxFile::write);
        f.Write(wxT("#!/bin/sh\n"
                    "case \"$2\" in /*) u=\"file://$2\" ;; *) u=\"$2\" ;; esac\n"
                    "echo \"gio: $u: Unable to find terminal required for application\" >&2\n"
                    "exit 2\n"));
    }
    chmod((dir + wxT("/gio")).utf8_str(), 0700);
    wxString oldPath;
    wxGetEnv(wxT("PATH"), &oldPath);
    wxSetEnv(wxT("PATH"), dir);

    const struct
    {
        const char* what;
        wxString target;
        wxString shown;
    } cases[] = {
        {"an address with a session token",
         wxT("http://192.0.2.11/cmd,/x/setCookie?cookie=authtok%3Dsecret42%3Bpath%3D%2F&location=%2Fmediaroom%2C%2F"),
         wxT("http://192.0.2.11/mediaroom,/")},
        {"an address as it is", wxT("http://192.0.2.11/"), wxString()},
        {"a local folder", dir, wxString()},
    };
    for (const auto& c : cases) {
        const wxString named = c.shown.empty() ? c.target : c.shown;
        std::vector<std::pair<wxString, wxString>> failures;
        DesktopOpener opener(nullptr,
                             [&](const wxString& what, const wxString& why) { failures.emplace_back(what, why); });
        LogCapture log;
        ASSERT_TRUE(opener.Open(c.target, c.shown)) << c.what;
        ASSERT_TRUE(PumpUntil([&] { return !failures.empty(); })) << c.what;
        wxLog::FlushActive();
        EXPECT_EQ(failures[0].first, named) << c.what;
        EXPECT_EQ(failures[0].second.utf8_string(), "") << c.what << ": the handler's words reached the user";
        EXPECT_NE(log.text.Find(wxT("gio: ") + named + wxT(": Unable to find terminal required for application\n")),
                  wxNOT_FOUND)
            << c.what << ":\n"
            << log.text;
        EXPECT_EQ(log.text.Find(wxT("gio: gio")), wxNOT_FOUND) << c.what << ":\n" << log.text;
        EXPECT_EQ(log.text.Find(wxT("file://http")), wxNOT_FOUND) << c.what << ":\n" << log.text;
        EXPECT_EQ(log.text.Find(wxT("secret42")), wxNOT_FOUND) << c.what << ":\n" << log.text;
    }

    wxSetEnv(wxT("PATH"), oldPath);
}

namespace
{
// What a client on this computer gets from address: the status (0: no
// answer) and the body. asOtherUser: asked by the user "nobody" (root only).
std::pair<int, wxString> Fetch(const wxString& address, bool asOtherUser = false, const char* method = "GET")
{
    const wxString cmd = wxString(asOtherUser ? wxT("setpriv --reuid=65534 --regid=65534 --clear-groups ") : wxT("")) +
                         wxT("curl -s --noproxy '*' --max-time 30 -X ") + method + wxT(" -w '\\n%{http_code}' '") +
                         address + wxT("'");
    FILE* pipe = popen(cmd.utf8_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (pipe && (n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    if (pipe)
        pclose(pipe);
    const size_t last = out.rfind('\n');
    if (last == std::string::npos)
        return {0, wxString()};
    return {std::atoi(out.c_str() + last + 1), wxString::FromUTF8(out.substr(0, last).c_str())};
}
}   // namespace

// An address that carries a session token reaches the browser through a page
// the opener serves itself on 127.0.0.1 at a random path: no process's
// command line and no file ever holds the token. The page is served once, and
// only to this user; it ends once its time is up, and at the latest with the
// opener.
TEST(DesktopOpener, ATokenNeverReachesACommandLineOrAFile)
{
    const wxString url = wxT("http://192.0.2.10/cmd,/vd7nq2hwa/register_main/setCookie?"
                             "cookie=authtok%3D0123456789abcdef0123456789abcdef%3Bpath%3D%2F&location=%2Fadmin");
    const wxString shown = wxT("http://192.0.2.10/admin");
    {
        // A real handler, whose browser asks for the page.
        FakeOpenHandler handler;
        DesktopOpener opener;
        LogCapture log;
        ASSERT_TRUE(opener.Open(url, shown));
        ASSERT_TRUE(PumpUntil([&] { return handler.Ran(); }));
        const wxString record = handler.Record();
        EXPECT_EQ(record.Find(wxT("0123456789abcdef")), wxNOT_FOUND) << record;
        wxArrayString lines = wxSplit(record.Strip(wxString::trailing), wxT('\n'), 0);
        ASSERT_EQ(lines.size(), 3u) << record;
        EXPECT_TRUE(wxRegEx(wxT("^http://127\\.0\\.0\\.1:[0-9]+/[0-9a-f]{32}$")).Matches(lines[2])) << lines[2];
        EXPECT_EQ(ForwardTarget(handler.Page()), url) << handler.Page();
        // Asked again: gone.
        EXPECT_EQ(Fetch(lines[2]).first, 410);
        EXPECT_TRUE(PumpUntil([&] {
            wxLog::FlushActive();
            return log.text.Contains(wxT("opened"));
        }));
        EXPECT_EQ(log.text.Find(wxT("0123456789abcdef")), wxNOT_FOUND) << log.text;
    }

    // Who may have the page, and when.
    struct Step
    {
        const char* what;
        bool otherUser;
        const char* method;
        const char* path;   // null: the page's own
        int status;
    };
    const Step steps[] = {
        {"another user (closed unanswered)", true, "GET", nullptr, 0},
        {"another path", false, "GET", "/0123456789abcdef0123456789abcdef", 404},
        {"not a GET", false, "POST", nullptr, 405},
        {"this user", false, "GET", nullptr, 200},
        {"this user again", false, "GET", nullptr, 410},
    };
    RecordingCommandRunner runner;
    wxString address;
    {
        DesktopOpener opener(&runner);
        ASSERT_TRUE(opener.Open(url, shown));
        ASSERT_EQ(runner.calls.size(), 1u);
        address = runner.calls[0].argv.back();
        EXPECT_EQ(address.Find(wxT("0123456789abcdef")), wxNOT_FOUND) << address;
        for (const Step& s : steps) {
            if (s.otherUser && geteuid() != 0)
                continue;   // only root can ask as somebody else
            const wxString asked = s.path ? address.BeforeLast(wxT('/')) + wxString::FromUTF8(s.path) : address;
            const std::pair<int, wxString> got = Fetch(asked, s.otherUser, s.method);
            EXPECT_EQ(got.first, s.status) << s.what;
            EXPECT_EQ(got.second.Find(wxT("0123456789abcdef")) != wxNOT_FOUND, s.status == 200) << s.what;
            if (s.status == 200) {
                EXPECT_EQ(ForwardTarget(got.second), url) << got.second;
            }
        }
    }
    // Gone with the opener.
    EXPECT_EQ(Fetch(address).first, 0);

    // A page nobody asked for ends once its time is up.
    DesktopOpener opener(&runner, DesktopOpener::FailureHandler(), std::chrono::milliseconds(300));
    ASSERT_TRUE(opener.Open(url, shown));
    address = runner.calls.back().argv.back();
    ASSERT_TRUE(PumpUntil([&] { return Fetch(address).first == 0; }));

    // An address without a secret goes to the handler as it is.
    FakeOpenHandler handler;
    DesktopOpener plain;
    LogCapture log;
    ASSERT_TRUE(plain.Open(shown));
    ASSERT_TRUE(PumpUntil([&] {
        wxLog::FlushActive();
        return handler.Ran() && log.text.Contains(wxT("opened"));
    }));
    EXPECT_NE(handler.Record().Find(wxT("\n") + shown + wxT("\n")), wxNOT_FOUND) << handler.Record();
}

// Another user's connections are closed as soon as they are accepted, so
// however many that user holds open, this user's browser still gets its page;
// the refusals are counted in one log line, not one line each.
TEST(DesktopOpener, AnotherUsersConnectionsNeverFillThePool)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can connect as another user";
    RecordingCommandRunner runner;
    LogCapture log;
    {
        DesktopOpener opener(&runner);
        ASSERT_TRUE(opener.Open(wxT("http://192.0.2.10/cmd?authtok=0123456789abcdef"), wxT("http://192.0.2.10/")));
        ASSERT_EQ(runner.calls.size(), 1u);
        const wxString address = runner.calls[0].argv.back();
        const wxString port = address.AfterLast(wxT(':')).BeforeFirst(wxT('/'));
        // The user "nobody" opens 40 connections and keeps them, idle.
        const wxString holder = wxT("setpriv --reuid=65534 --regid=65534 --clear-groups timeout 60 python3 -c '"
                                    "import os, socket, time\n"
                                    "held = [socket.create_connection((\"127.0.0.1\", ") +
                                port +
                                wxT(")) for _ in range(40)]\n"
                                    "print(os.getpid(), flush=True)\n"
                                    "time.sleep(60)'");
        FILE* pipe = popen(holder.utf8_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[64] = "";
        ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
        const pid_t held = (pid_t)std::atoi(line);
        ASSERT_GT(held, 0);
        const std::pair<int, wxString> got = Fetch(address);
        ::kill(held, SIGTERM);
        pclose(pipe);
        EXPECT_EQ(got.first, 200);
    }
    wxLog::FlushActive();
    EXPECT_NE(log.text.Find(wxT("40 connections from another user to a page of this program were refused")),
              wxNOT_FOUND)
        << log.text;
    EXPECT_EQ(log.text.Find(wxT("A request from another user")), wxNOT_FOUND) << log.text;
}

// A program killed while its hand-off page was a file (an earlier version of
// the opener wrote one) left a live session token behind: the next start
// removes it, and only what such a page is.
TEST(DesktopOpener, PagesLeftByAKilledProgramAreRemovedAtTheNextStart)
{
    const TempFolder scratch("leftover");
    const wxString root = scratch.WxPath();
    const wxString runtime = root + wxT("/runtime"), tmp = root + wxT("/tmp");
    mkdir(runtime.utf8_str(), 0700);
    mkdir(tmp.utf8_str(), 0777);
    wxString oldRuntime, oldTmp;
    const bool hadRuntime = wxGetEnv(wxT("XDG_RUNTIME_DIR"), &oldRuntime);
    const bool hadTmp = wxGetEnv(wxT("TMPDIR"), &oldTmp);
    wxSetEnv(wxT("XDG_RUNTIME_DIR"), runtime);
    wxSetEnv(wxT("TMPDIR"), tmp);

    auto write = [](const wxString& path, int mode) {
        wxFile f(path, wxFile::write);
        f.Write(wxT("<html>authtok%3D0123456789abcdef</html>"));
        f.Close();
        chmod(path.utf8_str(), mode);
    };
    struct Entry
    {
        const char* path;   // under root
        bool folder;
        int mode;
        bool removed;
    };
    const Entry entries[] = {
        {"/runtime/bramble-open-a1B2c3.html", false, 0600, true},
        {"/tmp/bramble-Xy12zq", true, 0700, true},
        {"/tmp/bramble-Xy12zq/bramble-open-Qw3rty.html", false, 0600, true},
        // Not such a page: kept.
        {"/runtime/bramble-open-a1B2c3.html.keep", false, 0600, false},
        {"/runtime/notes.html", false, 0600, false},
        {"/tmp/bramble-open-Zz9Zz9.html", false, 0600, false},   // pages were never written there
        {"/tmp/bramble-other1", true, 0700, false},
        {"/tmp/bramble-other1/bramble-open-Aa1Aa1.html", false, 0600, true},
        {"/tmp/bramble-other1/mine.txt", false, 0600, false},
        {"/tmp/bramble-empty", true, 0700, false},   // holds no token: not ours to judge
        {"/tmp/bramble-shared", true, 0755, false},
        {"/tmp/bramble-shared/bramble-open-Bb2Bb2.html", false, 0600, false},
    };
    for (const Entry& e : entries) {
        const wxString path = root + wxString::FromUTF8(e.path);
        if (e.folder) {
            mkdir(path.utf8_str(), 0700);
            chmod(path.utf8_str(), e.mode);
        } else
            write(path, e.mode);
    }

    DesktopOpener::RemoveLeftovers();
    for (const Entry& e : entries) {
        const wxString path = root + wxString::FromUTF8(e.path);
        EXPECT_EQ(e.folder ? wxFileName::DirExists(path) : wxFileName::FileExists(path), !e.removed) << e.path;
    }

    if (hadRuntime)
        wxSetEnv(wxT("XDG_RUNTIME_DIR"), oldRuntime);
    else
        wxUnsetEnv(wxT("XDG_RUNTIME_DIR"));
    if (hadTmp)
        wxSetEnv(wxT("TMPDIR"), oldTmp);
    else
        wxUnsetEnv(wxT("TMPDIR"));
}

TEST(BackgroundJob, WorkRunsOffTheMainThreadAndItsEndIsReportedOnIt)
{
    BackgroundJob job;
    const std::thread::id mainId = std::this_thread::get_id();
    std::thread::id workId;
    std::atomic<bool> release(false);
    int dones = 0;
    bool cancelled = false;
    ASSERT_TRUE(job.Start(
        [&](const std::atomic<bool>& cancel) {
            workId = std::this_thread::get_id();
            while (!release && !cancel)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        [&](bool c) {
            EXPECT_EQ(std::this_thread::get_id(), mainId);
            ++dones;
            cancelled = c;
        }));
    EXPECT_TRUE(job.Running());
    // One job at a time.
    EXPECT_FALSE(job.Start([](const std::atomic<bool>&) {}, [&](bool) { ++dones; }));
    job.Cancel();
    ASSERT_TRUE(PumpUntil([&] { return dones == 1; }));
    EXPECT_TRUE(cancelled);
    EXPECT_NE(workId, mainId);
    EXPECT_FALSE(job.Running());

    // A job object that goes stops its work and reports nothing afterwards.
    {
        BackgroundJob gone;
        gone.Start(
            [](const std::atomic<bool>& cancel) {
                while (!cancel)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            },
            [&](bool) { ++dones; });
    }
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    EXPECT_EQ(dones, 1);
}

#ifndef __APPLE__
TEST(GioShareMounter, IsThePlatformsMounter)
{
    const std::unique_ptr<ShareMounter> mounter = ShareMounter::CreateSystem();
    EXPECT_NE(dynamic_cast<GioShareMounter*>(mounter.get()), nullptr);
}

TEST(GioShareMounter, PasswordGoesOnStdinAndTheMountPointBecomesALink)
{
    const TempFolder scratch("mount");
    const wxString dir = scratch.WxPath();
    const wxString point = dir + wxT("/my share");
    ASSERT_EQ(mkdir(point.utf8_str(), 0700), 0);

    RecordingCommandRunner runner;
    runner.results = {RecordingCommandRunner::MakeResult(0),
                      RecordingCommandRunner::MakeResult(0, wxT("display name: x\n  local path: ") + dir + wxT("\n"))};
    GioShareMounter mounter(&runner, 45);
    ShareMountRequest req;
    req.host = wxT("192.0.2.10");
    req.share = wxT("my share");
    req.user = wxT("al@ice");
    req.password = wxT("p:w@d/1");
    req.mountPoint = point;
    const ShareMountResult res = mounter.Mount(req);
    EXPECT_TRUE(res.ok) << res.message;

    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[0].argv,
              (std::vector<wxString>{wxT("gio"), wxT("mount"), wxT("smb://WORKGROUP;al%40ice@192.0.2.10/my%20share")}));
    EXPECT_EQ(runner.calls[0].stdinText, wxT("p:w@d/1\n"));
    EXPECT_EQ(runner.calls[0].timeoutSeconds, 45);
    for (const wxString& a : runner.calls[0].argv)
        EXPECT_EQ(a.Find(wxT("p:w")), wxNOT_FOUND);
    char target[4096] = {0};
    ASSERT_GT(readlink(point.utf8_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(wxString::FromUTF8(target), dir);
}

TEST(GioShareMounter, GuestAndFailures)
{
    ShareMountRequest req;
    req.host = wxT("192.0.2.10");
    req.share = wxT("public");
    req.guest = true;
    req.mountPoint = wxT("/nonexistent/bramble/public");
    EXPECT_EQ(GioShareMounter::MountCommand(req),
              (std::vector<wxString>{wxT("gio"), wxT("mount"), wxT("-a"), wxT("smb://192.0.2.10/public")}));
    EXPECT_EQ(GioShareMounter::MountInput(req), wxString());

    RecordingCommandRunner runner;
    CommandResult hung;
    hung.started = true;
    hung.timedOut = true;
    runner.results = {RecordingCommandRunner::MakeResult(2, wxT("gio: smb://192.0.2.10/public/: Permission denied")),
                      RecordingCommandRunner::MakeResult(1, wxT("gio: smb://192.0.2.10/public/: not mounted")), hung};
    GioShareMounter mounter(&runner, 5);
    ShareMountResult r = mounter.Mount(req);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, wxT("gio: smb://192.0.2.10/public/: Permission denied"));
    EXPECT_EQ(r.cause, ShareMountCause::Refused);
    EXPECT_FALSE(r.mayBeMounted);   // the service said it does not hold it
    r = mounter.Mount(req);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.mayBeMounted);   // nobody could tell
    // After the failed mount the service was asked whether the share is mounted;
    // after the hung one there was no time left to ask.
    ASSERT_EQ(runner.calls.size(), 3u);
    EXPECT_EQ(runner.calls[1].argv[1], wxT("info"));
}

// Whether a share is mounted is the mount service's answer to "gio info", never
// the words of a failed "gio mount": the service speaks the desktop's language
// ("already mounted" in German, Russian, Japanese), and a share it already holds
// is a success, its link made anew in one step over the one an earlier mount
// left. The words shown for a failure are gio's error lines, without the
// question it asked for the password. The new link is made beside the old one,
// whatever folder the program runs in (here one on another file system).
TEST(GioShareMounter, MountedIsAskedOfTheServiceNotReadFromItsWords)
{
    const TempFolder scratch("mounted");
    const wxString dir = scratch.WxPath();
    const TempFolder elsewhere("cwd", "/dev/shm");
    ASSERT_FALSE(elsewhere.Path().empty());
    const std::string before = std::filesystem::current_path().string();
    std::filesystem::current_path(elsewhere.Path());
    struct Back
    {
        const std::string& to;
        ~Back() { std::filesystem::current_path(to); }
    } back{before};
    const wxString point = dir + wxT("/public");
    const wxString share = dir + wxT("/gvfs/smb-share:server=192.0.2.10,share=public");
    ASSERT_TRUE(wxFileName::Mkdir(share, 0700, wxPATH_MKDIR_FULL));
    const wxString asked = wxT("Authentication Required\nEnter password for share \u201cpublic\u201d on "
                               "\u201c192.0.2.10\u201d:\nPassword: ");
    const char* const already[] = {"Ort ist bereits eingeh\xC3\xA4ngt",
                                   "\xD0\x90\xD0\xB4\xD1\x80\xD0\xB5\xD1\x81 \xD1\x83\xD0\xB6\xD0\xB5 "
                                   "\xD0\xBF\xD0\xBE\xD0\xB4\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\xD1\x91\xD0\xBD",
                                   "\xE3\x81\x99\xE3\x81\xA7\xE3\x81\xAB\xE3\x83\x9E\xE3\x82\xA6\xE3\x83\xB3"
                                   "\xE3\x83\x88\xE3\x81\x95\xE3\x82\x8C\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE"
                                   "\xE3\x81\x99"};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        RecordingCommandRunner runner;
        // Round 0 mounts; the others find it mounted, in another language each.
        const CommandResult mount =
            round == 0
                ? RecordingCommandRunner::MakeResult(0)
                : RecordingCommandRunner::MakeResult(2, asked + wxT("gio: smb://WORKGROUP;alice@192.0.2.10/public/: ") +
                                                            wxString::FromUTF8(already[round - 1]) + wxT("\n"));
        runner.results = {mount, RecordingCommandRunner::MakeResult(0, wxT("display name: public\n  local path: ") +
                                                                           share + wxT("\n"))};
        GioShareMounter mounter(&runner, 45);
        ShareMountRequest req;
        req.host = wxT("192.0.2.10");
        req.share = wxT("public");
        req.user = wxT("alice");
        req.password = wxT("pw");
        req.mountPoint = point;
        if (round == 0) {
            ASSERT_EQ(mkdir(point.utf8_str(), 0700), 0);
        }
        const ShareMountResult r = mounter.Mount(req);
        EXPECT_TRUE(r.ok) << r.message;
        char target[4096] = {0};
        ASSERT_GT(readlink(point.utf8_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(wxString::FromUTF8(target), share);
    }
    // Nothing but the link is left beside the service's folder.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(dir.utf8_str())))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"gvfs", "public"}));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));

    // Not mounted: the service does not know the location; the error line is
    // the detail, the question before it is not.
    RecordingCommandRunner runner;
    runner.results = {RecordingCommandRunner::MakeResult(
                          2, asked + wxT("gio: smb://WORKGROUP;alice@192.0.2.10/nothere/: Failed to mount Windows "
                                         "share: No such file or directory\n")),
                      RecordingCommandRunner::MakeResult(1, wxT("gio: smb://x/: The specified location is not "
                                                                "mounted\n"))};
    GioShareMounter mounter(&runner, 45);
    ShareMountRequest req;
    req.host = wxT("192.0.2.10");
    req.share = wxT("nothere");
    req.user = wxT("alice");
    req.password = wxT("pw");
    req.mountPoint = dir + wxT("/nothere");
    const ShareMountResult r = mounter.Mount(req);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cause, ShareMountCause::NoShare);
    EXPECT_FALSE(r.mayBeMounted);
    EXPECT_EQ(r.message,
              wxT("gio: smb://WORKGROUP;alice@192.0.2.10/nothere/: Failed to mount Windows share: No such file or "
                  "directory"));

    // A refused password: the service asks again, gio finds no second answer on
    // its input and ends without a word of its own.
    RecordingCommandRunner again;
    again.results = {RecordingCommandRunner::MakeResult(2, asked + wxT("\n") + asked),
                     RecordingCommandRunner::MakeResult(1, wxT("gio: smb://x/: The specified location is not "
                                                               "mounted\n"))};
    GioShareMounter refusing(&again, 45);
    req.share = wxT("public");
    const ShareMountResult refused = refusing.Mount(req);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.cause, ShareMountCause::Refused);
    EXPECT_EQ(refused.message, wxString());
}
#endif

// The cause of a failed mount from the tool's error: its own English words, and
// the system's error texts in the desktop's language, which a mount service of
// that desktop puts in its messages.
TEST(ShareMountCauseOf, ReadsTheToolsWordsAndTheSystemsErrorsInTheDesktopsLanguage)
{
    const struct
    {
        const char* name;
        const char* locale;   // the desktop's; empty: C
        const char* line;
        ShareMountCause cause;
    } cases[] = {
        {"missing", "", "gio: smb://x/nope/: Failed to mount Windows share: No such file or directory",
         ShareMountCause::NoShare},
        {"refused", "", "gio: smb://x/public/: Failed to mount Windows share: Permission denied",
         ShareMountCause::Refused},
        {"unreachable", "", "gio: smb://x/public/: Failed to mount Windows share: Connection refused",
         ShareMountCause::Unreachable},
        {"no route", "", "gio: smb://x/public/: Failed to mount Windows share: No route to host",
         ShareMountCause::Unreachable},
        {"timed out", "", "gio: smb://x/public/: Failed to mount Windows share: Connection timed out",
         ShareMountCause::TimedOut},
        {"something else", "", "gio: smb://x/public/: Invalid argument", ShareMountCause::Other},
        {"missing, German", "de_DE.UTF-8",
         "gio: smb://x/nope/: Windows-Freigabe konnte nicht eingeh\xC3\xA4ngt werden: Datei oder Verzeichnis nicht "
         "gefunden",
         ShareMountCause::NoShare},
        {"refused, German", "de_DE.UTF-8", "gio: smb://x/public/: Fehler: Keine Berechtigung",
         ShareMountCause::Refused},
        {"missing, Russian", "ru_RU.UTF-8",
         "gio: smb://x/nope/: \xD0\x9D\xD0\xB5\xD1\x82 \xD1\x82\xD0\xB0\xD0\xBA\xD0\xBE\xD0\xB3\xD0\xBE "
         "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\xD0\xB0 \xD0\xB8\xD0\xBB\xD0\xB8 \xD0\xBA\xD0\xB0\xD1\x82\xD0\xB0"
         "\xD0\xBB\xD0\xBE\xD0\xB3\xD0\xB0",
         ShareMountCause::NoShare},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* oldAll = std::getenv("LC_ALL");
        const std::string kept = oldAll ? oldAll : "";
        const char* oldLanguage = std::getenv("LANGUAGE");
        const std::string keptLanguage = oldLanguage ? oldLanguage : "";
        if (*c.locale) {
            const locale_t there = newlocale(LC_MESSAGES_MASK, c.locale, (locale_t)0);
            if (!there)
                continue;   // the machine lacks that locale
            freelocale(there);
            setenv("LC_ALL", c.locale, 1);
            setenv("LANGUAGE", std::string(c.locale).substr(0, 2).c_str(), 1);
        }
        EXPECT_EQ(ShareMountCauseOf(wxString::FromUTF8(c.line)), c.cause);
        if (oldAll)
            setenv("LC_ALL", kept.c_str(), 1);
        else
            unsetenv("LC_ALL");
        if (oldLanguage)
            setenv("LANGUAGE", keptLanguage.c_str(), 1);
        else
            unsetenv("LANGUAGE");
    }
}

TEST(SmbURLEscape, KeepsOnlyUnreservedCharacters)
{
    EXPECT_EQ(SmbURLEscape(wxT("Ab-9._~")), wxT("Ab-9._~"));
    EXPECT_EQ(SmbURLEscape(wxT("a b/c@d:e;f%")), wxT("a%20b%2Fc%40d%3Ae%3Bf%25"));
    EXPECT_EQ(SmbURLEscape(wxString::FromUTF8("\xC3\xA9")), wxT("%C3%A9"));
}
