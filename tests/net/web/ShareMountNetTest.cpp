// A real share mount: smbd serves a temporary share from the device namespace,
// a private D-Bus session runs gvfsd (with its FUSE folder) in the program's
// namespace, and the gio share mounter mounts the share at a mount point
// through the real command runner. Skips, saying why, where the desktop's
// mount service cannot run.
#include "SambaShare.h"

#include "platform/ShareMounter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace bramble::nettest;

namespace
{

// Mounted under the desktop's own locale, whatever language gio speaks there:
// the mounter reads gio's words, so they must come untranslated. A second
// mount of the same share finds it mounted already and links it all the same.
TEST(ShareMountNet, GioMountsTheShareAtItsMountPoint)
{
    BRAMBLE_SKIP_UNLESS_ROOT();
    const std::string unavailable = SambaShare::Unavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;

    Lan lan;
    ASSERT_TRUE(lan.Ok()) << lan.Error();
    SambaShare smb(lan);
    ASSERT_EQ(smb.Error(), "");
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

}   // namespace
