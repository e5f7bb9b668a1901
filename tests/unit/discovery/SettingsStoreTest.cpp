// The controller's store in the settings file: which keys it reads and writes, and
// that each change is on disk when the call returns.
#include "core/KTBSettings.h"
#include "discovery/WBKTBSettingsStore.h"
#include "tests/support/SettingsFileText.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include <cstdlib>
#include <memory>

namespace
{
struct SettingsStoreTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_FALSE(scratch.Path().empty());
        settings.reset(new KTBSettings(home));
        settings->Open();
        store.reset(new WBKTBSettingsStore(*settings));
    }
    void TearDown() override
    {
        store.reset();
        settings.reset();
    }
    wxString OnDisk(const char* key) { return SettingsFileText::Entry(settings->GetConfigFile(), key); }
    void WriteFile(const char* text)
    {
        store.reset();
        settings.reset();
        wxFFile(home + "/.KTB/KTB.conf", "w").Write(wxString::FromUTF8(text));
        settings.reset(new KTBSettings(home));
        settings->Open();
        store.reset(new WBKTBSettingsStore(*settings));
    }

    TempFolder scratch{"store"};
    wxString home = scratch.WxPath();
    std::unique_ptr<KTBSettings> settings;
    std::unique_ptr<WBKTBSettingsStore> store;
};
}

TEST_F(SettingsStoreTest, RememberedDeviceIsOnDiskAtOnce)
{
    EXPECT_FALSE(store->HasRememberedDevice());
    EXPECT_EQ(store->GetRememberedMAC(), "");

    store->SetRememberedDevice("0a:1b:2c:3d:4e:5f", "RVM-100");
    EXPECT_EQ(OnDisk("/Selected/MAC1"), "0a:1b:2c:3d:4e:5f");
    EXPECT_EQ(OnDisk("/Selected/ModelID"), "RVM-100");
    EXPECT_TRUE(store->HasRememberedDevice());
    EXPECT_EQ(store->GetRememberedMAC(), "0a:1b:2c:3d:4e:5f");

    store->ClearRememberedDevice();
    EXPECT_EQ(OnDisk("/Selected/MAC1"), "<absent>");
    EXPECT_EQ(OnDisk("/Selected/ModelID"), "<absent>");
    EXPECT_FALSE(store->HasRememberedDevice());
}

// The group counts, not its MAC text: the controller itself decides that a damaged
// text names no device.
TEST_F(SettingsStoreTest, AGroupWithADamagedMACStillCountsAsRemembered)
{
    WriteFile("[Selected]\nMAC1=00:1a:2b\n");
    EXPECT_TRUE(store->HasRememberedDevice());
    EXPECT_EQ(store->GetRememberedMAC(), "00:1a:2b");
    EXPECT_FALSE(settings->HasSelected());
}

TEST_F(SettingsStoreTest, JobsAddressAndShareListAreTheImporterKeys)
{
    wxString shares = "untouched";
    EXPECT_FALSE(store->GetJobsShareList(&shares));
    EXPECT_EQ(store->GetJobsAddress(), "");

    WriteFile("[Dorvik]\nIP=192.0.2.40\nShareList=\n");
    EXPECT_TRUE(store->GetJobsShareList(&shares));
    EXPECT_EQ(shares, "");   // present, but empty
    EXPECT_EQ(store->GetJobsAddress(), "192.0.2.40");

    WriteFile("[Dorvik]\nShareList=public,rw;music,r;\n");
    EXPECT_TRUE(store->GetJobsShareList(&shares));
    EXPECT_EQ(shares, "public,rw;music,r;");

    store->SetJobsAddress("192.0.2.70");
    EXPECT_EQ(OnDisk("/Dorvik/IP"), "192.0.2.70");
    EXPECT_EQ(settings->GetDorvikIP(), "192.0.2.70");
}

// The login's device's key is on disk with its MAC at once; one kept with another
// device's MAC is none.
TEST_F(SettingsStoreTest, TheJobsKeyIsKeptWithItsDevice)
{
    WriteFile("[Dorvik]\nMAC=00:1a:2b:3c:4d:5e\nKey=QUJD\nKeyMAC=00:1a:2b:3c:4d:66\n");
    EXPECT_EQ(store->GetJobsKey(), "");
    store->SetJobsKey("00:1a:2b:3c:4d:5e", "RUZH");
    EXPECT_EQ(OnDisk("/Dorvik/Key"), "RUZH");
    EXPECT_EQ(OnDisk("/Dorvik/KeyMAC"), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(store->GetJobsKey(), "RUZH");
}
