#include "core/KTBSettings.h"
#include "platform/PrivateFile.h"
#include "platform/SecretStore.h"

#include "tests/support/SecretServiceSession.h"
#include "tests/doubles/BlockingSecretStore.h"
#include "tests/doubles/FakeSecretStore.h"
#include "tests/support/SettingsFileText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <wx/base64.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_scratch.Path().empty());
        m_home = m_scratch.Path();
        m_dir = m_home + "/.KTB";
        m_file = m_dir + "/KTB.conf";
    }
    std::unique_ptr<KTBSettings> OpenSettings(std::shared_ptr<SecretStore> store = nullptr)
    {
        std::unique_ptr<KTBSettings> s(new KTBSettings(wxString::FromUTF8(m_home.c_str()), store));
        s->Open();
        return s;
    }

    TempFolder m_scratch{"settings"};
    std::string m_home, m_dir, m_file;
};

const char* const MAC = "0a:1b:2c:3d:4e:5f";
}

TEST_F(SettingsTest, FirstStartCreatesPrivateFolderAndFileOnlyOnFirstWrite)
{
    umask(022);
    auto s = OpenSettings();
    EXPECT_EQ(s->GetConfigDir(), wxString::FromUTF8((m_dir).c_str()));
    EXPECT_EQ(ModeOf(m_dir), 0700u);
    EXPECT_FALSE(s->HasSelected());
    s->Flush();
    EXPECT_FALSE(wxFileName::FileExists(s->GetConfigFile()));

    s->SetSelected(MAC, "KRL900");
    // Flushed at once, readable by the user only.
    EXPECT_NE(ReadFile(m_file).find("MAC1=0a:1b:2c:3d:4e:5f"), std::string::npos);
    EXPECT_NE(ReadFile(m_file).find("ModelID=KRL900"), std::string::npos);
    EXPECT_EQ(ModeOf(m_file), 0600u);
}

TEST_F(SettingsTest, ExistingFolderAndFilesAreTightened)
{
    mkdir(m_dir.c_str(), 0755);
    chmod(m_dir.c_str(), 0755);
    WriteFile(m_file, "[Dorvik]\nUsername=bob\n", 0644);
    WriteFile(m_dir + "/DorvikTask.conf", "[Info]\nTask_Num=0\n", 0666);
    auto s = OpenSettings();
    EXPECT_EQ(ModeOf(m_dir), 0700u);
    EXPECT_EQ(ModeOf(m_file), 0600u);
    EXPECT_EQ(ModeOf(m_dir + "/DorvikTask.conf"), 0600u);
    EXPECT_TRUE(s->HasDorvikLogin());
}

// Only what the program made has its mode changed: in the settings folder,
// its own files; a link in the folder's place leads to a folder the user
// made, which keeps its mode, as does every file of the user's in it. A link
// to a folder of somebody else is not used at all.
TEST_F(SettingsTest, ALinkedFolderAndTheUsersOwnFilesKeepTheirModes)
{
    const std::string text = std::string("[Selected]\nMAC1=") + MAC + "\nModelID=KRL900\n";
    const std::string elsewhere = m_home + "/elsewhere";
    struct Case
    {
        const char* what;
        bool link;
        bool foreign;
    };
    for (const Case& c : {Case{"the folder itself", false, false}, Case{"a link to a folder of yours", true, false},
                          Case{"a link to a folder of somebody else", true, true}}) {
        SCOPED_TRACE(c.what);
        const std::string folder = c.link ? elsewhere : m_dir;
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        chmod(folder.c_str(), c.link ? 0755 : 0700);
        if (c.link) {
            ASSERT_EQ(symlink(elsewhere.c_str(), m_dir.c_str()), 0);
        }
        WriteFile(folder + "/notes.txt", "mine\n", 0644);
        WriteFile(folder + "/KTB.conf", text, 0644);
        if (c.foreign) {
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        }
        {
            auto s = OpenSettings();
            EXPECT_EQ(s->HasSelected(), !c.foreign);
            s->SetSelected(MAC, "KRL901");
        }
        EXPECT_EQ(ModeOf(folder), c.link ? 0755u : 0700u);
        EXPECT_EQ(ModeOf(folder + "/notes.txt"), 0644u);
        if (c.foreign) {
            EXPECT_EQ(ModeOf(folder + "/KTB.conf"), 0644u);
            EXPECT_EQ(ReadFile(folder + "/KTB.conf"), text);
        } else {
            EXPECT_EQ(ModeOf(folder + "/KTB.conf"), 0600u);
            EXPECT_NE(ReadFile(folder + "/KTB.conf").find("ModelID=KRL901"), std::string::npos);
        }
        const std::string cmd = "rm -rf '" + m_dir + "' '" + elsewhere + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
}

// In a folder of the user's that ~/.KTB links to, files whose names merely
// begin like the program's keep their modes; a settings file that is a hard
// link to a file elsewhere is neither given another mode nor written: a save
// puts a new file in its place.
TEST_F(SettingsTest, OnlyTheProgramsOwnFilesAreTouched)
{
    const std::string elsewhere = m_home + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), m_dir.c_str()), 0);
    const char* const users[] = {
        "KTB.conf.example", "KTB.conf~", "KTB.conf-readme.txt", "DorvikTask.conf.bak", "DorvikTask.conf.journal.old",
        "instance.lock.txt"};
    for (const char* name : users)
        WriteFile(elsewhere + "/" + name, "mine\n", 0644);
    const std::string text = std::string("[Selected]\nMAC1=") + MAC + "\nModelID=KRL900\n";
    const std::string other = m_home + "/other.conf";
    WriteFile(other, text, 0644);
    ASSERT_EQ(link(other.c_str(), (elsewhere + "/KTB.conf").c_str()), 0);
    {
        auto s = OpenSettings();
        EXPECT_TRUE(s->HasSelected());
        s->SetSelected(MAC, "KRL901");
    }
    for (const char* name : users) {
        EXPECT_EQ(ModeOf(elsewhere + "/" + name), 0644u) << name;
        EXPECT_EQ(ReadFile(elsewhere + "/" + name), "mine\n") << name;
    }
    EXPECT_EQ(ModeOf(other), 0644u);
    EXPECT_EQ(ReadFile(other), text);
    struct stat st;
    ASSERT_EQ(stat((elsewhere + "/KTB.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(ReadFile(elsewhere + "/KTB.conf").find("ModelID=KRL901"), std::string::npos);
}

namespace
{
int g_asserts = 0;
void CountAssert(const wxString&, int, const wxString&, const wxString& cond, const wxString& msg)
{
    ++g_asserts;
    ADD_FAILURE() << "assertion in the toolkit: " << cond << " " << msg;
}

std::string Utf16LE(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out;
}
}

// A damaged settings file gives what can be read, without an assertion of the
// toolkit (a duplicated group, an entry without a name); what is left out is
// logged, the file as it was is kept aside (0600, byte for byte), the user is
// told when settings are lost, and the next write leaves a clean file.
TEST_F(SettingsTest, DamagedFilesGiveWhatCanBeReadAndAreKeptAside)
{
    const std::string selected = std::string("[Selected]\nMAC1=") + MAC + "\nModelID=KRL900\n";
    const std::string whole = selected + "[Dorvik]\nUsername=bob\n";
    struct Case
    {
        const char* what;
        std::string text;   // "" with fifo
        bool fifo;
        const char* model;   // what is read
        const char* user;
        bool damaged, lost;
    };
    const Case cases[] = {
        {"duplicated group",
         std::string("[Selected]\nMAC1=") + MAC + "\n[Dorvik]\nUsername=bob\n[Selected]\nModelID=KRL900\n", false,
         "KRL900", "bob", true, false},
        {"duplicated group, other spelling",
         std::string("[Selected]\nMAC1=") + MAC + "\n[Dorvik]\nUsername=bob\n[ /selected/ ]\nModelID=KRL900\n", false,
         "KRL900", "bob", true, false},
        {"binary junk",
         selected + std::string("\x01\xFF\xFE\0", 4) + "junk\n=x\n!=1\n[..]\nkey=v\n[a//b]\nk=1\n[A/B]\nj=2\n" +
             "[Dorvik]\nUsername=bob\n",
         false, "KRL900", "bob", true, true},
        {"a value given twice",
         std::string("[Selected]\nMAC1=") + MAC + "\nModelID=KRL900\nmac1=00:00:00:00:00:01\n[Dorvik]\nUsername=bob\n",
         false, "KRL900", "bob", true, true},
        {"a line of 200 KB",
         std::string("[Selected]\nMAC1=") + MAC + "\nModelID=" + std::string(200 * 1024, 'x') +
             "\n[Dorvik]\nUsername=bob\n",
         false, "", "bob", true, true},
        // Past 1,000 groups or 10,000 lines the rest is not read: a file
        // far larger than any the program writes still opens at once.
        {"more groups than are read",
         [&] {
             std::string t = selected;
             for (int n = 0; n < 1500; ++n)
                 t += "[g" + std::to_string(n) + "]\nk=1\n";
             return t + "[Dorvik]\nUsername=bob\n";
         }(),
         false, "KRL900", "", true, true},
        {"more lines than are read",
         [&] {
             std::string t = selected;
             for (int n = 0; n < 600; ++n) {
                 t += "[g" + std::to_string(n) + "]\n";
                 for (int k = 0; k < 20; ++k)
                     t += "k" + std::to_string(k) + "=1\n";
             }
             return t + "[Dorvik]\nUsername=bob\n";
         }(),
         false, "KRL900", "", true, true},
        {"lone CR line ends",
         [&] {
             std::string t = whole;
             for (char& c : t)
                 if (c == '\n')
                     c = '\r';
             return t;
         }(),
         false, "KRL900", "bob", false, false},
        {"UTF-16", Utf16LE(whole), false, "KRL900", "bob", false, false},
        {"a FIFO", "", true, "", "", false, false},
        // No bytes at all: no settings (an earlier version left such a file
        // when it cleared the last group), nothing lost, nothing kept aside.
        {"an empty file", "", false, "", "", false, false},
        // Bytes that read as nothing, as a power cut leaves of a file whose
        // data never reached the disk: damage.
        {"NUL bytes", std::string(4096, '\0'), false, "", "", true, true},
    };
    mkdir(m_dir.c_str(), 0700);
    const std::string copy = m_file + ".damaged";
    wxAssertHandler_t old = wxSetAssertHandler(CountAssert);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(m_file.c_str());
        ::unlink(copy.c_str());
        g_asserts = 0;
        if (c.fifo)
            ASSERT_EQ(mkfifo(m_file.c_str(), 0600), 0);
        else
            WriteFile(m_file, c.text, 0600);
        {
            auto s = OpenSettings();
            EXPECT_EQ(g_asserts, 0);
            // A FIFO, no bytes or only NUL bytes hold no device.
            EXPECT_EQ(s->GetSelectedMAC(), c.text.find_first_not_of('\0') == std::string::npos ? "" : MAC);
            EXPECT_EQ(s->GetSelectedModelID(), c.model);
            bool inStore = false;
            EXPECT_EQ(s->ReadLoginFromFile(KTB_LOGIN_DORVIK, MAC, &inStore).username, c.user);
            EXPECT_EQ(s->SettingsLost(), c.lost);
            EXPECT_EQ(s->DamagedCopy(), c.damaged ? wxString(copy) : wxString());
            if (c.damaged) {
                EXPECT_EQ(ReadFile(copy), c.text);
                EXPECT_EQ(ModeOf(copy), 0600u);
            }
            // Moves the remembered device's group, as a new search and a connect do.
            s->ClearSelected();
            if (!c.fifo)
                s->SetSelected(MAC, c.model);
            EXPECT_EQ(g_asserts, 0);
        }
        if (c.fifo)
            continue;
        auto s = OpenSettings();
        EXPECT_EQ(g_asserts, 0);
        EXPECT_TRUE(s->DamagedCopy().empty()) << ReadFile(m_file);
        EXPECT_EQ(s->GetSelectedMAC(), MAC);
        EXPECT_EQ(s->GetSelectedModelID(), c.model);
        bool inStore = false;
        EXPECT_EQ(s->ReadLoginFromFile(KTB_LOGIN_DORVIK, MAC, &inStore).username, c.user);
    }
    wxSetAssertHandler(old);
}

// "KTB.conf" may be a link the user made: read when it leads to a file of the
// user's own, but never written through (no change of the file it leads to,
// not even of its mode): saved settings take the link's place. A link to
// somebody else's file is not read.
TEST_F(SettingsTest, ALinkIsReadOnlyToAFileOfYoursAndNeverWrittenThrough)
{
    mkdir(m_dir.c_str(), 0700);
    const std::string target = m_home + "/elsewhere.conf";
    const std::string text = std::string("[Selected]\nMAC1=") + MAC + "\nModelID=KRL900\n";
    WriteFile(target, text, 0644);
    ASSERT_EQ(symlink(target.c_str(), m_file.c_str()), 0);
    {
        auto s = OpenSettings();
        EXPECT_EQ(s->GetSelectedModelID(), "KRL900");
        s->Close();
        EXPECT_EQ(ModeOf(target), 0644u);   // nothing changed: the link stays
        s->Open();
        s->SetSelected(MAC, "KRL901");
    }
    struct stat st;
    ASSERT_EQ(lstat(m_file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(ReadFile(m_file).find("ModelID=KRL901"), std::string::npos);
    EXPECT_EQ(ReadFile(target), text);
    EXPECT_EQ(ModeOf(target), 0644u);

    ::unlink(m_file.c_str());
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    ASSERT_EQ(symlink(target.c_str(), m_file.c_str()), 0);
    auto s = OpenSettings();
    EXPECT_FALSE(s->HasRememberedDevice());
    s->Close();
    EXPECT_EQ(ReadFile(target), text);
    EXPECT_EQ(ModeOf(target), 0644u);
}

TEST_F(SettingsTest, TextsComeBackAsStoredWithoutVariableExpansion)
{
    setenv("BRAMBLE_TEST_VAR", "expanded", 1);
    {
        auto s = OpenSettings();
        s->SaveLogin(KTB_LOGIN_MOUNT, MAC, {wxString("$BRAMBLE_TEST_VAR"), wxString("x"), true});
        s->Close();
    }
    auto s = OpenSettings();
    EXPECT_EQ(s->ReadLogin(KTB_LOGIN_MOUNT, MAC).username, "$BRAMBLE_TEST_VAR");
}

TEST_F(SettingsTest, RememberedDeviceNeedsSeventeenCharactersOfHexPairs)
{
    struct Case
    {
        const char* file;
        bool remembered;
        unsigned char first, last;
    };
    const Case cases[] = {
        {"[Selected]\nMAC1=0a:1b:2c:3d:4e:5f\n", true, 0x0a, 0x5f},
        {"[SELECTED]\nmac1=0A:1B:2C:3D:4E:5F\n", true, 0x0a, 0x5f},
        {"[Selected]\nMAC1=\n", false, 0, 0},
        {"[Selected]\nMAC1=0a:1b:2c\n", false, 0, 0},
        {"[Selected]\nMAC1=0a:1b:2c:3d:4e:5f:\n", false, 0, 0},
        {"[Selected]\nMAC1=0a-1b-2c-3d-4e-5f\n", true, 0x0a, 0x5f},
        {"[Selected]\nMAC1=0g:1b:2c:3d:4e:5f\n", false, 0, 0},
        {"[Selected]\nModelID=KRL900\n", false, 0, 0},
        {"[Other]\nMAC1=0a:1b:2c:3d:4e:5f\n", false, 0, 0},
    };
    mkdir(m_dir.c_str(), 0700);
    for (const Case& c : cases) {
        WriteFile(m_file, c.file, 0600);
        auto s = OpenSettings();
        unsigned char mac[6] = {0};
        EXPECT_EQ(s->HasSelected(), c.remembered) << c.file;
        EXPECT_EQ(s->GetSelectedMACBytes(mac), c.remembered) << c.file;
        EXPECT_EQ(mac[0], c.first) << c.file;
        EXPECT_EQ(mac[5], c.last) << c.file;
    }
}

TEST_F(SettingsTest, NewSearchForgetsTheDevice)
{
    {
        auto s = OpenSettings();
        s->SetSelected(MAC, "KRL900");
        s->ClearSelected();
        EXPECT_EQ(ReadFile(m_file).find("Selected"), std::string::npos);
    }
    auto s = OpenSettings();
    EXPECT_FALSE(s->HasSelected());
}

// wxFileConfig::Read walks to its key's group and makes it on the way, in memory:
// asking for the forgotten device's MAC must not make it remembered again.
TEST_F(SettingsTest, AReadOfAForgottenKeyRemembersNothing)
{
    auto s = OpenSettings();
    s->SetSelected(MAC, "KRL900");
    EXPECT_TRUE(s->HasRememberedDevice());
    s->ClearSelected();
    EXPECT_EQ(s->GetSelectedMAC(), "");
    EXPECT_EQ(s->GetSelectedModelID(), "");
    EXPECT_FALSE(s->HasRememberedDevice());
    EXPECT_FALSE(s->HasSelected());
}

TEST_F(SettingsTest, PasswordFileFormIsBase64OfUtf8)
{
    struct Case
    {
        const char* utf8;
        const char* stored;
    };
    const Case cases[] = {
        {"", ""},
        {"secret", "c2VjcmV0"},
        {"p\xC3\xA4ss", "cMOkc3M="},   // non-ASCII: all UTF-8 bytes, never empty
        {"\xE5\xAF\x86\xE7\xA0\x81", "5a+G56CB"},
    };
    for (const Case& c : cases) {
        const wxString password = wxString::FromUTF8(c.utf8);
        EXPECT_EQ(KTBSettings::EncodePassword(password), c.stored) << c.utf8;
        EXPECT_EQ(KTBSettings::DecodePassword(c.stored), password) << c.utf8;
    }
}

TEST_F(SettingsTest, DamagedPasswordValuesDecodeToWhatIsThere)
{
    // Stops at the first bad character, at a zero byte, and after 1023 bytes.
    EXPECT_EQ(KTBSettings::DecodePassword("c2VjcmV0!!!!"), "secret");
    EXPECT_EQ(KTBSettings::DecodePassword(wxBase64Encode("ab\0cd", 5)), "ab");
    const std::string longPassword(2000, 'x');
    EXPECT_EQ(KTBSettings::DecodePassword(wxBase64Encode(longPassword.data(), longPassword.size())),
              wxString(std::string(1023, 'x')));
    // An old value stored in a Latin-1 locale still reads as something.
    EXPECT_FALSE(KTBSettings::DecodePassword(wxBase64Encode("p\xE4ss", 4)).empty());
}

TEST_F(SettingsTest, WithoutSecretStorePasswordsStayInTheFileAsBase64)
{
    auto fake = std::make_shared<FakeSecretStore>();
    fake->reachable = false;
    {
        auto s = OpenSettings(fake);
        s->SaveLogin(KTB_LOGIN_DORVIK, MAC, {wxString("bob"), wxString::FromUTF8("p\xC3\xA4ss"), false});
        s->Close();
    }
    EXPECT_NE(ReadFile(m_file).find("Password=cMOkc3M="), std::string::npos);
    auto s = OpenSettings();
    EXPECT_EQ(s->ReadPassword(KTB_LOGIN_DORVIK, MAC), wxString::FromUTF8("p\xC3\xA4ss"));
}

TEST_F(SettingsTest, SecretStoreKeepsPasswordsOutOfTheFile)
{
    auto fake = std::make_shared<FakeSecretStore>();
    {
        auto s = OpenSettings(fake);
        s->SaveLogin(KTB_LOGIN_DORVIK, MAC, {wxString("bob"), wxString("ftp-pw"), false});
        s->SaveLogin(KTB_LOGIN_WEB, MAC, {wxString("admin"), wxString("web-pw"), true});
        s->Close();
    }
    const std::string text = ReadFile(m_file);
    EXPECT_EQ(text.find("Password"), std::string::npos) << text;
    EXPECT_EQ(fake->secrets[wxString("Dorvik|") + MAC], "ftp-pw");
    EXPECT_EQ(fake->secrets[wxString("Web|") + MAC], "web-pw");

    auto s = OpenSettings(fake);
    KTBLogin web = s->ReadLogin(KTB_LOGIN_WEB, MAC);
    EXPECT_EQ(web.username, "admin");
    EXPECT_EQ(web.password, "web-pw");
    EXPECT_TRUE(web.rememberMe);
    // Another device has its own secret.
    EXPECT_EQ(s->ReadPassword(KTB_LOGIN_WEB, "0a:1b:2c:3d:4e:60"), "");
}

TEST_F(SettingsTest, OldFileValuesAreReadAndALaterFallbackWinsOverAStaleSecret)
{
    auto fake = std::make_shared<FakeSecretStore>();
    mkdir(m_dir.c_str(), 0700);
    WriteFile(m_file, "[Mount]\nUsername=joe\nPassword=b2xk\nRememberMe=1\n", 0600);
    fake->secrets[wxString("Mount|") + MAC] = "stale";
    auto s = OpenSettings(fake);
    EXPECT_EQ(s->ReadPassword(KTB_LOGIN_MOUNT, MAC), "old");

    // Saving moves it into the store and out of the file.
    s->WritePassword(KTB_LOGIN_MOUNT, MAC, "new", true);
    s->Flush();
    EXPECT_EQ(ReadFile(m_file).find("Password"), std::string::npos);
    EXPECT_EQ(s->ReadPassword(KTB_LOGIN_MOUNT, MAC), "new");

    // Store gone: the file value is written and read, not the old secret.
    fake->reachable = false;
    s->WritePassword(KTB_LOGIN_MOUNT, MAC, "newer", true);
    fake->reachable = true;
    EXPECT_EQ(s->ReadPassword(KTB_LOGIN_MOUNT, MAC), "newer");
}

// A secret store that does not answer holds only the call that asked it: the
// settings' own lock is free meanwhile, so the windows' reads and writes go on.
TEST_F(SettingsTest, AStoreThatDoesNotAnswerHoldsNoOtherSettingsCall)
{
    struct Case
    {
        const char* name;
        std::function<void(KTBSettings&)> asksStore;
    } cases[] = {
        {"SaveLogin",
         [](KTBSettings& s) {
             s.SaveLogin(KTB_LOGIN_DORVIK, MAC, {wxString("bob"), wxString("pw"), true});
         }},
        {"SaveImporterLogin",
         [](KTBSettings& s) {
             s.SaveImporterLogin(MAC, {wxString("bob"), wxString("pw"), true}, "192.0.2.7", 21, "");
         }},
        {"ReadLogin", [](KTBSettings& s) { s.ReadLogin(KTB_LOGIN_WEB, MAC); }},
        {"WritePassword", [](KTBSettings& s) { s.WritePassword(KTB_LOGIN_MOUNT, MAC, "", false); }},
        {"RemoveForeignDorvikLogin", [](KTBSettings& s) { s.RemoveForeignDorvikLogin(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<BlockingSecretStore>();
        auto s = OpenSettings(store);
        s->SetSelected("0a:1b:2c:3d:4e:60", "model");
        s->SaveImporterLogin(MAC, {wxString("bob"), wxString("pw"), true}, "192.0.2.7", 21, "");
        store->Hold();
        std::thread asking([&] { c.asksStore(*s); });
        ASSERT_TRUE(store->Entered());
        std::future<void> others = std::async(std::launch::async, [&] {
            s->GetDorvikIP();
            s->HasDorvikLogin();
            bool inStore = false;
            s->ReadLoginFromFile(KTB_LOGIN_DORVIK, MAC, &inStore);
            s->SetDorvikPosition(5, 6);
            s->Flush();
        });
        const bool done = others.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        store->Release();
        asking.join();
        others.wait();
        EXPECT_TRUE(done);
    }
}

TEST_F(SettingsTest, TheLoginFromTheFileNeverAsksTheStore)
{
    auto store = std::make_shared<BlockingSecretStore>();
    auto s = OpenSettings(store);
    s->SaveImporterLogin(MAC, {wxString("bob"), wxString("pw"), true}, "192.0.2.7", 21, "");
    const int calls = store->Calls();
    store->Hold();
    bool inStore = false;
    const KTBLogin login = s->ReadLoginFromFile(KTB_LOGIN_DORVIK, MAC, &inStore);
    EXPECT_EQ(login.username, "bob");
    EXPECT_EQ(login.password, "");
    EXPECT_TRUE(inStore);
    EXPECT_EQ(store->Calls(), calls);
    store->Release();

    // Read when asked for, and told apart from a store that did not answer.
    wxString password = "untouched";
    EXPECT_TRUE(s->TryReadPassword(KTB_LOGIN_DORVIK, MAC, &password));
    EXPECT_EQ(password, "pw");
    store->reachable = false;
    password = "untouched";
    EXPECT_FALSE(s->TryReadPassword(KTB_LOGIN_DORVIK, MAC, &password));
    EXPECT_EQ(password, "untouched");
}

TEST_F(SettingsTest, WebAndMountPasswordsKeptOnlyWhenRemembered)
{
    for (bool withStore : {false, true}) {
        auto fake = withStore ? std::make_shared<FakeSecretStore>() : nullptr;
        auto s = OpenSettings(fake);
        for (KTBLoginGroup group : {KTB_LOGIN_WEB, KTB_LOGIN_MOUNT}) {
            s->SaveLogin(group, MAC, {wxString("u"), wxString("remembered"), true});
            s->SaveLogin(group, MAC, {wxString("u"), wxString("forget-me"), false});
            KTBLogin login = s->ReadLogin(group, MAC);
            EXPECT_EQ(login.username, "u");
            EXPECT_EQ(login.password, "") << "store " << withStore;
            EXPECT_FALSE(login.rememberMe);
        }
        // The importer login keeps its password either way: uploads need it.
        s->SaveLogin(KTB_LOGIN_DORVIK, MAC, {wxString("u"), wxString("ftp"), false});
        EXPECT_EQ(s->ReadPassword(KTB_LOGIN_DORVIK, MAC), "ftp");
        s->Close();
        const std::string text = ReadFile(m_file);
        EXPECT_EQ(text.find("forget-me"), std::string::npos);
        EXPECT_EQ(text.find(std::string(KTBSettings::EncodePassword("forget-me").utf8_str())), std::string::npos);
        if (fake) {
            EXPECT_EQ(fake->secrets.count(wxString("Web|") + MAC), 0u);
        }
    }
}

TEST_F(SettingsTest, ForeignImporterLoginIsRemovedAtStartUp)
{
    mkdir(m_dir.c_str(), 0700);
    const std::string dorvik =
        "[Dorvik]\nUsername=bob\nPassword=eA==\nRememberMe=1\nMAC=00:11:22:33:44:55\nIP=192.0.2.10\n"
        "Port=21\nShareList=public,rw;\nKey=QUJD\nKeyMAC=00:11:22:33:44:55\nLoginIP=192.0.2.10\nx=40\ny=50\n"
        "StayOnTop=1\n";
    {
        WriteFile(m_file, "[Selected]\nMAC1=00:11:22:33:44:55\n" + dorvik, 0600);
        auto s = OpenSettings();
        EXPECT_FALSE(s->RemoveForeignDorvikLogin());
        EXPECT_TRUE(s->HasDorvikLogin());
        EXPECT_EQ(s->GetDorvikKey(), "QUJD");
    }
    {
        // One device, its MAC written in capitals in one group: not foreign.
        WriteFile(m_file, "[Selected]\nMAC1=00:1a:2b:3c:4d:5e\n" + dorvik, 0600);
        auto s = OpenSettings();
        s->SaveImporterLogin("00:1A:2B:3C:4D:5E", {wxString("bob"), wxString("pw"), true}, "192.0.2.10", 21, "");
        EXPECT_FALSE(s->RemoveForeignDorvikLogin());
        EXPECT_TRUE(s->HasDorvikLogin());
    }
    auto fake = std::make_shared<FakeSecretStore>();
    fake->secrets["Dorvik|00:11:22:33:44:55"] = "old";
    WriteFile(m_file, std::string("[Selected]\nMAC1=") + MAC + "\n" + dorvik, 0600);
    auto s = OpenSettings(fake);
    EXPECT_TRUE(s->RemoveForeignDorvikLogin());
    const std::string text = ReadFile(m_file);
    for (const char* gone :
         {"Username", "Password", "RememberMe", "MAC=00", "IP=", "Port", "ShareList", "Key", "KeyMAC"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
    EXPECT_EQ(s->GetDorvikX(), 40);
    EXPECT_EQ(s->GetDorvikY(), 50);
    EXPECT_TRUE(s->GetDorvikStayOnTop());
    EXPECT_TRUE(fake->secrets.empty());
}

// The device's key goes with the importer login: saved with it, replaced or removed by
// the next save; a file written before keys were kept reads as none.
TEST_F(SettingsTest, TheImporterLoginKeepsItsDevicesKey)
{
    mkdir(m_dir.c_str(), 0700);
    WriteFile(m_file, "[Dorvik]\nUsername=bob\nMAC=00:11:22:33:44:55\nIP=192.0.2.10\n", 0600);
    auto s = OpenSettings();
    EXPECT_EQ(s->GetDorvikKey(), "");
    s->SaveImporterLogin(MAC, {wxString("bob"), wxString("pw"), true}, "192.0.2.7", 21, "", "QUJD");
    EXPECT_NE(ReadFile(m_file).find("Key=QUJD"), std::string::npos);
    EXPECT_EQ(OpenSettings()->GetDorvikKey(), "QUJD");
    s->SaveImporterLogin(MAC, {wxString("bob"), wxString("pw"), true}, "192.0.2.7", 21, "");
    EXPECT_EQ(s->GetDorvikKey(), "");
    EXPECT_EQ(ReadFile(m_file).find("Key="), std::string::npos);
    EXPECT_EQ(ReadFile(m_file).find("KeyMAC="), std::string::npos);
}

// A key counts only for the device it was kept with: one kept with another MAC than the
// login's, or with none (as an earlier version wrote it), is no key of the login's device.
TEST_F(SettingsTest, TheImporterKeyCountsOnlyForTheDeviceItWasKeptWith)
{
    mkdir(m_dir.c_str(), 0700);
    const struct
    {
        const char* name;
        const char* entries;   // of the login's "[Dorvik]" group
        const char* key;
    } cases[] = {
        {"kept with the login's device", "MAC=00:1a:2b:3c:4d:5e\nKey=QUJD\nKeyMAC=00:1a:2b:3c:4d:5e\n", "QUJD"},
        {"its MAC in capitals", "MAC=00:1a:2b:3c:4d:5e\nKey=QUJD\nKeyMAC=00:1A:2B:3C:4D:5E\n", "QUJD"},
        {"without a MAC, as an earlier version kept it", "MAC=00:1a:2b:3c:4d:5e\nKey=QUJD\n", ""},
        {"kept with another device", "MAC=00:1a:2b:3c:4d:5e\nKey=QUJD\nKeyMAC=00:1a:2b:3c:4d:66\n", ""},
        {"no login's device", "Key=QUJD\nKeyMAC=00:1a:2b:3c:4d:5e\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(m_file, std::string("[Dorvik]\nUsername=bob\nIP=192.0.2.10\n") + c.entries, 0600);
        EXPECT_EQ(std::string(OpenSettings()->GetDorvikKey().utf8_str()), c.key);
    }
    // A key is kept with the device it belongs to; removing it removes its MAC.
    WriteFile(m_file, "[Dorvik]\nUsername=bob\nMAC=00:1a:2b:3c:4d:5e\nKey=QUJD\n", 0600);
    auto s = OpenSettings();
    s->SetDorvikKey("00:1a:2b:3c:4d:5e", "RUZH");
    s->Flush();
    EXPECT_NE(ReadFile(m_file).find("KeyMAC=00:1a:2b:3c:4d:5e"), std::string::npos);
    EXPECT_EQ(OpenSettings()->GetDorvikKey(), "RUZH");
    s->SetDorvikKey("00:1a:2b:3c:4d:66", "SElK");
    EXPECT_EQ(s->GetDorvikKey(), "");
    s->SetDorvikKey("00:1a:2b:3c:4d:5e", "");
    s->Flush();
    EXPECT_EQ(ReadFile(m_file).find("Key"), std::string::npos);
}

// The address the user's login named is kept apart from the one the jobs follow: the
// login writes both, and only the login (or the user's choice) changes it.
TEST_F(SettingsTest, TheLoginsOwnAddressIsKeptApart)
{
    mkdir(m_dir.c_str(), 0700);
    auto s = OpenSettings();
    s->SaveImporterLogin(MAC, {wxString("bob"), wxString("pw"), true}, "192.0.2.7", 21, "");
    s->SetDorvikIP("192.0.2.9");
    s->Flush();
    auto again = OpenSettings();
    EXPECT_EQ(again->GetDorvikIP(), "192.0.2.9");
    EXPECT_EQ(again->GetDorvikLoginIP(), "192.0.2.7");
}

// A dispute on one of the user's devices is read whole or not at all: its MAC, where
// it was placed and at least one host, each as it reads; hosts that do not read as
// addresses are left out. The one dispute an earlier version kept in the group
// itself reads as such. What is no whole dispute is told as damaged.
TEST_F(SettingsTest, ADisputeIsKeptUntilForgotten)
{
    mkdir(m_dir.c_str(), 0700);
    const struct
    {
        const char* name;
        const char* group;
        bool kept;
        std::vector<wxString> hosts;
    } cases[] = {
        {"whole",
         "MAC=00:1a:2b:3c:4d:5e\nHome=192.0.2.70\nHosts=192.0.2.66;192.0.2.67;\n",
         true,
         {"192.0.2.66", "192.0.2.67"}},
        {"a host that is no address",
         "MAC=00:1a:2b:3c:4d:5e\nHome=192.0.2.70\nHosts=x;192.0.2.66;\n",
         true,
         {"192.0.2.66"}},
        {"no host", "MAC=00:1a:2b:3c:4d:5e\nHome=192.0.2.70\nHosts=\n", false, {}},
        {"no MAC", "MAC=nonsense\nHome=192.0.2.70\nHosts=192.0.2.66;\n", false, {"192.0.2.66"}},
        {"no home", "MAC=00:1a:2b:3c:4d:5e\nHome=192.0.2\nHosts=192.0.2.66;\n", false, {"192.0.2.66"}},
    };
    for (const auto& c : cases)
        for (const char* group : {"[Dispute]\n", "[Dispute/1]\n"}) {
            SCOPED_TRACE(std::string(c.name) + " in " + group);
            WriteFile(m_file, std::string(group) + c.group, 0600);
            bool damaged = false;
            const std::vector<KTBDispute> kept = OpenSettings()->GetDisputes(&damaged);
            ASSERT_EQ(c.kept ? 1u : 0u, kept.size());
            EXPECT_EQ(!c.kept, damaged);
            if (c.kept) {
                EXPECT_EQ(c.hosts, kept[0].hosts);
                EXPECT_EQ("00:1a:2b:3c:4d:5e", kept[0].mac);
                EXPECT_EQ("192.0.2.70", kept[0].home);
            }
        }
    auto s = OpenSettings();
    s->SetDisputes({{"00:1a:2b:3c:4d:5e", "192.0.2.70", {"192.0.2.66"}}}, false);
    std::vector<KTBDispute> kept = OpenSettings()->GetDisputes();
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ(kept[0].mac, "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(kept[0].home, "192.0.2.70");
    EXPECT_EQ(kept[0].hosts, std::vector<wxString>{"192.0.2.66"});
    s->SetDisputes({}, false);
    EXPECT_TRUE(OpenSettings()->GetDisputes().empty());
    EXPECT_EQ(ReadFile(m_file).find("Dispute"), std::string::npos);
}

// Every open dispute is kept, each device's on its own: two written are two read,
// beside the one an earlier version kept; what is no whole dispute (a dispute that
// does not read, a second one for a device, an entry of no dispute) is told, and
// the next write of the disputes leaves it out of the file.
TEST_F(SettingsTest, EveryDisputeIsKeptAndWhatIsNoneGoes)
{
    mkdir(m_dir.c_str(), 0700);
    const std::vector<KTBDispute> two = {{"00:1a:2b:3c:4d:5e", "192.0.2.70", {"192.0.2.66"}},
                                         {"00:1a:2b:3c:4d:5f", "192.0.2.72", {"192.0.2.67", "192.0.2.68"}}};
    OpenSettings()->SetDisputes(two, false);
    std::vector<KTBDispute> kept = OpenSettings()->GetDisputes();
    ASSERT_EQ(2u, kept.size());
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(two[i].mac, kept[i].mac);
        EXPECT_EQ(two[i].home, kept[i].home);
        EXPECT_EQ(two[i].hosts, kept[i].hosts);
    }
    const std::string whole = "MAC=00:1a:2b:3c:4d:5e\nHome=192.0.2.70\nHosts=192.0.2.66;\n";
    const struct
    {
        const char* name;
        std::string text;
        size_t kept;
        bool damaged;
    } cases[] = {
        {"the earlier form beside a list",
         "[Dispute]\n" + whole + "[Dispute/1]\nMAC=00:1a:2b:3c:4d:5f\nHome=192.0.2.72\nHosts=192.0.2.67;\n", 2, false},
        {"a damaged one beside a whole one", "[Dispute/1]\n" + whole + "[Dispute/2]\nMAC=00:1a:2b:3c:4d:5f\n", 1, true},
        {"a device disputed twice", "[Dispute/1]\n" + whole + "[Dispute/2]\n" + whole, 1, true},
        {"an entry of no dispute", "[Dispute]\nColour=red\n[Dispute/1]\n" + whole, 1, true},
        {"a stray group within one", "[Dispute/1]\n" + whole + "[Dispute/1/x]\nMAC=1\n", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(m_file, c.text, 0600);
        auto s = OpenSettings();
        bool damaged = false;
        kept = s->GetDisputes(&damaged);
        EXPECT_EQ(c.kept, kept.size());
        EXPECT_EQ(c.damaged, damaged);
        s->SetDisputes(kept, false);
        damaged = false;
        EXPECT_EQ(c.kept, OpenSettings()->GetDisputes(&damaged).size());
        EXPECT_FALSE(damaged) << ReadFile(m_file);
    }
}

// A new dispute is on the disk when the call that keeps it returns, also with the
// saves on their own thread; one settled may follow later. A wait for a save that
// could not be written says so.
TEST_F(SettingsTest, ADisputeIsOnTheDiskWhenKept)
{
    auto s = OpenSettings();
    s->SetSaveRetryMs(20);
    s->SaveInBackground();
    int waits = 0;
    s->SetFlushSeam([&](KTBSettings::FlushStep step) { waits += step == KTBSettings::FlushStep::LooksAtText; });
    EXPECT_TRUE(s->SetDisputes({{"00:1a:2b:3c:4d:5e", "192.0.2.70", {"192.0.2.66"}}}, true));
    EXPECT_EQ(1, waits);
    EXPECT_NE(ReadFile(m_file).find("192.0.2.66"), std::string::npos) << ReadFile(m_file);
    s->SetDisputes({}, false);
    EXPECT_EQ(1, waits);
    const std::string inTheWay = m_file + ".tmp";
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(m_file).find("192.0.2.66") == std::string::npos; }));
    ASSERT_EQ(::mkdir(inTheWay.c_str(), 0700), 0);
    EXPECT_FALSE(s->SetDisputes({{"00:1a:2b:3c:4d:5e", "192.0.2.70", {"192.0.2.67"}}}, true));
    ASSERT_EQ(::rmdir(inTheWay.c_str()), 0);
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(m_file).find("192.0.2.67") != std::string::npos; }));
    s->Close();
}

TEST_F(SettingsTest, NumbersFlagsAndDefaults)
{
    mkdir(m_dir.c_str(), 0700);
    WriteFile(m_file, "[Dorvik]\nx=left\ny=-20\nPort=2121\n[Mount]\nGuest=1\n", 0600);
    auto s = OpenSettings();
    EXPECT_TRUE(s->HasDorvikPosition());
    EXPECT_EQ(s->GetDorvikX(), KTBSettings::DEFAULT_DORVIK_X);
    EXPECT_EQ(s->GetDorvikY(), -20);
    EXPECT_EQ(s->GetDorvikPort(21), 2121);
    EXPECT_FALSE(s->GetDorvikStayOnTop());
    EXPECT_TRUE(s->GetMountGuest());
    EXPECT_FALSE(s->HasDorvikShareList());
    EXPECT_EQ(s->GetDeviceAdminPin(), "0000");
    s->SetDeviceAdminPin("4321");
    s->SetDorvikStayOnTop(true);   // flushes
    EXPECT_NE(ReadFile(m_file).find("AdminPin=4321"), std::string::npos);
    EXPECT_NE(ReadFile(m_file).find("StayOnTop=1"), std::string::npos);
}

// A number is read only within what its key can hold: a value outside that
// reads as the key's default (and the choice between repeated entries, below,
// applies the same check).
TEST_F(SettingsTest, NumbersOutsideTheirRangeReadAsAbsent)
{
    const struct
    {
        const char* text;
        int port;   // "/Dorvik/Port" (21: none read)
        int x;
    } cases[] = {
        {"[Dorvik]\nPort=70000\n", 21, KTBSettings::DEFAULT_DORVIK_X},
        {"[Dorvik]\nPort=0\n", 21, KTBSettings::DEFAULT_DORVIK_X},
        {"[Dorvik]\nPort=-2121\n", 21, KTBSettings::DEFAULT_DORVIK_X},
        {"[Dorvik]\nPort=65535\nx=-2147483648\n", 65535, -2147483647 - 1},
        {"[Dorvik]\nx=4294967296\n", 21, KTBSettings::DEFAULT_DORVIK_X},
    };
    mkdir(m_dir.c_str(), 0700);
    for (const auto& c : cases) {
        WriteFile(m_file, c.text, 0600);
        auto s = OpenSettings();
        EXPECT_EQ(s->GetDorvikPort(21), c.port) << c.text;
        EXPECT_EQ(s->GetDorvikX(), c.x) << c.text;
    }
}

// A key given more than once (in one group, or in a group given again) keeps
// the first value that reads as valid for that key: a later damaged value
// never replaces a good one, and a damaged first value gives way to a later
// good one.
TEST_F(SettingsTest, ARepeatedKeyKeepsTheFirstValidValue)
{
    const std::string mac = MAC;
    struct Case
    {
        const char* what;
        std::string text;
        const char* mac;   // "/Selected/MAC1" read back
        bool remembered;
        const char* model;
        int port;   // "/Dorvik/Port" (21: none read)
        bool stayOnTop;
        const char* user;
        int x = KTBSettings::DEFAULT_DORVIK_X;
        const char* ip = "";   // "/Dorvik/IP"
    };
    const Case cases[] = {
        {"a bad MAC in a group given again", "[Selected]\nMAC1=" + mac + "\nModelID=KRL900\n[Selected]\nMAC1=zz\n", MAC,
         true, "KRL900", 21, false, ""},
        {"a bad MAC first, a good one later", "[Selected]\nMAC1=zz\nModelID=KRL900\nMAC1=" + mac + "\n", MAC, true,
         "KRL900", 21, false, ""},
        {"two good MACs: the first", "[Selected]\nMAC1=" + mac + "\nModelID=KRL900\nMAC1=00:00:00:00:00:01\n", MAC,
         true, "KRL900", 21, false, ""},
        {"two bad MACs: the first", "[Selected]\nMAC1=zz\nModelID=KRL900\nmac1=yy\n", "zz", false, "KRL900", 21, false,
         ""},
        {"numbers and flags",
         "[Dorvik]\nPort=2121\nStayOnTop=x\nUsername=bob\n[Dorvik]\nPort=ftp\nStayOnTop=1\nUsername=eve\n", "", false,
         "", 2121, true, "bob"},
        // Within its range, as reading takes it.
        {"a port above 65535, then a good one", "[Dorvik]\nPort=70000\nPort=2121\n", "", false, "", 2121, false, ""},
        {"port 0, then a good one in a group given again", "[Dorvik]\nPort=0\n[Dorvik]\nPort=2121\n", "", false, "",
         2121, false, ""},
        {"two ports out of range: none", "[Dorvik]\nPort=70000\nPort=99999\n", "", false, "", 21, false, ""},
        {"a good port, then one out of range", "[Dorvik]\nPort=2121\nPort=70000\n", "", false, "", 2121, false, ""},
        {"a position beyond a whole number, then a good one", "[Dorvik]\nx=4294967296\nx=40\n", "", false, "", 21,
         false, "", 40},
        {"a flag that is not a number, then one that is", "[Dorvik]\nStayOnTop=yes\nStayOnTop=1\n", "", false, "", 21,
         true, ""},
        // A dotted IPv4 address, by the program's one address check.
        {"an address that is not one, then one that is", "[Dorvik]\nIP=999.1.1.1\nIP=127.0.0.1\n", "", false, "", 21,
         false, "", KTBSettings::DEFAULT_DORVIK_X, "127.0.0.1"},
        {"a host name, then an address in a group given again", "[Dorvik]\nIP=nas.local\n[Dorvik]\nIP=192.0.2.7\n", "",
         false, "", 21, false, "", KTBSettings::DEFAULT_DORVIK_X, "192.0.2.7"},
        {"two addresses: the first", "[Dorvik]\nIP=192.0.2.7\nip=192.0.2.8\n", "", false, "", 21, false, "",
         KTBSettings::DEFAULT_DORVIK_X, "192.0.2.7"},
        {"two that are not addresses: the first", "[Dorvik]\nIP=999.1.1.1\nIP=01.2.3.4\n", "", false, "", 21, false, "",
         KTBSettings::DEFAULT_DORVIK_X, "999.1.1.1"},
    };
    mkdir(m_dir.c_str(), 0700);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(m_file, c.text, 0600);
        for (int round = 0; round < 2; ++round) {   // as read, and as written back
            SCOPED_TRACE(round);
            auto s = OpenSettings();
            EXPECT_EQ(s->GetSelectedMAC(), c.mac);
            EXPECT_EQ(s->HasSelected(), c.remembered);
            EXPECT_EQ(s->GetSelectedModelID(), c.model);
            EXPECT_EQ(s->GetDorvikPort(21), c.port);
            EXPECT_EQ(s->GetDorvikStayOnTop(), c.stayOnTop);
            EXPECT_EQ(s->GetDorvikX(), c.x);
            EXPECT_EQ(s->GetDorvikIP(), c.ip);
            bool inStore = false;
            EXPECT_EQ(s->ReadLoginFromFile(KTB_LOGIN_DORVIK, MAC, &inStore).username, c.user);
            EXPECT_TRUE(s->SettingsLost() || round == 1);
            EXPECT_EQ(s->DamagedCopy().empty(), round == 1);
        }
    }
}

TEST_F(SettingsTest, KeysAreFoundInAnyLetterCase)
{
    mkdir(m_dir.c_str(), 0700);
    WriteFile(m_file, "[dorvik]\nSHARELIST=public;\nip=192.0.2.7\n[SELECTED]\nmac1=0a:1b:2c:3d:4e:5f\n", 0600);
    auto s = OpenSettings();
    EXPECT_EQ(s->GetDorvikShareList(), "public;");
    EXPECT_EQ(s->GetDorvikIP(), "192.0.2.7");
    EXPECT_TRUE(s->HasSelected());
    EXPECT_EQ(s->GetSelectedMAC(), "0a:1b:2c:3d:4e:5f");
}

namespace
{
wxString Numbered(const char* prefix, int n)
{
    return wxString::Format("%s%d", prefix, n);
}

wxString MACNumbered(int n)
{
    return wxString::Format("0a:1b:2c:3d:%02x:%02x", (n >> 8) & 0xff, n & 0xff);
}

// The number after `prefix` in `text`; -1 when the text is not prefix + number.
long NumberAfter(const char* prefix, const wxString& text)
{
    long n = -1;
    if (!text.StartsWith(prefix) || !text.Mid(strlen(prefix)).ToLong(&n))
        return -1;
    return n;
}

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}
}

// Worker threads and the main thread share one settings object: writers of
// different groups and readers that check each typed call gives a whole value,
// with flushes in between. The file is then whole and holds the last values.
TEST_F(SettingsTest, ThreadsShareOneSettingsObject)
{
    const int rounds = 150;
    auto secrets = std::make_shared<FakeSecretStore>();
    auto s = OpenSettings(secrets);
    std::atomic<int> writersLeft(3);
    std::atomic<int> torn(0);
    std::atomic<long> reads(0);

    std::vector<std::thread> threads;
    threads.emplace_back([&] {   // the device list choosing devices
        for (int i = 0; i < rounds; ++i)
            s->SetSelected(MACNumbered(i), Numbered("model-", i));
        --writersLeft;
    });
    threads.emplace_back([&] {   // importer logins, device and address in one step
        for (int i = 0; i < rounds; ++i)
            s->SaveImporterLogin(MAC, {Numbered("user", i), Numbered("pw", i), i % 2 == 0},
                                 Numbered("192.0.2.", i % 200 + 1), (unsigned short)(2000 + i),
                                 Numbered("share", i) + ";");
        --writersLeft;
    });
    threads.emplace_back([&] {   // the drop window and the web login
        for (int i = 0; i < rounds; ++i) {
            s->SetDorvikPosition(i, -i);
            s->SaveLogin(KTB_LOGIN_WEB, MAC, {Numbered("web", i), Numbered("wpw", i), true});
            s->SetMountGuest(i % 2 == 1);
            s->Flush();
        }
        --writersLeft;
    });
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {   // the upload worker and the windows reading
            while (writersLeft > 0) {
                const KTBLogin ftp = s->ReadLogin(KTB_LOGIN_DORVIK, MAC);
                if (ftp.username.empty() != ftp.password.empty() ||
                    NumberAfter("user", ftp.username) != NumberAfter("pw", ftp.password))
                    ++torn;
                const KTBLogin web = s->ReadLogin(KTB_LOGIN_WEB, MAC);
                if (NumberAfter("web", web.username) != NumberAfter("wpw", web.password))
                    ++torn;
                unsigned char mac[6];
                if (s->HasRememberedDevice() && !s->GetSelectedMACBytes(mac))
                    ++torn;
                wxString shares;
                if (s->GetDorvikShareList(&shares) && NumberAfter("share", shares.BeforeLast(';')) < 0)
                    ++torn;
                const int port = s->GetDorvikPort(0);
                if (port != 0 && (port < 2000 || port >= 2000 + rounds))
                    ++torn;
                s->Flush();
                ++reads;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    s->Close();

    // Nothing but the settings file is left in the folder, and it reads back whole.
    EXPECT_EQ(FilesIn(m_dir), std::vector<std::string>{"KTB.conf"});
    EXPECT_EQ(ModeOf(m_file), 0600u);
    const int last = rounds - 1;
    const std::map<wxString, wxString> onDisk = SettingsFileText::Read(wxString::FromUTF8(m_file.c_str()));
    EXPECT_EQ(onDisk.at("/Selected/MAC1"), MACNumbered(last));
    EXPECT_EQ(onDisk.at("/Dorvik/Username"), Numbered("user", last));
    EXPECT_EQ(onDisk.at("/Web/Username"), Numbered("web", last));
    EXPECT_EQ(onDisk.count("/Dorvik/Password"), 0u);   // in the secret store

    auto again = OpenSettings(secrets);
    EXPECT_EQ(again->GetSelectedMAC(), MACNumbered(last));
    EXPECT_EQ(again->GetSelectedModelID(), Numbered("model-", last));
    const KTBLogin ftp = again->ReadLogin(KTB_LOGIN_DORVIK, MAC);
    EXPECT_EQ(ftp.username, Numbered("user", last));
    EXPECT_EQ(ftp.password, Numbered("pw", last));
    EXPECT_EQ(ftp.rememberMe, last % 2 == 0);
    EXPECT_EQ(again->GetDorvikMAC(), MAC);
    EXPECT_EQ(again->GetDorvikIP(), Numbered("192.0.2.", last % 200 + 1));
    EXPECT_EQ(again->GetDorvikPort(0), 2000 + last);
    EXPECT_EQ(again->GetDorvikShareList(), Numbered("share", last) + ";");
    EXPECT_EQ(again->GetDorvikX(), last);
    EXPECT_EQ(again->GetDorvikY(), -last);
    EXPECT_EQ(again->GetMountGuest(), last % 2 == 1);
    const KTBLogin web = again->ReadLogin(KTB_LOGIN_WEB, MAC);
    EXPECT_EQ(web.username, Numbered("web", last));
    EXPECT_EQ(web.password, Numbered("wpw", last));
}

namespace
{
// Holds a save, once closed, after its data is synced and before the file
// takes its name, until opened again.
class SyncGate : public SyncWatcher
{
public:
    SyncGate() { SetSyncWatcher(this); }
    ~SyncGate() { SetSyncWatcher(nullptr); }
    void Close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = false;
        }
        m_cv.notify_all();
    }
    void DataSynced(int) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_closed; });
    }
    void FolderSynced(const std::string&) override {}

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_closed = false;
};
}

// A flush that waits returns once the file holds its text, also when another
// thread hands the saver that same text just before the flush looks at it: the
// saver's write of it is held until the flush waits for the saver.
TEST_F(SettingsTest, AFlushThatWaitsReturnsOnceTheFileHoldsItsText)
{
    auto s = OpenSettings();
    SyncGate gate;
    s->SaveInBackground();
    bool handedOver = false;
    s->SetFlushSeam([&](KTBSettings::FlushStep step) {
        if (step == KTBSettings::FlushStep::LooksAtText && !handedOver) {
            gate.Close();
            std::thread([&] {
                s->SetDorvikPosition(7, 8);
                s->Flush();
            }).join();
            handedOver = true;
        } else if (step == KTBSettings::FlushStep::WaitsForSaver && handedOver)
            gate.Open();
    });
    EXPECT_TRUE(s->Flush(true));
    const std::string onDisk = ReadFile(m_file);
    gate.Open();
    EXPECT_TRUE(handedOver);
    EXPECT_NE(onDisk.find("x=7"), std::string::npos) << onDisk;
    s->Close();
}

// A save that failed is tried again by the saver, with no further change and
// no exit: the change reaches the disk once the folder takes files again. (A
// folder at the new file's name stands in the way: root writes into a
// read-only folder.)
TEST_F(SettingsTest, AFailedSaveIsTriedAgainUntilTheFolderTakesIt)
{
    auto s = OpenSettings();
    s->SetSaveRetryMs(20);
    s->SaveInBackground();
    const std::string inTheWay = m_file + ".tmp";
    ASSERT_EQ(::mkdir(inTheWay.c_str(), 0700), 0);
    s->SetDorvikPosition(7, 8);
    EXPECT_FALSE(s->Flush(true));
    EXPECT_EQ(ReadFile(m_file), "");
    ASSERT_EQ(::rmdir(inTheWay.c_str()), 0);
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(m_file).find("x=7") != std::string::npos; }));
    EXPECT_TRUE(s->Flush(true));
}

// The real desktop store in a private D-Bus session.
TEST(SettingsWithSecretService, LoginSurvivesRestartWithoutPasswordInFile)
{
    SecretServiceSession session;
    ASSERT_EQ(session.Start(), "");
    const wxString home = wxGetenv("HOME");
    const wxString password = wxString::FromUTF8("gr\xC3\xBCn $HOME");
    {
        KTBSettings s(home, std::shared_ptr<SecretStore>(SecretStore::CreateSystem(10000)));
        s.Open();
        s.SaveLogin(KTB_LOGIN_DORVIK, MAC, {wxString("bob"), password, true});
    }
    const std::string text = ReadFile(std::string(home.utf8_str()) + "/.KTB/KTB.conf");
    EXPECT_NE(text.find("Username=bob"), std::string::npos);
    EXPECT_EQ(text.find("Password"), std::string::npos) << text;

    KTBSettings s(home, std::shared_ptr<SecretStore>(SecretStore::CreateSystem(10000)));
    s.Open();
    EXPECT_EQ(s.ReadPassword(KTB_LOGIN_DORVIK, MAC), password);
}
