/*
 * Checks that resource names from the program turn into paths beside its executable. One test uses
 * the real folder, the other a made-up one, set by an override that stays until it is cleared.
 */
#include "platform/ResourcePaths.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <unistd.h>

TEST(ResourcePaths, ExecutableDirIsTheRealFolderOfThisProgram)
{
    const wxString dir = ResourcePaths::ExecutableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(wxFileName::DirExists(dir));
    EXPECT_FALSE(dir.EndsWith("/"));
    // The folder holds this very program, whatever the working directory is.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // From the root, a folder worked out from the working directory would come out different.
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(ResourcePaths::ExecutableDir(), dir);
    EXPECT_TRUE(wxFileName::FileExists(dir + "/unit_platform"));
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(ResourcePaths, ResolvesBundleRelativePathsBesideTheExecutable)
{
    ResourcePaths::SetExecutableDirForTesting("/opt/b/MacOS");
    // The bundle prefix and a "./" after it are dropped, other relative names are appended to the
    // folder, and an absolute path stays unchanged.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"NAS_Bramble_Utility.app/Contents/MacOS/resource/popup_i_warning.png",
         "/opt/b/MacOS/resource/popup_i_warning.png"},
        {"NAS_Bramble_Utility.app/Contents/MacOS/./resource/toolbar/connect.png",
         "/opt/b/MacOS/resource/toolbar/connect.png"},
        {"resource/hdd_jbod.png", "/opt/b/MacOS/resource/hdd_jbod.png"},
        {"LANG", "/opt/b/MacOS/LANG"},
        {"/abs/x.png", "/abs/x.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResourcePaths::Resolve(c.in), wxString(c.out)) << c.in;
    // Ends the override, so code run afterwards gets the real folder again.
    ResourcePaths::SetExecutableDirForTesting(wxString());
    EXPECT_NE(ResourcePaths::ExecutableDir(), "/opt/b/MacOS");
}
