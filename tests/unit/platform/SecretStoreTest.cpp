/*
 * Exercises the secret store against a real Secret Service on a private session bus, then without
 * a usable bus, and finally through a wrapper that reports fallback. The first group shares one
 * session but makes its stores per test, so secrets written by one test can still be there for the
 * next. The bus-less tests change the process environment and leave it changed. The last test
 * needs no bus, since a fake store stands in for the service.
 */
#include "platform/SecretStore.h"

#include "tests/doubles/FakeSecretStore.h"
#include "tests/support/SecretServiceSession.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
// One private session for the whole program: the Secret Service library keeps
// its connection to the first session bus it met.
class RealSecretServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_session = new SecretServiceSession;
        // The error text is kept rather than asserted here, so that SetUp can fail each test with
        // it; an empty text means the session started.
        s_error = s_session->Start();
    }
    static void TearDownTestSuite()
    {
        delete s_session;
        s_session = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(s_error, "");
        m_store = SecretStore::CreateSystem(10000);
    }

    static SecretServiceSession* s_session;
    static std::string s_error;
    // Made anew for each test, while the session behind it is shared.
    std::unique_ptr<SecretStore> m_store;
};
SecretServiceSession* RealSecretServiceTest::s_session = nullptr;
std::string RealSecretServiceTest::s_error;
}

TEST_F(RealSecretServiceTest, StoresLooksUpAndRemovesPerGroupAndDevice)
{
    const wxString mac = "0a:1b:2c:3d:4e:5f";
    // Differs from the first device only in its last byte, so a lookup that ignored part of the
    // address would return the wrong secret.
    const wxString other = "0a:1b:2c:3d:4e:60";
    // Non-ASCII letters, a space and a dollar sign must come back exactly: a lost encoding or an
    // expanded $HOME would show in the comparison below.
    const wxString password = wxString::FromUTF8("p\xC3\xA4ss w\xC3\xB6rd $HOME");
    wxString found;

    EXPECT_EQ(m_store->Lookup("Dorvik", mac, &found), SecretStore::SECRET_NOT_FOUND);
    ASSERT_EQ(m_store->Store("Dorvik", mac, password), SecretStore::SECRET_OK);
    ASSERT_EQ(m_store->Store("Web", mac, "web-secret"), SecretStore::SECRET_OK);
    ASSERT_EQ(m_store->Store("Dorvik", other, "other-device"), SecretStore::SECRET_OK);

    ASSERT_EQ(m_store->Lookup("Dorvik", mac, &found), SecretStore::SECRET_OK);
    EXPECT_EQ(found, password);
    ASSERT_EQ(m_store->Lookup("Web", mac, &found), SecretStore::SECRET_OK);
    EXPECT_EQ(found, "web-secret");
    ASSERT_EQ(m_store->Lookup("Dorvik", other, &found), SecretStore::SECRET_OK);
    EXPECT_EQ(found, "other-device");

    // Storing again replaces the secret.
    ASSERT_EQ(m_store->Store("Dorvik", mac, "changed"), SecretStore::SECRET_OK);
    ASSERT_EQ(m_store->Lookup("Dorvik", mac, &found), SecretStore::SECRET_OK);
    EXPECT_EQ(found, "changed");

    EXPECT_EQ(m_store->Remove("Dorvik", mac), SecretStore::SECRET_OK);
    EXPECT_EQ(m_store->Lookup("Dorvik", mac, &found), SecretStore::SECRET_NOT_FOUND);
    // The same device's secret in the other group must survive the removal, which shows that both
    // group and device select the entry.
    EXPECT_EQ(m_store->Lookup("Web", mac, &found), SecretStore::SECRET_OK);
    // Removing what is not there is fine.
    EXPECT_EQ(m_store->Remove("Mount", mac), SecretStore::SECRET_OK);
}

// A store that did not answer once (its bus held) is asked again later, not
// written off for the whole run.
TEST_F(RealSecretServiceTest, AStoreThatDidNotAnswerIsAskedAgainLater)
{
    const wxString mac = "0a:1b:2c:3d:4e:70";
    std::unique_ptr<SecretStore> store = SecretStore::CreateSystem(500, 1000);
    // A busy machine's daemon may miss the short limit the first time.
    ASSERT_TRUE(WaitUntil([&] { return store->Store("Dorvik", mac, "pw") == SecretStore::SECRET_OK; }));
    wxString found;
    s_session->Freeze(true);
    // A silent service must give unavailable, not "not found", which would claim that no secret
    // exists. As an EXPECT it also lets the test go on to unfreeze the shared session if it fails.
    EXPECT_EQ(store->Lookup("Dorvik", mac, &found), SecretStore::SECRET_UNAVAILABLE);
    s_session->Freeze(false);

    SecretStore::Result result = SecretStore::SECRET_UNAVAILABLE;
    // The lambda keeps the last result, so the assertion below shows what the store finally
    // answered even when the wait runs out.
    WaitUntil([&] { return (result = store->Lookup("Dorvik", mac, &found)) == SecretStore::SECRET_OK; }, kWaitLimit,
              [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    ASSERT_EQ(result, SecretStore::SECRET_OK);
    EXPECT_EQ(found, "pw");
}

TEST(SecretStoreUnavailable, NoSessionBusAnswersAtOnce)
{
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // With the address unset, D-Bus clients may still look for a bus socket in the runtime folder,
    // so that is pointed at a missing place too.
    setenv("XDG_RUNTIME_DIR", "/nonexistent-bramble-runtime", 1);
    std::unique_ptr<SecretStore> store = SecretStore::CreateSystem(2000);
    // A failed lookup must leave the caller's string alone; the marker text would reveal a write
    // or a clearing.
    wxString found = "untouched";
    EXPECT_EQ(store->Store("Dorvik", "0a:1b:2c:3d:4e:5f", "x"), SecretStore::SECRET_UNAVAILABLE);
    EXPECT_EQ(store->Lookup("Dorvik", "0a:1b:2c:3d:4e:5f", &found), SecretStore::SECRET_UNAVAILABLE);
    EXPECT_EQ(found, "untouched");
    EXPECT_EQ(store->Remove("Dorvik", "0a:1b:2c:3d:4e:5f"), SecretStore::SECRET_UNAVAILABLE);
}

TEST(SecretStoreUnavailable, DeadBusAddressFailsWithoutHanging)
{
    // Unlike the test above, an address is given here, but no socket exists at its path, so it is
    // the connection itself that fails.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-bramble-bus", 1);
    std::unique_ptr<SecretStore> store = SecretStore::CreateSystem(5000);
    wxString found;
    EXPECT_EQ(store->Store("Web", "0a:1b:2c:3d:4e:5f", "x"), SecretStore::SECRET_UNAVAILABLE);
    EXPECT_EQ(store->Lookup("Web", "0a:1b:2c:3d:4e:5f", &found), SecretStore::SECRET_UNAVAILABLE);
}

// A store that cannot keep a secret sends its callers back to their own files:
// the user is told the first time, and only then, whatever is asked afterwards.
TEST(SecretStoreFallback, TheFirstFailedStoreIsToldOnce)
{
    const struct
    {
        const char* call;
        bool reachable;
        SecretStore::Result result;
        // A running total, not a count per call. Failed lookups and removals leave it at 0, the
        // first failed store makes it 1, and the successful store after that does not rearm it:
        // the last failure still gives 1.
        int told;   // after the call
    } calls[] = {
        {"store", true, SecretStore::SECRET_OK, 0},
        {"lookup", false, SecretStore::SECRET_UNAVAILABLE, 0},
        {"remove", false, SecretStore::SECRET_UNAVAILABLE, 0},
        {"store", false, SecretStore::SECRET_UNAVAILABLE, 1},
        {"store", false, SecretStore::SECRET_UNAVAILABLE, 1},
        {"store", true, SecretStore::SECRET_OK, 1},
        {"store", false, SecretStore::SECRET_UNAVAILABLE, 1},
    };
    // The wrapper takes ownership below; this plain pointer stays only to switch the fake on and
    // off and to read its secrets, and is valid as long as the wrapper lives.
    auto* inner = new FakeSecretStore;
    int told = 0;
    std::unique_ptr<SecretStore> store =
        SecretStore::TellingFallback(std::unique_ptr<SecretStore>(inner), [&told] { ++told; });
    for (const auto& c : calls) {
        inner->reachable = c.reachable;
        const std::string call = c.call;
        wxString found;
        const SecretStore::Result result = call == "store"    ? store->Store("Dorvik", "0a:1b", "pw")
                                           : call == "lookup" ? store->Lookup("Dorvik", "0a:1b", &found)
                                                              : store->Remove("Dorvik", "0a:1b");
        EXPECT_EQ(c.result, result) << call;
        EXPECT_EQ(c.told, told) << call << " reachable " << c.reachable;
    }
    // Successful stores must reach the wrapped store, which files them under group and device
    // joined by a bar.
    EXPECT_EQ("pw", inner->secrets["Dorvik|0a:1b"]);
}
