#include "web/KTBToolPages.h"
#include "web/KTBWebLogin.h"

#include <gtest/gtest.h>

TEST(WebPathForm, RuleByFamilyAndRevision)
{
    struct Case
    {
        const char* fw;
        const char* rev;
        bool isNew;
    } cases[] = {
        {"LMV-1.2", "38260", false}, {"LMV-1.2", "38261", true}, {"xLMWy", "38357", false},
        {"xLMWy", "38358", true},    {"2.1.0", "37456", false},  {"2.1.0", "37457", true},
        {"LMW LMV", "38300", true},   // both codes: the LMV threshold
        {"LMW", "", false},          {"LMV", "abc", false},      {"", "", false},
        {"lmv", "38000", true},      // lower case is no family code: the 37457 threshold
        {"LMV", "  38261x", true},   // leading blanks skipped, digits up to the first other character
        {"", "-40000", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KTBUseNewWebPath(c.fw, c.rev), c.isNew) << c.fw << " " << c.rev;

    EXPECT_EQ(KTBWebLoginPath(wxT("LMV"), wxT("38261")), wxT("/r38261,/adv,/cgi-bin/weblogin.cgi"));
    EXPECT_EQ(KTBWebLoginPath(wxT("LMV"), wxT("38260")), wxT("/quorv/cgi-bin/weblogin.cgi"));
    // The revision goes in as stored, not as the parsed number.
    EXPECT_EQ(KTBWebLoginPath(wxT("X"), wxT(" 40000b")), wxT("/r 40000b,/adv,/cgi-bin/weblogin.cgi"));
}

TEST(ToolPages, EachToolInBothForms)
{
    struct Case
    {
        KTBWebTool tool;
        const char* newPath;
        const char* oldPath;
    } cases[] = {
        {KTB_TOOL_EMULE,
         "/r40000,/adv,/admin/index.html?pkg=eMule/apps_aMule_server.html&title=Applications:eMule:Server",
         "/quorv/admin/index.html?pkg=eMule/apps_aMule_server.html&title=Applications:eMule:Server"},
        {KTB_TOOL_PYLOAD, "/r40000,/adv,/admin/index.html?pkg=pyLoad/pyLoad.html&title=Applications:pyLoad",
         "/quorv/admin/index.html?pkg=pyLoad/pyLoad.html&title=Applications:pyLoad"},
        {KTB_TOOL_P2P_DOWNLOAD, "/r40000,/adv,/admin/index.html?dest=dservice",
         "/quorv/admin/index.html?dest=dservice"},
        {KTB_TOOL_SMART,
         "/r40000,/adv,/admin/index.html?pkg=SMART/storage_smart.html&title=Applications:Storage:S.M.A.R.T",
         "/quorv/admin/index.html?pkg=SMART/storage_smart.html&title=Applications:Storage:S.M.A.R.T"},
        {KTB_TOOL_DROPBOX, "/r40000,/adv,/admin/index.html?dest=dropbox", "/quorv/admin/index.html?dest=dropbox"},
        {KTB_TOOL_ADMINISTRATION, "/r40000,/adv,/admin/index.html", "/quorv/admin/index.html"},
        {KTB_TOOL_WORDPRESS, "/pkg/WordPress/", "/pkg/WordPress/"},
        {KTB_TOOL_GALLERY, "/pkg/gallery/", "/pkg/gallery/"},
        {KTB_TOOL_MEDIA_PLAYER, "/r40000,/mediaroom,/", "/mediaroom,/"},
    };
    for (const Case& c : cases) {
        // LMV 40000 is new form; 38000 is old; Media Player under LMV never gets the desktop.
        const KTBToolPage n = KTBGetToolPage(c.tool, wxT("LMV"), wxT("40000"), false);
        const KTBToolPage o = KTBGetToolPage(c.tool, wxT("LMV"), wxT("38000"), false);
        EXPECT_EQ(n.page, wxString(c.newPath)) << c.tool;
        EXPECT_EQ(o.page, wxString(c.oldPath)) << c.tool;
        EXPECT_TRUE(n.nonAdminPage.empty());
        EXPECT_TRUE(o.nonAdminPage.empty());
    }
}

TEST(ToolPages, MediaPlayerDesktopCase)
{
    struct Case
    {
        const char* fw;
        const char* rev;
        bool legacy;
        const char* page;
        const char* nonAdmin;
    } cases[] = {
        {"2.1", "37457", false, "/r37457,/desktop,/index.html", "/r37457,/mediaroom,/"},
        {"2.1", "37456", false, "/mediaroom,/", ""},
        {"2.1", "37457", true, "/r37457,/mediaroom,/", ""},
        {"LMW", "39000", false, "/r39000,/mediaroom,/", ""},
        {"LMV", "38000", false, "/mediaroom,/", ""},
        // Only the number of a revision text with other characters reaches the path.
        {"2.1", "37457/../x?a#b", false, "/r37457,/desktop,/index.html", "/r37457,/mediaroom,/"},
    };
    for (const Case& c : cases) {
        const KTBToolPage p = KTBGetToolPage(KTB_TOOL_MEDIA_PLAYER, c.fw, c.rev, c.legacy);
        EXPECT_EQ(p.page, wxString(c.page)) << c.fw << c.rev << c.legacy;
        EXPECT_EQ(p.nonAdminPage, wxString(c.nonAdmin)) << c.fw << c.rev << c.legacy;
    }
}

TEST(HandOff, URLForPortAndToken)
{
    struct Case
    {
        const char* port;
        const char* token;
        const char* location;
        const char* url;
    } cases[] = {
        {"80", "", "/pkg/gallery/", "http://192.0.2.10/"},
        {"8080", "", "/pkg/gallery/", "http://192.0.2.10:8080/"},
        {"80", "ab12", "/pkg/gallery/",
         "http://192.0.2.10/cmd,/vd7nq2hwa/register_main/setCookie?cookie=authtok%3Dab12%3Bpath%3D%2F"
         "&location=%2Fpkg%2Fgallery%2F"},
        {"8080", "a+b=", "/r1,/adv,/admin/index.html?dest=dropbox",
         "http://192.0.2.10:8080/cmd,/vd7nq2hwa/register_main/setCookie?cookie=authtok%3Da%2Bb%3D%3Bpath%3D%2F"
         "&location=%2Fr1%2C%2Fadv%2C%2Fadmin%2Findex.html%3Fdest%3Ddropbox"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KTBHandOffURL(wxT("http://192.0.2.10"), c.port, c.token, c.location), wxString(c.url))
            << c.port << c.token;
}

TEST(WebLoginForm, UserAndPasswordAreFormEncoded)
{
    EXPECT_EQ(KTBWebLoginBody(wxT("admin"), wxT("s3cret")),
              wxT("lease_time=20160&reauth_time=20160&username=admin&password=s3cret"));
    // "&", "=", "+", "%" and a space can neither end the field nor add one.
    EXPECT_EQ(KTBWebLoginBody(wxT("a&b"), wxT("p=1&x=+% y")),
              wxT("lease_time=20160&reauth_time=20160&username=a%26b&password=p%3D1%26x%3D%2B%25+y"));
    EXPECT_EQ(KTBWebLoginBody(wxT("u"), wxString::FromUTF8("\xC3\xA9")),
              wxT("lease_time=20160&reauth_time=20160&username=u&password=%C3%A9"));
}

TEST(WebLoginForm, TokenIsRedactedInLogText)
{
    const wxString url = KTBHandOffURL(wxT("http://192.0.2.10"), wxT("80"), wxT("t/k=n"), wxT("/"));
    const wxString shown = KTBRedactToken(url, wxT("t/k=n"));
    EXPECT_EQ(shown.Find(wxT("t%2Fk%3Dn")), wxNOT_FOUND);
    EXPECT_NE(shown.Find(wxT("<token>")), wxNOT_FOUND);
    EXPECT_EQ(KTBRedactToken(wxT("authtok=(abc)"), wxT("abc")), wxT("authtok=(<token>)"));
}
