// A real share mount: smbd serves a temporary share from the device namespace,
// a private D-Bus session runs gvfsd (with its FUSE folder) in the program's
// namespace, and the gio share mounter mounts the share at a mount point
// through the real command runner. Skips, saying why, where the desktop's
// mount service cannot run.
#include "SambaShare.h"

#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "platform/ShareMounter.h"
#include "tests/doubles/RecordingOpener.h"
#include "web/KTBShareTools.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace bramble::nettest;

namespace
{

// Text of the program alone: nothing the mount service said (its lines start
// "gio:"), nothing in another language than the program's English.
bool InProgramWords(const std::string& text)
{
    if (text.find("gio:") != std::string::npos || text.find("smb://") != std::string::npos)
        return false;
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// The test LAN with the share served in it; skips where the machine cannot.
struct ShareMountNet : ::testing::Test
{
    void SetUp() override
    {
        BRAMBLE_SKIP_UNLESS_ROOT();
        const std::string unavailable = SambaShare::Unavailable();
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
        lanOwned.reset(new Lan);
        ASSERT_TRUE(lanOwned->Ok()) << lanOwned->Error();
        share.reset(new SambaShare(*lanOwned));
        ASSERT_EQ(share->Error(), "");
    }

    std::unique_ptr<Lan> lanOwned;
    std::unique_ptr<SambaShare> share;   // goes before the LAN
};

// Mounted under the desktop's own locale, whatever language gio speaks there:
// the mounter reads gio's words, so they must come untranslated. A second
// mount of the same share finds it mounted already and links it all the same.
TEST_F(ShareMountNet, GioMountsTheShareAtItsMountPoint)
{
    Lan& lan = *lanOwned;
    SambaShare& smb = *share;
    const std::string dir = smb.Dir();
    ShareMountRequest req;
    req.host = wxString::FromUTF8(kSmbServer);
    req.share = wxT("public");
    req.user = wxString::FromUTF8(kSmbUser);
    req.password = wxString::FromUTF8(kSmbPassword);
    const char* const locales[] = {"C.UTF-8", "de_DE.UTF-8", "ru_RU.UTF-8", "ja_JP.UTF-8"};
    {
        // gvfsd and the smb backend it starts reach the server from the
        // program's namespace; mounts stay in this process's mount namespace.
        ProgramNamespace inside(lan);
        ASSERT_TRUE(inside.Ok());
        bool skip = false;
        const std::string problem = smb.StartMountService(&skip);
        if (skip)
            GTEST_SKIP() << problem;
        ASSERT_EQ(problem, "");
        ASSERT_EQ(::mkdir((dir + "/home/" + kSmbServer).c_str(), 0700), 0);

        for (const char* locale : locales) {
            SCOPED_TRACE(locale);
            std::map<std::string, std::string> env = smb.Env();
            env["LANG"] = env["LC_ALL"] = env["LC_MESSAGES"] = locale;
            env["LANGUAGE"] = std::string(locale).substr(0, 2);
            for (int round = 0; round < 2; ++round) {   // mounted, then already mounted
                SCOPED_TRACE(round);
                const std::string point = dir + "/home/" + kSmbServer + "/" + locale + std::to_string(round);
                ASSERT_EQ(::mkdir(point.c_str(), 0700), 0);
                req.mountPoint = wxString::FromUTF8(point.c_str());
                ShareMountResult result;
                {
                    ScopedEnv forGio(env);
                    GioShareMounter mounter(nullptr, 60);
                    result = mounter.Mount(req);
                }
                EXPECT_TRUE(result.ok) << result.message.utf8_str() << "\n" << smb.Logs();
                if (!result.ok)
                    continue;
                // The FUSE folder of a share mounted again can take a moment to show it.
                EXPECT_TRUE(WaitFor([&] { return ReadFile(point + "/hello.txt") == kSmbContent; }))
                    << ReadFile(point + "/hello.txt");
                if (round == 0 && locale == locales[0]) {
                    // Written through the mount point, seen on the server's disk.
                    std::ofstream(point + "/back.txt") << "back\n";
                    EXPECT_TRUE(WaitFor([&] { return ReadFile(dir + "/share/back.txt") == "back\n"; }));
                }
            }
            ScopedEnv forGio(smb.Env());
            std::string out;
            EXPECT_EQ(RunCommand({"gio", "mount", "-u", std::string(GioShareMounter::MountURL(req).utf8_str())}, &out,
                                 20, smb.Env()),
                      0)
                << out;
        }
    }

    // Stop gvfsd (it takes its FUSE folder along), then the rest.
    smb.Stop();
    EXPECT_FALSE(IsMountPoint(dir + "/xdg/gvfs"));
}

// Shared Folder on a desktop in another language: the mount service says what
// it says in that language ("already mounted" included), whatever language gio
// itself is run in. Pressed twice, then the job's folder opened: the share
// mounted already is a success each time, its link and the folder of links stay,
// a job folder gone from the device opens the share's top with a word. A share
// the device lacks, and the shares' password changed on the device, are each
// said once, naming their shares, with the step to take, in the program's words
// alone: the service's words in its language go to the log.
TEST_F(ShareMountNet, SharedFolderAgainWithTheServiceInAnotherLanguage)
{
    Lan& lan = *lanOwned;
    SambaShare& smb = *share;
    const std::string dir = smb.Dir();
    const wxString home = wxString::FromUTF8((dir + "/home").c_str());
    const std::string links = dir + "/home/" + kSmbServer;
    {
        ProgramNamespace inside(lan);
        ASSERT_TRUE(inside.Ok());
        for (const char* locale : {"de_DE.UTF-8", "ru_RU.UTF-8", "ja_JP.UTF-8"}) {
            SCOPED_TRACE(locale);
            bool skip = false;
            const std::string problem = smb.RestartMountService(&skip, locale);
            if (skip)
                GTEST_SKIP() << problem;
            ASSERT_EQ(problem, "");
            ScopedEnv desktop(smb.LocaleEnv(locale));

            KTBSettings settings(home);
            settings.Open();
            NAS nas;
            const unsigned char mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
            nas.SetMAC(mac);
            nas.SetIP(wxString::FromUTF8(kSmbServer));
            nas.SetAccessIP(wxString::FromUTF8(kSmbServer));
            nas.SetShareList(wxSplit(wxT("public,rw;nothere,r"), wxT(';')));
            wxString password = wxString::FromUTF8(kSmbPassword);
            std::vector<wxString> warnings;
            RecordingOpener opener;
            std::unique_ptr<ShareMounter> mounter = ShareMounter::CreateSystem();
            KTBToolContext ctx;
            ctx.selectedNAS = [&] { return &nas; };
            ctx.loginPopup = [&](KTBLoginPrompt& p) {
                p.user = wxString::FromUTF8(kSmbUser);
                p.password = password;
                p.guest = false;
                return 0;
            };
            ctx.showWarning = [&](const wxString& w) { warnings.push_back(w); };
            ctx.settings = &settings;
            ctx.opener = &opener;
            ctx.mounter = mounter.get();
            ctx.homeDir = home;

            for (int press = 0; press < 2; ++press) {
                SCOPED_TRACE(press);
                warnings.clear();
                int result = -99;
                KTBSharedFolder(ctx, [&](int r) { result = r; });
                // "nothere" is missing on the device; "public" mounts, the second time too.
                EXPECT_EQ(result, KTB_SHARE_FAILED);
                ASSERT_EQ(warnings.size(), 1u) << smb.Logs();
                const std::string said(warnings[0].utf8_str());
                EXPECT_NE(said.find("The shared folder \"nothere\" could not be mounted: the device has no share of "
                                    "that name. Create the share again on the device"),
                          std::string::npos)
                    << said;
                EXPECT_TRUE(InProgramWords(said)) << said;
                EXPECT_EQ(said.find("public"), std::string::npos) << said;
                EXPECT_EQ(said.find("Password"), std::string::npos) << said;
                EXPECT_EQ(ReadFile(links + "/public/hello.txt"), kSmbContent) << said << smb.Logs();
            }

            nas.SetShareList(wxSplit(wxT("public,rw"), wxT(';')));
            opener.opened.clear();
            warnings.clear();
            int result = -99;
            ASSERT_EQ(::mkdir((dir + "/share/Band").c_str(), 0777), 0);
            KTBOpenShareFolder(ctx, wxT("public"), wxT("Band"), [&](int r) { result = r; });
            EXPECT_EQ(result, KTB_SHARE_DONE);
            EXPECT_TRUE(warnings.empty()) << (warnings.empty() ? "" : warnings[0].utf8_str().data());
            EXPECT_EQ(opener.opened, std::vector<wxString>{wxT("file://") + home + wxT("/") +
                                                           wxString::FromUTF8(kSmbServer) + wxT("/public/Band")});
            ASSERT_EQ(::rmdir((dir + "/share/Band").c_str()), 0);
            // Removed on the device: seen so through the mount once its cache lets go.
            ASSERT_TRUE(WaitFor([&] { return !wxDirExists(wxString::FromUTF8((links + "/public/Band").c_str())); }));
            opener.opened.clear();
            KTBOpenShareFolder(ctx, wxT("public"), wxT("Band"), [&](int r) { result = r; });
            EXPECT_EQ(result, KTB_SHARE_DONE);
            EXPECT_EQ(opener.opened, std::vector<wxString>{wxT("file://") + home + wxT("/") +
                                                           wxString::FromUTF8(kSmbServer) + wxT("/public")});
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].Find(wxT("\"Band\" is no longer on the device")), wxNOT_FOUND) << warnings[0];
            EXPECT_EQ(ReadFile(links + "/public/hello.txt"), kSmbContent);

            // Not mounted, and the password refused.
            {
                ScopedEnv forGio(smb.Env());
                std::string out;
                EXPECT_EQ(RunCommand({"gio", "mount", "-u",
                                      std::string("smb://WORKGROUP;") + kSmbUser + "@" + kSmbServer + "/public"},
                                     &out, 20, smb.Env()),
                          0)
                    << out;
            }
            password = wxT("not the password");
            nas.SetShareList(wxSplit(wxT("public,rw;video,rw"), wxT(';')));
            warnings.clear();
            KTBSharedFolder(ctx, [&](int r) { result = r; });
            EXPECT_EQ(result, KTB_SHARE_FAILED);
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(std::string(warnings[0].utf8_str()),
                      "The shared folders \"public\", \"video\" could not be mounted: the device refused the user "
                      "name or password. Give the user name and password of the shares as they are set on the device, "
                      "then try again.")
                << smb.Logs();
            // gio's questions, which the service words in its language, are no part of it.
            EXPECT_EQ(warnings[0].Find(wxT("Password:")), wxNOT_FOUND) << warnings[0];
            // Nothing mounted is left behind: no link, no folder of links.
            struct stat st;
            EXPECT_NE(::lstat(links.c_str(), &st), 0);
        }
    }
    smb.Stop();
    EXPECT_FALSE(IsMountPoint(dir + "/xdg/gvfs"));
}

}   // namespace
