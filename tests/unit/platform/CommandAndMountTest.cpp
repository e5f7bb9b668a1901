#include "platform/CommandRunner.h"
#include "platform/MainThread.h"
#include "platform/Opener.h"
#include "platform/ShareMounter.h"
#include "tests/doubles/RecordingCommandRunner.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <cstdlib>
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

#ifndef __APPLE__
TEST(GioShareMounter, PasswordGoesOnStdinAndTheMountPointBecomesALink)
{
    char tmpl[] = "/tmp/bramble-mount-XXXXXX";
    const wxString dir = wxString::FromUTF8(mkdtemp(tmpl));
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
    EXPECT_EQ(runner.calls[0].argv, (std::vector<wxString>{wxT("gio"), wxT("mount"),
                                     wxT("smb://WORKGROUP;al%40ice@192.0.2.10/my%20share")}));
    EXPECT_EQ(runner.calls[0].stdinText, wxT("p:w@d/1\n"));
    EXPECT_EQ(runner.calls[0].timeoutSeconds, 45);
    for (const wxString& a : runner.calls[0].argv)
        EXPECT_EQ(a.Find(wxT("p:w")), wxNOT_FOUND);
    char target[4096] = {0};
    ASSERT_GT(readlink(point.utf8_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(wxString::FromUTF8(target), dir);

    unlink(point.utf8_str());
    rmdir(dir.utf8_str());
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
    runner.results = {RecordingCommandRunner::MakeResult(2, wxT("gio: smb://192.0.2.10/public/: Permission denied")), hung};
    GioShareMounter mounter(&runner, 5);
    ShareMountResult r = mounter.Mount(req);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, wxT("gio: smb://192.0.2.10/public/: Permission denied"));
    r = mounter.Mount(req);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(runner.calls.size(), 2u);   // no "gio info" after a failed mount
}
#endif

TEST(SmbURLEscape, KeepsOnlyUnreservedCharacters)
{
    EXPECT_EQ(SmbURLEscape(wxT("Ab-9._~")), wxT("Ab-9._~"));
    EXPECT_EQ(SmbURLEscape(wxT("a b/c@d:e;f%")), wxT("a%20b%2Fc%40d%3Ae%3Bf%25"));
    EXPECT_EQ(SmbURLEscape(wxString::FromUTF8("\xC3\xA9")), wxT("%C3%A9"));
}
