// The main screen as a real window under Xvfb: built, refreshed from a device
// record, painted (checked on a screenshot), hidden, dragged, and its buttons
// wired to the tool actions (with an opener and login doubles).
#include "core/KTBLanguage.h"
#include "core/KTBSettings.h"
#include "device/Adapter.h"
#include "device/NAS.h"
#include "device/NDUPacket.h"
#include "discovery/WBKTBController.h"
#include "tests/doubles/RecordingOpener.h"
#include "tests/doubles/RecordingShareMounter.h"
#include "ui/KTBWaitPopup.h"
#include "platform/ResourcePaths.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/LanguageCase.h"
#include "tests/gui/WindowFixture.h"
#include "tests/unit/discovery/ControllerTestSupport.h"
#include "tests/doubles/MemoryControllerStore.h"
#include "ui/ShellHost.h"
#include "ui/ConfigDlgLogic.h"
#include "ui/KTBPicture.h"
#include "ui/OpenModalDialogs.h"
#include "ui/WBKTB_ConfigDlg.h"
#include "ui/WBKTB_MainDlg.h"
#include "ui/WBKTB_PopWin.h"
#include "ui/WBKTB_SeekerDlg.h"

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace
{
using GuiTest::Screenshot;
using GuiTest::Settle;

struct Host : GuiTest::TestHost
{
    MemoryControllerStore store;
};

// A set-up device with two disks in RAID 1: 1 GB, half of it used.
NAS Device(const char* model, const char* hostName = "bramble-one")
{
    NAS nas;
    const unsigned char mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x01};
    const unsigned char mac2[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x02};
    nas.SetMAC(mac);
    nas.SetMAC2(mac2);
    nas.SetHostName(hostName);
    nas.SetModelID(model);
    nas.SetStatus(1);
    nas.SetIP("192.0.2.20");
    nas.SetIP2("0.0.0.0");
    nas.SetAccessIP("192.0.2.20");
    nas.SetWebGUIPort("80");
    nas.SetFirmwareVersion("LMW 1.10");
    nas.SetRevision("38400");
    nas.SetHDAmount(2);
    nas.SetRaidType("RAID1");
    nas.SetTotalVolSize("1048576");
    nas.SetTotalUsedSize("524288");
    return nas;
}

wxArrayString List(std::initializer_list<const char*> items)
{
    wxArrayString list;
    for (const char* item : items)
        list.Add(item);
    return list;
}

// Pixels of a screen rectangle that pass a colour test.
int CountPixels(const wxImage& image, const wxRect& rect, const std::function<bool(int, int, int)>& test)
{
    int n = 0;
    for (int y = rect.y; y < rect.GetBottom() && y < image.GetHeight(); ++y)
        for (int x = rect.x; x < rect.GetRight() && x < image.GetWidth(); ++x)
            if (test(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)))
                ++n;
    return n;
}

bool IsGreenInk(int r, int g, int b)
{
    return g > 90 && r < 60 && b < 60;
}

bool IsRedInk(int r, int g, int b)
{
    return r > 90 && g < 60 && b < 60;
}

bool IsDarkInk(int r, int g, int b)
{
    return r + g + b < 200;
}

void Click(wxWindow* control)
{
    wxCommandEvent click(wxEVT_BUTTON, control->GetId());
    click.SetEventObject(control);
    control->ProcessWindowEvent(click);
}

void Mouse(wxWindow* window, wxEventType type, int x, int y, bool leftDown)
{
    wxMouseEvent ev(type);
    ev.SetPosition(wxPoint(x, y));
    ev.SetLeftDown(leftDown);
    ev.SetEventObject(window);
    window->ProcessWindowEvent(ev);
}

struct MainDlgFixture : WindowFixture<Host>
{
    MainDlgFixture() : WindowFixture(Settings("maindlg", true))
    {
        host.controller.SetStore(&host.store);
        WBKTB_MainDlg::SetInfoTimerInterval(3600 * 1000);   // ticks are driven by hand
        dlg = new WBKTB_MainDlg(host, nullptr);
        Own(dlg);
        seeker = new WBKTB_SeekerDlg(host, dlg, ID_SEEKERDLG);
        KTBToolContext& tools = dlg->GetToolServices();
        tools.settings = host.settings.get();
        tools.opener = &opener;
        tools.loginPopup = [this](KTBLoginPrompt& prompt) {
            prompts.push_back(prompt);
            prompt.user = "admin";
            prompt.password = "secret";
            return loginResult;
        };
        tools.webAuth = [this](const wxString&, const wxString&, const wxString&, unsigned short, const wxString&) {
            // Runs on the tools' worker thread; a test may hold it there.
            std::unique_lock<std::mutex> lock(authMutex);
            authCalls++;
            authGate.wait(lock, [this] { return !holdAuth; });
            return wxString("tok123");
        };
    }
    void TearDown() override
    {
        ReleaseAuth();   // a held worker would keep the window's end waiting
        WindowFixture::TearDown();
        host.controller.SetStore(nullptr);
        WBKTB_MainDlg::SetInfoTimerInterval(0);
    }

    // Files the record in the controller's map and selects it.
    NAS* Select(const NAS& nas) { return SelectDevice(nas); }

    wxPoint ToolPos(int index) { return dlg->GetToolButton(index)->GetPosition(); }
    bool ToolShown(int index) { return dlg->GetToolButton(index)->IsShown(); }
    bool ToolOn(int index) { return dlg->GetToolButton(index)->IsEnabled(); }
    // Pumps events until the running tool action has ended.
    bool WaitForTool()
    {
        return GuiTest::PumpUntil([&] { return !dlg->IsToolRunning(); });
    }
    void ReleaseAuth()
    {
        std::lock_guard<std::mutex> lock(authMutex);
        holdAuth = false;
        authGate.notify_all();
    }

    WBKTB_MainDlg* dlg = nullptr;
    WBKTB_SeekerDlg* seeker = nullptr;
    RecordingOpener opener;
    std::vector<KTBLoginPrompt> prompts;
    int loginResult = 0;
    std::mutex authMutex;
    std::condition_variable authGate;
    bool holdAuth = false;
    int authCalls = 0;
};
}

TEST_F(MainDlgFixture, ConstructionPlacesEveryControl)
{
    EXPECT_EQ(ID_MAINDLG, dlg->GetId());
    EXPECT_EQ(wxSize(750, 550), dlg->GetSize());   // the background picture's size
    EXPECT_FALSE(dlg->IsShown());

    EXPECT_EQ(wxRect(100, 230, 100, 24), dlg->GetSeekerButton()->GetRect());
    EXPECT_EQ(wxRect(541, 174, 190, 24), dlg->GetWizardButton()->GetRect());
    EXPECT_EQ(wxPoint(683, 9), dlg->GetHelpButton()->GetPosition());
    EXPECT_EQ(wxPoint(12, 52), dlg->GetConfigButton()->GetPosition());
    EXPECT_EQ(wxPoint(100, 93), dlg->GetDeviceButton()->GetPosition());
    EXPECT_EQ(wxRect(450, 222, 244, 14), dlg->GetCapacityGauge()->GetRect());
    EXPECT_EQ(100, dlg->GetCapacityGauge()->GetRange());
    ASSERT_NE(nullptr, dlg->FindWindow(ID_MAINDLG_CLOSE));
    EXPECT_EQ(wxPoint(714, 9), dlg->FindWindow(ID_MAINDLG_CLOSE)->GetPosition());

    for (int id : {6480, 6489, 6493, 6494})
        EXPECT_EQ(nullptr, dlg->GetToolButton(id - 6479)) << id;
    // The twelve tools as built, before any refresh places them.
    const struct
    {
        int id;
        const char* label;
        wxPoint position;
        bool captionUnder;   // else the caption waits at (0, 0)
        bool shown;
    } tools[] = {
        {6479, "Media Player", {54, 331}, true, true},   {6481, "Dorvik", {151, 331}, true, true},
        {6482, "Network Drive", {248, 331}, true, true}, {6483, "Shared Folder", {345, 331}, true, true},
        {6486, "P2P Download", {442, 331}, true, true},  {6491, "Dropbox", {539, 331}, true, true},
        {6492, "myQuorvcloud", {539, 331}, false, true}, {6484, "eMule", {539, 311}, false, true},
        {6490, "SMART", {539, 311}, false, true},        {6485, "pyLoad", {636, 311}, false, true},
        {6487, "WordPress", {636, 311}, false, false},   {6488, "Gallery", {54, 418}, false, false},
    };
    for (const auto& tool : tools) {
        wxBitmapButton* button = dlg->GetToolButton(tool.id - 6479);
        ASSERT_NE(nullptr, button) << tool.label;
        EXPECT_EQ(tool.id, button->GetId()) << tool.label;
        EXPECT_EQ(tool.position, button->GetPosition()) << tool.label;
        EXPECT_EQ(tool.shown, button->IsShown()) << tool.label;
        wxStaticText* label = dlg->GetToolLabel(tool.id - 6479);
        ASSERT_NE(nullptr, label) << tool.label;
        EXPECT_EQ(tool.label, label->GetLabel()) << tool.label;
        EXPECT_EQ(tool.shown, label->IsShown()) << tool.label;
        if (tool.captionUnder) {
            const wxRect b = button->GetRect();
            EXPECT_EQ(b.y + b.height + 5, label->GetPosition().y) << tool.label;
            EXPECT_EQ(b.x + (b.width - label->GetSize().x) / 2, label->GetPosition().x) << tool.label;
        } else {
            EXPECT_EQ(wxPoint(0, 0), label->GetPosition()) << tool.label;
        }
    }

    EXPECT_EQ(0u, dlg->GetConfigMenu()->GetMenuItemCount());
    EXPECT_TRUE(dlg->GetInfoName().empty());
    EXPECT_TRUE(dlg->GetInfoTotal().empty());
    EXPECT_EQ(0, dlg->GetInfoStatus());
    EXPECT_FALSE(dlg->IsInfoTimerRunning());
    EXPECT_EQ(nullptr, dlg->GetWizardPages().start);
    EXPECT_EQ(nullptr, dlg->GetWizardPages().finalPage);
}

TEST_F(MainDlgFixture, LegacyDeviceShowsItsInformationAndPackageTools)
{
    NAS nas = Device("RVM590");   // legacy and new
    nas.SetPkgInstalled(List({"SMART", "Gallery", "eMule", "nzbget"}));
    Select(nas);
    dlg->RefreshInfo();

    EXPECT_EQ("bramble-one", dlg->GetInfoName());
    EXPECT_EQ("192.0.2.20", dlg->GetInfoIP());
    EXPECT_EQ("0a:1b:2c:3d:4e:01", dlg->GetInfoMAC());
    EXPECT_EQ("LMW 1.10", dlg->GetInfoFirmware());
    EXPECT_EQ("Total: 1.00 GB", dlg->GetInfoTotal());
    EXPECT_EQ("Used: 512.00 MB", dlg->GetInfoUsed());
    EXPECT_EQ("Free: 512.00 MB", dlg->GetInfoFree());
    EXPECT_EQ(1, dlg->GetInfoStatus());
    EXPECT_EQ(50, dlg->GetCapacityGauge()->GetValue());

    wxMenu* menu = dlg->GetConfigMenu();
    ASSERT_EQ(3u, menu->GetMenuItemCount());
    EXPECT_EQ(ID_MAINDLG_MENU_INITWIZARD, menu->FindItemByPosition(0)->GetId());
    EXPECT_EQ(ID_MAINDLG_MENU_SYSTEMSETTING, menu->FindItemByPosition(1)->GetId());
    EXPECT_EQ(ID_MAINDLG_MENU_ADMINISTRATION, menu->FindItemByPosition(2)->GetId());

    // Seven fixed tools in the first row, then the packages in the list's order.
    const struct
    {
        int tool;
        wxPoint cell;
    } cells[] = {
        {TOOL_MEDIAPLAYER, {54, 331}},   {TOOL_DORVIK, {151, 331}},      {TOOL_NETWORKDRIVE, {248, 331}},
        {TOOL_SHAREDFOLDER, {345, 331}}, {TOOL_P2PDOWNLOAD, {442, 331}}, {TOOL_DROPBOX, {539, 331}},
        {TOOL_CLOUD, {636, 331}},        {TOOL_SMART, {54, 438}},        {TOOL_EMULE, {151, 438}},
    };
    for (const auto& c : cells) {
        EXPECT_TRUE(ToolShown(c.tool)) << c.tool;
        EXPECT_EQ(c.cell, ToolPos(c.tool)) << c.tool;
        EXPECT_TRUE(ToolOn(c.tool)) << c.tool;
        EXPECT_TRUE(dlg->GetToolLabel(c.tool)->IsShown()) << c.tool;
        EXPECT_EQ(c.cell.y + dlg->GetToolButton(c.tool)->GetSize().y + 5, dlg->GetToolLabel(c.tool)->GetPosition().y);
    }
    for (int tool : {TOOL_GALLERY, TOOL_PYLOAD, TOOL_WORDPRESS})
        EXPECT_FALSE(ToolShown(tool)) << tool;
    EXPECT_EQ("Media Player", dlg->GetToolLabel(TOOL_MEDIAPLAYER)->GetLabel());

    // Picture centred over "DER Edider", which moves 40 pixels under it.
    const wxRect picture = dlg->GetDeviceButton()->GetRect();
    EXPECT_TRUE(dlg->GetDeviceButton()->IsShown());
    EXPECT_EQ(95, picture.y);
    EXPECT_EQ(100 + (100 - picture.width) / 2, picture.x);
    EXPECT_EQ(wxPoint(100, picture.y + picture.height + 40), dlg->GetSeekerButton()->GetPosition());
    EXPECT_FALSE(dlg->GetWizardButton()->IsShown());
}

TEST_F(MainDlgFixture, OtherModelShowsDesktopAndCloudTools)
{
    NAS nas = Device("RVX940");
    nas.SetPkgInstalled(List({"eMule"}));   // package tools are for legacy models only
    Select(nas);
    dlg->RefreshInfo();

    EXPECT_FALSE(dlg->IsLegacy());
    ASSERT_EQ(1u, dlg->GetConfigMenu()->GetMenuItemCount());
    EXPECT_EQ(ID_MAINDLG_MENU_SYSTEMSETTING, dlg->GetConfigMenu()->FindItemByPosition(0)->GetId());
    EXPECT_EQ("DeskTop", dlg->GetToolLabel(TOOL_MEDIAPLAYER)->GetLabel());
    EXPECT_EQ(wxPoint(54, 331), ToolPos(TOOL_MEDIAPLAYER));
    EXPECT_EQ(wxPoint(151, 331), ToolPos(TOOL_NETWORKDRIVE));
    EXPECT_EQ(wxPoint(248, 331), ToolPos(TOOL_SHAREDFOLDER));
    EXPECT_EQ(wxPoint(345, 331), ToolPos(TOOL_CLOUD));
    for (int tool : {TOOL_DORVIK, TOOL_P2PDOWNLOAD, TOOL_DROPBOX, TOOL_EMULE})
        EXPECT_FALSE(ToolShown(tool)) << tool;

    // A legacy model afterwards gets the full menu back from the same items.
    Select(Device("RVM560"));
    dlg->RefreshInfo();
    EXPECT_EQ(3u, dlg->GetConfigMenu()->GetMenuItemCount());
    EXPECT_FALSE(ToolShown(TOOL_CLOUD));
    Select(Device("RVX940"));
    dlg->RefreshInfo();
    EXPECT_EQ(1u, dlg->GetConfigMenu()->GetMenuItemCount());
}

TEST_F(MainDlgFixture, DiskStateDecidesStatusWizardButtonAndFixedTools)
{
    const struct
    {
        const char* name;
        int status;
        long disks;
        const char* raid;
        int shownStatus;
        bool wizard;
        bool fixedOn;
        bool packageOn;
    } cases[] = {
        {"ready", 1, 2, "RAID1", 1, false, true, true},          {"no disk", 1, 0, "RAID1", 9, false, false, true},
        {"no volume", 1, 2, "NONE", 5, true, false, true},       {"empty volume type", 1, 1, "", 5, true, false, true},
        {"down but ready", 3, 2, "JBOD", 3, false, true, false}, {"unreachable", 4, 2, "JBOD", 4, false, true, false},
    };
    for (const auto& c : cases) {
        NAS nas = Device("RVM590");
        nas.SetStatus(c.status);
        nas.SetHDAmount(c.disks);
        nas.SetRaidType(c.raid);
        nas.SetPkgInstalled(List({"eMule"}));
        Select(nas);
        dlg->RefreshInfo();
        EXPECT_EQ(c.shownStatus, dlg->GetInfoStatus()) << c.name;
        EXPECT_EQ(c.wizard, dlg->GetWizardButton()->IsShown()) << c.name;
        for (int tool : {TOOL_MEDIAPLAYER, TOOL_DORVIK, TOOL_NETWORKDRIVE, TOOL_CLOUD}) {
            EXPECT_EQ(c.fixedOn, ToolOn(tool)) << c.name << " tool " << tool;
            EXPECT_EQ(c.fixedOn, dlg->GetToolLabel(tool)->IsEnabled()) << c.name << " tool " << tool;
        }
        EXPECT_EQ(c.packageOn, ToolOn(TOOL_EMULE)) << c.name;
    }
}

TEST_F(MainDlgFixture, RefreshWithoutDeviceLeavesTheScreenAsItWas)
{
    Select(Device("RVM590"));
    dlg->RefreshInfo();
    dlg->Move(10, 20);
    host.controller.ClearSelected();
    dlg->RefreshInfo();
    EXPECT_EQ("bramble-one", dlg->GetInfoName());
    EXPECT_EQ(wxPoint(10, 20), dlg->GetPosition());
}

namespace
{
// Names of the files opened in a folder (not below it) while it is watched.
class OpenedFiles
{
public:
    explicit OpenedFiles(const wxString& folder)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, folder.fn_str(), IN_OPEN);
    }
    ~OpenedFiles()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Watching() const { return m_fd >= 0 && m_watch >= 0; }
    std::vector<std::string> Take()
    {
        std::vector<std::string> names;
        alignas(inotify_event) char buf[8192];
        ssize_t n;
        while ((n = read(m_fd, buf, sizeof buf)) > 0)
            for (char* p = buf; p < buf + n;) {
                const inotify_event* ev = reinterpret_cast<const inotify_event*>(p);
                names.push_back(ev->len ? ev->name : "");
                p += sizeof(inotify_event) + ev->len;
            }
        return names;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};
}

// Painting draws pictures read before; a refresh reads the device's picture
// only when the model, and so the picture, changes.
TEST_F(MainDlgFixture, PicturesAreReadOnceNotAtEveryPaint)
{
    // A bundle of its own, so that only this window's reads are seen.
    const wxString bundle = host.home + "/bundle";
    std::filesystem::create_directories((bundle + "/resource").ToStdString());
    std::filesystem::copy(std::string(BRAMBLE_TEST_BUNDLE_DIR) + "/resource", (bundle + "/resource").ToStdString(),
                          std::filesystem::copy_options::recursive);
    ResourcePaths::SetExecutableDirForTesting(bundle);
    WBKTB_MainDlg* screen = new WBKTB_MainDlg(host, nullptr);
    int paints = 0;
    screen->Bind(wxEVT_PAINT, [&paints](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    });
    Select(Device("RVM590"));
    screen->Show();
    Settle();

    OpenedFiles opened(bundle + "/resource");
    ASSERT_TRUE(opened.Watching());
    const int paintsBefore = paints;
    for (int i = 0; i < 3; ++i) {
        screen->RefreshInfo();
        screen->Refresh();
        screen->Update();
        Settle();
    }
    EXPECT_GT(paints, paintsBefore) << "the screen was not painted";
    EXPECT_EQ(std::vector<std::string>(), opened.Take()) << "pictures read again for the same device";

    Select(Device("RVM170"));   // another model: its picture is read, once
    screen->RefreshInfo();
    screen->RefreshInfo();
    Settle();
    EXPECT_EQ(std::vector<std::string>{"rvm170_p.png"}, opened.Take());
    screen->Destroy();
    GuiTest::Pump();
}

// Start-up makes the main screen but none of its controls: they come when it
// is first shown or refreshed from a device, whichever is first.
TEST_F(MainDlgFixture, ControlsAreMadeWhenTheScreenIsFirstShownOrRefreshed)
{
    Select(Device("RVM590"));
    for (bool refresh : {false, true}) {
        WBKTB_MainDlg* screen = new WBKTB_MainDlg(host, nullptr);
        EXPECT_TRUE(screen->GetChildren().empty()) << "controls made at construction";
        EXPECT_EQ(wxSize(750, 550), screen->GetSize());
        if (refresh)
            screen->RefreshInfo();
        else
            screen->Show();
        Settle();
        EXPECT_NE(nullptr, screen->FindWindow(ID_MAINDLG_CLOSE)) << (refresh ? "refreshed" : "shown");
        screen->Destroy();
        GuiTest::Pump();
    }
}

// A window's background gives its size at once and its pixels at the first
// paint; what cannot be read leaves the size the window asked for.
TEST(BackgroundPicture, SizeAtOncePixelsWhenFirstPainted)
{
    ResourcePaths::SetExecutableDirForTesting(BRAMBLE_TEST_BUNDLE_DIR);
    KTBBackgroundPicture background(wxString(BRAMBLE_BUNDLE_PREFIX) + "resource/main_bg.png", wxSize(1, 1));
    EXPECT_EQ(wxSize(750, 550), background.GetSize());
    EXPECT_FALSE(background.IsLoaded());
    ASSERT_TRUE(background.Get().IsOk());
    EXPECT_EQ(wxSize(750, 550), background.Get().GetSize());

    const std::string notPicture = std::filesystem::temp_directory_path() / "bramble-not-a-picture.png";
    std::ofstream(notPicture) << "\x89PNG\r\n\x1a\nIHDR but cut short";
    for (const wxString& path : {wxString("resource/no_such_picture.png"), wxString(notPicture)}) {
        KTBBackgroundPicture missing(path, wxSize(650, 490));
        EXPECT_EQ(wxSize(650, 490), missing.GetSize()) << path;
        EXPECT_FALSE(missing.Get().IsOk()) << path;
    }
    std::remove(notPicture.c_str());
    ResourcePaths::SetExecutableDirForTesting(wxString());
}

TEST_F(MainDlgFixture, ShowingRefreshesAndCentres)
{
    Select(Device("RVM590", "centre-me"));
    dlg->Show();
    Settle();
    EXPECT_EQ("centre-me", dlg->GetInfoName());   // the init-dialog event refreshed it
    dlg->Move(5, 5);
    host.controller.GetSelectedNAS()->SetHostName("renamed");
    dlg->RefreshInfo();
    const wxSize screen = wxGetDisplaySize();
    EXPECT_EQ(wxPoint((screen.x - 750) / 2, (screen.y - 550) / 2), dlg->GetPosition());
    EXPECT_EQ("renamed", dlg->GetInfoName());
}

TEST_F(MainDlgFixture, SilentDeviceLoadsThenGivesUpOnThe31stTick)
{
    NAS nas = Device("RVM590", "");
    nas.SetLastSeen(1000);   // it answered, without its name
    Select(nas);
    dlg->Show();
    Settle();

    EXPECT_EQ("Loading ...", dlg->GetInfoName());
    EXPECT_EQ("Loading ...", dlg->GetInfoTotal());
    EXPECT_EQ(4, dlg->GetInfoStatus());
    EXPECT_FALSE(dlg->GetDeviceButton()->IsShown());
    EXPECT_FALSE(ToolShown(TOOL_MEDIAPLAYER));
    EXPECT_TRUE(dlg->IsInfoTimerRunning());
    dlg->Raise();
    Settle();
    const wxImage shot = Screenshot("main_screen_loading.png");
    ASSERT_TRUE(shot.IsOk());
    const wxPoint origin = dlg->GetScreenPosition();
    EXPECT_GT(CountPixels(shot, wxRect(origin.x + 90, origin.y + 185, 120, 20), IsDarkInk), 40);   // "Loading ..."
    EXPECT_GT(CountPixels(shot, wxRect(origin.x + 450, origin.y + 182, 200, 20), IsRedInk), 20);   // "Unreachable"

    wxTimer timer;
    wxTimerEvent tick(timer);
    for (int i = 0; i < 5; ++i)
        dlg->OnInfoTimer(tick);
    dlg->RefreshInfo();   // a second refresh keeps the running count
    EXPECT_EQ(5, dlg->GetInfoTicks());
    for (int i = 5; i < 30; ++i)
        dlg->OnInfoTimer(tick);
    EXPECT_TRUE(dlg->IsShown());
    EXPECT_TRUE(dlg->IsInfoTimerRunning());

    dlg->OnInfoTimer(tick);   // the 31st
    Settle();
    EXPECT_FALSE(dlg->IsInfoTimerRunning());
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_TRUE(seeker->IsShown());
    EXPECT_EQ(nullptr, host.controller.GetSelectedNAS());   // a new search started
    seeker->Hide();
}

// A remembered device that has not answered at all in this run (switched off at
// the start) is said so, with the MAC the program knows, instead of "Loading
// ...": name and caption say it has not answered, and what is not known shows as
// "-". The wait for it runs as for any record not complete.
TEST_F(MainDlgFixture, ADeviceThatHasNotAnsweredIsSaidSo)
{
    NAS nas;
    const unsigned char mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x01};
    nas.SetMAC(mac);
    nas.SetModelID("RVM590");
    Select(nas);
    dlg->Show();
    Settle();
    EXPECT_EQ("Not answered yet", dlg->GetInfoName());
    EXPECT_EQ("0a:1b:2c:3d:4e:01", dlg->GetInfoMAC());
    for (const wxString& unknown :
         {dlg->GetInfoIP(), dlg->GetInfoFirmware(), dlg->GetInfoTotal(), dlg->GetInfoUsed(), dlg->GetInfoFree()})
        EXPECT_EQ("-", unknown);
    EXPECT_FALSE(dlg->GetDeviceButton()->IsShown());
    EXPECT_TRUE(dlg->IsInfoTimerRunning());
    dlg->Raise();
    Settle();
    const wxImage shot = Screenshot("main_screen_not_answered.png");
    ASSERT_TRUE(shot.IsOk());
    const wxPoint origin = dlg->GetScreenPosition();
    EXPECT_GT(CountPixels(shot, wxRect(origin.x + 60, origin.y + 185, 180, 20), IsDarkInk), 40);   // the caption
}

// While a dispute on the device is kept, the end of the wait for its answer opens
// the device list as the tools do, without a search: the remembered device and its
// selection stay for the user's choice there.
TEST_F(MainDlgFixture, GivingUpInADisputeKeepsTheRememberedDevice)
{
    const wxString mac = Select(Device("RVM590", ""))->GetMACText().Lower();
    host.SetDispute(mac, "192.0.2.20", {"192.0.2.66"});
    ASSERT_EQ(mac, host.store.GetRememberedMAC().Lower());
    dlg->Show();
    Settle();
    wxTimer timer;
    wxTimerEvent tick(timer);
    for (int i = 0; i < 31; ++i)
        dlg->OnInfoTimer(tick);
    Settle();
    EXPECT_FALSE(dlg->IsInfoTimerRunning());
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_TRUE(seeker->IsShown());
    ASSERT_NE(nullptr, host.controller.GetSelectedNAS());
    EXPECT_EQ(mac, host.controller.GetSelectedNAS()->GetMACText().Lower());
    EXPECT_EQ(mac, host.store.GetRememberedMAC().Lower());
    seeker->Hide();
}

// The wait gives up while a warning is open over the main screen: the device
// list shows only once the warning is answered, never above it.
TEST_F(MainDlgFixture, GivingUpUnderAModalWindowWaitsForItsAnswer)
{
    OpenModalDialogs modals;
    modals.Register();
    Select(Device("RVM590", ""));
    dlg->Show();
    Settle();
    WBKTB_PopWin* warning = new WBKTB_PopWin(dlg, wxEmptyString, POPWIN_WARNING);
    warning->SetMessage("A warning the user has not answered.");
    bool listUnderWarning = true, mainUnderWarning = false;
    warning->CallAfter([&] {
        wxTimer timer;
        wxTimerEvent tick(timer);
        for (int i = 0; i < 31; ++i)
            dlg->OnInfoTimer(tick);
        Settle();
        listUnderWarning = seeker->IsShown();
        mainUnderWarning = dlg->IsShown();
        warning->EndModal(0);
    });
    warning->ShowModal();
    warning->Destroy();
    EXPECT_FALSE(dlg->IsInfoTimerRunning());
    EXPECT_FALSE(listUnderWarning) << "the device list showed while the warning was open";
    EXPECT_TRUE(mainUnderWarning);
    EXPECT_TRUE(GuiTest::PumpUntil([&] { return seeker->IsShown(); })) << "the device list after the answer";
    EXPECT_FALSE(dlg->IsShown());
    seeker->Hide();
    modals.Unregister();
}

TEST_F(MainDlgFixture, AnswerDuringTheWaitStopsTheTimer)
{
    NAS* nas = Select(Device("RVM590", ""));
    dlg->RefreshInfo();
    wxTimer timer;
    wxTimerEvent tick(timer);
    for (int i = 0; i < 9; ++i)
        dlg->OnInfoTimer(tick);
    nas->SetHostName("late-answer");
    dlg->RefreshInfo();
    EXPECT_EQ("late-answer", dlg->GetInfoName());
    dlg->OnInfoTimer(tick);
    EXPECT_FALSE(dlg->IsInfoTimerRunning());
    EXPECT_FALSE(seeker->IsShown());
}

TEST_F(MainDlgFixture, ScreenshotShowsStatusColourAndDeviceCaption)
{
    const struct
    {
        const char* file;
        int status;
        const char* raid;
        bool green;
    } cases[] = {
        {"main_screen_online.png", 1, "RAID1", true},
        {"main_screen_init_network.png", 6, "RAID1", true},
        {"main_screen_initializing.png", 7, "RAID1", false},
        {"main_screen_uninitialized.png", 1, "NONE", false},   // shown as "Uninitialized"
    };
    for (const auto& c : cases) {
        NAS nas = Device("RVM590", "shot-device");
        nas.SetStatus(c.status);
        nas.SetRaidType(c.raid);
        nas.SetPkgInstalled(List({"eMule", "pyLoad", "SMART", "WordPress", "gallery"}));
        Select(nas);
        dlg->Show();
        dlg->RefreshInfo();
        dlg->Raise();
        Settle();

        const wxImage shot = Screenshot(c.file);
        ASSERT_TRUE(shot.IsOk()) << "no screenshot";
        const wxPoint origin = dlg->GetScreenPosition();
        const wxRect status(origin.x + 450, origin.y + 182, 200, 20);
        const int green = CountPixels(shot, status, IsGreenInk);
        const int red = CountPixels(shot, status, IsRedInk);
        if (c.green) {
            EXPECT_GT(green, 20) << c.file;
            EXPECT_EQ(0, red) << c.file;
        } else {
            EXPECT_GT(red, 20) << c.file;
            EXPECT_EQ(0, green) << c.file;
        }

        // The device caption under the picture: dark text on the light panel.
        const wxRect device = dlg->GetDeviceButton()->GetRect();
        const wxRect caption(origin.x + 20, origin.y + device.GetBottom() + 10, 230, 22);
        EXPECT_GT(CountPixels(shot, caption, IsDarkInk), 60) << c.file;
        // The same strip is plain background before the first device is shown.
    }
}

TEST_F(MainDlgFixture, EscapeAndCloseButtonHideTheWindow)
{
    Select(Device("RVM590"));
    const std::function<void()> ways[] = {
        [this] {
            wxKeyEvent key(wxEVT_CHAR_HOOK);
            key.m_keyCode = WXK_ESCAPE;
            key.SetEventObject(dlg->GetSeekerButton());
            dlg->ProcessWindowEvent(key);
        },
        [this] {
            wxKeyEvent key(wxEVT_KEY_DOWN);
            key.m_keyCode = WXK_ESCAPE;
            key.SetEventObject(dlg);
            dlg->ProcessWindowEvent(key);
        },
        [this] { Click(dlg->FindWindow(ID_MAINDLG_CLOSE)); },
    };
    for (const auto& hide : ways) {
        dlg->Show();
        Settle();
        ASSERT_TRUE(dlg->IsShown());
        hide();
        Settle();
        EXPECT_FALSE(dlg->IsShown());
    }
    EXPECT_EQ("bramble-one", dlg->GetInfoName());   // hiding keeps everything
}

TEST_F(MainDlgFixture, DragMovesTheWindow)
{
    Select(Device("RVM590"));
    dlg->Show();
    dlg->Raise();
    Settle();
    const wxPoint before = dlg->GetPosition();

    // A press on the empty strip above the tools, dragged 60 right and 40 down.
    wxUIActionSimulator sim;
    const wxPoint start = dlg->ClientToScreen(wxPoint(400, 290));
    sim.MouseMove(start);
    Settle();
    sim.MouseDown();
    Settle();
    for (int step = 1; step <= 4; ++step) {
        sim.MouseMove(start + wxPoint(15 * step, 10 * step));
        Settle();
    }
    sim.MouseUp();
    Settle();
    EXPECT_EQ(before + wxPoint(60, 40), dlg->GetPosition());
    EXPECT_FALSE(dlg->HasCapture());
}

TEST_F(MainDlgFixture, PressOnConfigurationCaptionPostsTheMenuClick)
{
    Select(Device("RVM590"));
    dlg->Show();
    Settle();
    int clicks = 0;
    // Caught before the menu would pop up.
    dlg->Bind(
        wxEVT_BUTTON, [&clicks](wxCommandEvent&) { ++clicks; }, ID_MAINDLG_CONFIG);

    const struct
    {
        wxPoint at;
        bool opens;
    } presses[] = {{{134, 72}, true}, {{100, 60}, true}, {{135, 60}, false}, {{100, 73}, false}, {{100, 52}, false}};
    for (const auto& p : presses) {
        clicks = 0;
        Mouse(dlg, wxEVT_LEFT_DOWN, p.at.x, p.at.y, true);
        EXPECT_EQ(0, clicks) << "queued, not run at once";
        Mouse(dlg, wxEVT_LEFT_UP, p.at.x, p.at.y, false);
        GuiTest::Pump();
        EXPECT_EQ(p.opens ? 1 : 0, clicks) << p.at.x << "," << p.at.y;
        EXPECT_FALSE(dlg->HasCapture());
    }
}

// With nothing selected (a Refresh in the device list dropped the selection while
// the main screen still showed the device), no tool sends anything, and none is
// silent: each says so in a window and opens the device list.
TEST_F(MainDlgFixture, HandlersDoNothingWithoutASelectedDevice)
{
    Select(Device("RVX940"));
    dlg->RefreshInfo();
    host.controller.ClearSelected();
    NAS* working = host.controller.GetWorkingNAS();

    wxCommandEvent none;
    std::vector<std::function<void()>> uses;
    for (int index : {TOOL_MEDIAPLAYER, TOOL_NETWORKDRIVE, TOOL_SHAREDFOLDER, TOOL_CLOUD})
        uses.push_back([this, index]() { Click(dlg->GetToolButton(index)); });
    uses.push_back([this]() { Click(dlg->GetWizardButton()); });
    uses.push_back([&]() { dlg->OnDorvikButton(none); });
    uses.push_back([&]() { dlg->OnEmuleButton(none); });
    uses.push_back([&]() { dlg->OnMenuAdministration(none); });
    uses.push_back([&]() { dlg->OnMenuInitWizard(none); });
    uses.push_back([&]() { dlg->OnMenuSystemSetting(none); });
    for (size_t i = 0; i < uses.size(); ++i) {
        SCOPED_TRACE(i);
        seeker->Hide();
        GuiTest::ModalCapture capture;
        uses[i]();
        Settle();
        ASSERT_EQ(1u, capture.shown.size());
        EXPECT_EQ("Warning", capture.shown[0].title);
        EXPECT_EQ("The device is no longer selected. Please choose it again.", capture.shown[0].message);
        EXPECT_TRUE(seeker->IsShown());
        EXPECT_FALSE(dlg->IsToolRunning());
    }

    EXPECT_TRUE(prompts.empty());
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_EQ(working, host.controller.GetWorkingNAS());   // no copy was made
    seeker->Hide();
}

// The wizard button waits in a dispute as every other road to the device's pages
// does, whichever page it opens: the wizard of a legacy model, the web login of
// any other.
TEST_F(MainDlgFixture, TheWizardButtonWaitsInADispute)
{
    for (const char* model : {"RVM590", "RVX940"}) {
        SCOPED_TRACE(model);
        NAS nas = Device(model);
        nas.SetRaidType("NONE");   // the button shows
        const wxString mac = Select(nas)->GetMACText().Lower();
        host.SetDispute(mac, "192.0.2.20", {"192.0.2.66"});
        dlg->RefreshInfo();
        ASSERT_TRUE(dlg->GetWizardButton()->IsShown());
        seeker->Hide();
        NAS* working = host.controller.GetWorkingNAS();
        {
            GuiTest::ModalCapture capture;
            Click(dlg->GetWizardButton());
            Settle();
            ASSERT_EQ(1u, capture.shown.size());
            EXPECT_NE(wxNOT_FOUND, capture.shown[0].message.Find("is disputed")) << capture.shown[0].message;
        }
        EXPECT_TRUE(seeker->IsShown());
        EXPECT_TRUE(opener.opened.empty());
        EXPECT_EQ(working, host.controller.GetWorkingNAS());   // no copy was made
        seeker->Hide();
        host.SetDispute("", "", {});
    }
}

// A device whose address is disputed (another host answers for it elsewhere) is shown
// so, and every tool that would send a login, a password or a share's credentials,
// the settings dialog and the wizard send nothing: a window says why, and the device
// list, where the user chooses, shows. Once settled, the tools go on.
TEST_F(MainDlgFixture, ADisputedDeviceIsShownSoAndItsToolsWait)
{
    NAS nas = Device("RVM590");
    nas.SetPkgInstalled(List({"eMule"}));
    nas.SetShareList(List({"public,rw"}));
    const wxString mac = Select(nas)->GetMACText().Lower();
    host.SetDispute(mac, "192.0.2.20", {"192.0.2.66"});
    dlg->RefreshInfo();
    EXPECT_TRUE(dlg->IsShownDisputed());
    EXPECT_EQ("192.0.2.20", dlg->GetInfoIP());
    NAS* working = host.controller.GetWorkingNAS();
    wxCommandEvent none;
    const struct
    {
        const char* name;
        std::function<void()> use;
    } uses[] = {
        {"the Dorvik login", [&]() { Click(dlg->GetToolButton(TOOL_DORVIK)); }},
        {"a tool page", [&]() { Click(dlg->GetToolButton(TOOL_EMULE)); }},
        {"Shared Folder", [&]() { Click(dlg->GetToolButton(TOOL_SHAREDFOLDER)); }},
        {"Network Drive", [&]() { Click(dlg->GetToolButton(TOOL_NETWORKDRIVE)); }},
        {"Open Destination Folder", [&]() { dlg->OpenShareFolder("public", "door"); }},
        {"Administration", [&]() { dlg->OnMenuAdministration(none); }},
        {"System Setting", [&]() { dlg->OnMenuSystemSetting(none); }},
        {"the wizard", [&]() { dlg->OnMenuInitWizard(none); }},
    };
    for (const auto& u : uses) {
        SCOPED_TRACE(u.name);
        seeker->Hide();
        GuiTest::ModalCapture capture;
        u.use();
        Settle();
        ASSERT_EQ(1u, capture.shown.size());
        EXPECT_EQ("Warning", capture.shown[0].title);
        EXPECT_NE(wxNOT_FOUND, capture.shown[0].message.Find("is disputed")) << capture.shown[0].message;
        EXPECT_NE(wxNOT_FOUND, capture.shown[0].message.Find("192.0.2.66")) << capture.shown[0].message;
        EXPECT_TRUE(seeker->IsShown());
        EXPECT_FALSE(dlg->IsToolRunning());
    }
    EXPECT_TRUE(prompts.empty());
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_EQ(working, host.controller.GetWorkingNAS());   // no copy was made
    EXPECT_FALSE(host.settings->HasDorvikLogin());
    seeker->Hide();

    // Settled: the device is shown as it is, and its tools go on.
    host.SetDispute("", "", {});
    dlg->RefreshInfo();
    EXPECT_FALSE(dlg->IsShownDisputed());
    Click(dlg->GetToolButton(TOOL_DORVIK));
    Settle();
    EXPECT_EQ(1u, prompts.size());
}

// The user took a reset device's new key from its row: until it answers with
// that key and the wait that places it ends, the main screen says it is looked
// for, with no address, and its tools send nothing (a window says why and what
// to do) wherever its row was; placed, it shows where it is and they go on.
TEST_F(MainDlgFixture, ToolsWaitUntilADeviceTakenWithItsNewKeyAnswers)
{
    const unsigned char mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x01};
    const unsigned char hostMAC[6] = {0x02, 0, 0, 0, 0, 0x10};   // the adapter's
    host.store.jobsMAC = "0a:1b:2c:3d:4e:01";
    host.store.jobsAddress = "192.0.2.21";
    host.store.jobsKey = "T0xES0VZ";
    host.store.jobsKeyMAC = "0a:1b:2c:3d:4e:01";
    host.controller.SetStore(&host.store);   // the key kept is the device's
    std::shared_ptr<long long> now = std::make_shared<long long>(0);
    host.controller.GetPlacementWaits().SetClock([now]() { return *now; });
    const ctrltest::Bytes answer =
        ctrltest::Datagram(0x02, 2, hostMAC,
                           ctrltest::DiscoverBody(mac, 1, "192.0.2.35", "255.255.255.0",
                                                  "NAS_ID:" + ctrltest::SplitMAC(mac) + "\tKEY:TkVXS0VZ", "nas-1"));
    host.controller.StartDiscovery();
    host.controller.HandleDatagram(answer.data(), answer.size(), "192.0.2.35", nullptr);
    ASSERT_EQ(1u, host.controller.GetAllNAS().size());
    ASSERT_TRUE(host.controller.TakeNewKey(&host.controller.GetAllNAS().begin()->second));
    dlg->RefreshInfo();
    // Where its row was may be another host's now: no address, and no alarm.
    EXPECT_EQ("-", dlg->GetInfoIP());
    EXPECT_EQ("Looked for with its new key", dlg->GetInfoStatusLine().text);
    EXPECT_EQ(STATUS_TONE_NEUTRAL, dlg->GetInfoStatusLine().tone);
    wxCommandEvent none;
    {
        GuiTest::ModalCapture capture;
        dlg->OnMenuAdministration(none);
        Settle();
        ASSERT_EQ(1u, capture.shown.size());
        EXPECT_EQ("Warning", capture.shown[0].title);
        const wxString& said = capture.shown[0].message;
        EXPECT_NE(wxNOT_FOUND, said.Find("is being looked for where it answers with its new key")) << said;
        // What to do while it stays silent: nothing but switch it on.
        EXPECT_NE(wxNOT_FOUND, said.Find("switch it on")) << said;
        EXPECT_NE(wxNOT_FOUND, said.Find("by itself")) << said;
        EXPECT_EQ(wxNOT_FOUND, said.Find("try again")) << said;
    }
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(0, authCalls);
    EXPECT_FALSE(dlg->IsToolRunning());

    // It answers with its key; the wait ends: the tools go on.
    host.controller.HandleDatagram(answer.data(), answer.size(), "192.0.2.35", nullptr);
    *now += PlacementWaits::kWaitMs;
    host.controller.GetPlacementWaits().End();
    // Asked as the wait ends, it answers there again.
    host.controller.HandleDatagram(answer.data(), answer.size(), "192.0.2.35", nullptr);
    EXPECT_FALSE(host.controller.IsSeekingNewKey(host.controller.GetSelectedNAS()));
    dlg->RefreshInfo();
    EXPECT_EQ("192.0.2.35", dlg->GetInfoIP());
    EXPECT_EQ(GetStatusDisplayName(dlg->GetInfoStatus()), dlg->GetInfoStatusLine().text);
    EXPECT_NE(STATUS_TONE_NEUTRAL, dlg->GetInfoStatusLine().tone);
    {
        GuiTest::ModalCapture capture;
        dlg->OnMenuAdministration(none);
        WaitForTool();
        for (const auto& shown : capture.shown)
            EXPECT_EQ(wxNOT_FOUND, shown.message.Find("is being looked for")) << shown.message;
    }
    EXPECT_EQ(1, authCalls);
}

// The remembered device answered at start-up, and was switched off before the
// wait its answer began ended: asked then, it did not answer. Until it is heard
// and placed again, the main screen says what the upload queue's rows say, in
// neither green nor red, with no address; placed, it shows where it is and its
// status. The window follows the controller's word as the program's does: told
// that the selected device changed, it refreshes.
TEST_F(MainDlgFixture, ADeviceNotPlacedIsShownLookedForUntilItIs)
{
    const unsigned char mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x01};
    const unsigned char hostMAC[6] = {0x02, 0, 0, 0, 0, 0x10};   // the adapter's
    struct ScreenListener : ctrltest::RecordingListener
    {
        WBKTB_MainDlg* dlg = nullptr;
        void OnSelectedDeviceChanged() override
        {
            RecordingListener::OnSelectedDeviceChanged();
            dlg->RefreshInfo();
        }
    } listener;
    listener.dlg = dlg;
    listener.store = &host.store;
    struct Unhook
    {
        WBKTBController& controller;
        ~Unhook()
        {
            controller.SetListener(nullptr);
            controller.SetQueries(nullptr);
        }
    } unhook{host.controller};
    host.controller.SetListener(&listener);
    host.controller.SetQueries(&listener);
    host.store.Remember("0a:1b:2c:3d:4e:01");
    host.store.jobsAddress = "192.0.2.20";
    long long now = 0;
    host.controller.GetPlacementWaits().SetClock([&now]() { return now; });
    host.controller.GetPlacementWaits().SetOneShot([](int) {});
    const ctrltest::Bytes answer = ctrltest::Datagram(
        0x02, 2, hostMAC,
        ctrltest::DiscoverBody(mac, 1, "192.0.2.20", "255.255.255.0",
                               "NAS_ID:" + ctrltest::SplitMAC(mac) + "\tKEY:T0xES0VZ\thdAmount:2\traidType:RAID1",
                               "nas-1"));
    const auto shows = [this](const char* status, MainStatusTone tone, const char* ip) {
        EXPECT_EQ(status, dlg->GetInfoStatusLine().text);
        EXPECT_EQ(tone, dlg->GetInfoStatusLine().tone);
        EXPECT_EQ(ip, dlg->GetInfoIP());
    };
    ASSERT_EQ(NDU_OK, host.controller.ContactRemembered(mac, "RVM590", 600000));
    host.controller.HandleDatagram(answer.data(), answer.size(), "192.0.2.20", nullptr);
    ASSERT_EQ("nas-1", dlg->GetInfoName());
    {
        SCOPED_TRACE("heard: the wait its answer began runs");
        shows("Checking the device", STATUS_TONE_NEUTRAL, "-");
    }

    // Switched off: asked as the wait ends, it does not answer.
    now += PlacementWaits::kWaitMs;
    host.controller.GetPlacementWaits().End();
    now += PlacementWaits::kLastAnswerMs;
    host.controller.GetPlacementWaits().End();
    {
        SCOPED_TRACE("not heard as the wait ended");
        shows("Looking for the device", STATUS_TONE_NEUTRAL, "-");
        EXPECT_EQ("nas-1", dlg->GetInfoName());
    }

    // Switched on again: asked for, it answers, and is placed as its wait ends.
    ASSERT_EQ(NDU_OK, host.controller.SendGetConfig());
    host.controller.HandleDatagram(answer.data(), answer.size(), "192.0.2.20", nullptr);
    {
        SCOPED_TRACE("heard again");
        shows("Checking the device", STATUS_TONE_NEUTRAL, "-");
    }
    now += PlacementWaits::kWaitMs;
    host.controller.GetPlacementWaits().End();
    host.controller.HandleDatagram(answer.data(), answer.size(), "192.0.2.20", nullptr);
    {
        SCOPED_TRACE("placed");
        shows("Online", STATUS_TONE_GREEN, "192.0.2.20");
    }
}

// Start-up leaves the settings dialog unmade; System Setting makes it over
// the main screen, filled from the selected device, and keeps it for the next time.
TEST_F(MainDlgFixture, SystemSettingMakesItsDialogAtItsFirstUse)
{
    Select(Device("RVM-480", "bramble-two"));
    dlg->RefreshInfo();
    EXPECT_EQ(nullptr, wxWindow::FindWindowById(ID_MAINDLG_CONFIGDLG, dlg));
    WBKTB_ConfigDlg* first = nullptr;
    for (int use = 0; use < 2; ++use) {
        GuiTest::ModalCapture capture(wxID_CANCEL);
        wxCommandEvent none;
        dlg->OnMenuSystemSetting(none);
        ASSERT_EQ(1u, capture.shown.size()) << "use " << use;
        EXPECT_EQ("System Settings", capture.shown[0].title);
        WBKTB_ConfigDlg* settings = dynamic_cast<WBKTB_ConfigDlg*>(wxWindow::FindWindowById(ID_MAINDLG_CONFIGDLG, dlg));
        ASSERT_NE(nullptr, settings);
        EXPECT_EQ(dlg, settings->GetParent());
        EXPECT_EQ("bramble-two", settings->GetEntries().hostName);
        if (!first)
            first = settings;
        EXPECT_EQ(first, settings) << "made once";
    }
}

TEST_F(MainDlgFixture, ToolButtonsLogInAndOpenTheirPages)
{
    NAS nas = Device("RVM590");
    nas.SetPkgInstalled(List({"eMule"}));
    Select(nas);
    dlg->RefreshInfo();

    Click(dlg->GetToolButton(TOOL_EMULE));
    ASSERT_TRUE(WaitForTool());
    ASSERT_EQ(1u, prompts.size());
    EXPECT_EQ(0x0111, prompts[0].flags);
    ASSERT_EQ(1u, opener.opened.size());
    EXPECT_TRUE(opener.opened[0].StartsWith("http://192.0.2.20/")) << opener.opened[0];
    EXPECT_NE(wxNOT_FOUND, opener.opened[0].Find("tok123")) << opener.opened[0];
    EXPECT_EQ("tok123", host.controller.GetSelectedNAS()->GetAuthToken());
    EXPECT_EQ("admin", host.settings->ReadLogin(KTB_LOGIN_WEB, nas.GetMACText()).username);

    // A cancelled login opens nothing.
    loginResult = 1;
    Click(dlg->GetToolButton(TOOL_MEDIAPLAYER));
    EXPECT_FALSE(dlg->IsToolRunning());
    EXPECT_EQ(2u, prompts.size());
    EXPECT_EQ(1u, opener.opened.size());

    Click(dlg->GetToolButton(TOOL_CLOUD));   // no login
    EXPECT_EQ(2u, prompts.size());
    ASSERT_EQ(2u, opener.opened.size());
    EXPECT_EQ(wxString(KTB_CLOUD_PORTAL_URL), opener.opened[1]);
}

// What a tool tells the user (here a share the device refused to mount) stands in the
// program's message box, with its icon and margins, over the main screen.
TEST_F(MainDlgFixture, ToolWarningsStandInTheProgramsMessageBox)
{
    NAS nas = Device("RVX940");
    nas.SetShareList(List({"public,rw"}));
    Select(nas);
    dlg->RefreshInfo();
    RecordingShareMounter mounter;
    ShareMountResult refused;
    refused.cause = ShareMountCause::Refused;
    refused.message = "gio: smb://WORKGROUP;admin@192.0.2.20/public/: Permission denied";
    mounter.results = {refused};
    KTBToolContext& tools = dlg->GetToolServices();
    tools.mounter = &mounter;
    tools.homeDir = host.home;
    GuiTest::ModalCapture capture;
    Click(dlg->GetToolButton(TOOL_SHAREDFOLDER));
    ASSERT_TRUE(WaitForTool());
    ASSERT_EQ(capture.shown.size(), 1u);
    EXPECT_EQ(capture.shown[0].className, "MessageBoxDlg");
    EXPECT_EQ(capture.shown[0].title, "Warning");
    EXPECT_EQ(capture.shown[0].parent, dlg);
    EXPECT_NE(capture.shown[0].message.Find("\"public\" could not be mounted: the device refused the user name or "
                                            "password."),
              wxNOT_FOUND)
        << capture.shown[0].message;
    tools.mounter = nullptr;
}

TEST_F(MainDlgFixture, WhileAToolWaitsForTheDeviceOtherClicksDoNothing)
{
    NAS nas = Device("RVM590");
    nas.SetPkgInstalled(List({"eMule"}));
    Select(nas);
    dlg->RefreshInfo();
    dlg->Show();

    holdAuth = true;
    Click(dlg->GetToolButton(TOOL_EMULE));
    ASSERT_EQ(1u, prompts.size());
    EXPECT_TRUE(dlg->IsToolRunning());
    // The window keeps handling events, and its wait popup is up.
    GuiTest::Pump();
    wxWindow* wait = nullptr;
    for (wxWindow* child : dlg->GetChildren())
        if (dynamic_cast<KTBWaitPopup*>(child))
            wait = child;
    ASSERT_NE(nullptr, wait);
    EXPECT_TRUE(wait->IsShown());

    for (int index : {TOOL_EMULE, TOOL_MEDIAPLAYER, TOOL_SHAREDFOLDER, TOOL_NETWORKDRIVE, TOOL_CLOUD})
        Click(dlg->GetToolButton(index));
    wxCommandEvent none;
    dlg->OnMenuAdministration(none);
    dlg->OnDorvikButton(none);
    GuiTest::Pump();
    EXPECT_EQ(1u, prompts.size());
    EXPECT_TRUE(opener.opened.empty());

    ReleaseAuth();
    ASSERT_TRUE(WaitForTool());
    EXPECT_EQ(1, authCalls);
    ASSERT_EQ(1u, opener.opened.size());
    EXPECT_NE(wxNOT_FOUND, opener.opened[0].Find("tok123"));
    GuiTest::Pump();
    for (wxWindow* child : dlg->GetChildren())
        EXPECT_EQ(nullptr, dynamic_cast<KTBWaitPopup*>(child));

    // Once it has ended, the next click starts the next action.
    Click(dlg->GetToolButton(TOOL_MEDIAPLAYER));
    ASSERT_TRUE(WaitForTool());
    EXPECT_EQ(2u, prompts.size());
    EXPECT_EQ(2u, opener.opened.size());
}

TEST_F(MainDlgFixture, ImporterLoginShowsQueueAndDropWindow)
{
    wxFrame* bucket = new wxFrame(dlg, ID_MAINDLG_BUCKET, "drop");
    wxFrame* queue = new wxFrame(dlg, ID_MAINDLG_JOBQUEUE, "queue");
    NAS nas = Device("RVM590");
    nas.SetFTPPort(2121);
    Select(nas);
    dlg->RefreshInfo();

    loginResult = 1;
    Click(dlg->GetToolButton(TOOL_DORVIK));
    EXPECT_FALSE(bucket->IsShown());
    EXPECT_FALSE(host.settings->HasDorvikLogin());
    EXPECT_EQ(host.uploadLogins, 0);

    loginResult = 0;
    Click(dlg->GetToolButton(TOOL_DORVIK));
    Settle();
    EXPECT_TRUE(bucket->IsShown());
    EXPECT_TRUE(queue->IsShown());
    EXPECT_EQ("192.0.2.20", host.settings->GetDorvikIP());
    EXPECT_EQ(host.uploadLogins, 1) << "uploads whose login the device refused go again with the new one";

    // A device without a usable volume hides the drop window; "DER Edider"
    // hides both and returns to the device list.
    Select(Device("RVM590"))->SetRaidType("NONE");
    dlg->RefreshInfo();
    Settle();
    EXPECT_FALSE(bucket->IsShown());
    EXPECT_TRUE(queue->IsShown());
    Click(dlg->GetSeekerButton());
    Settle();
    EXPECT_FALSE(queue->IsShown());
    EXPECT_TRUE(seeker->IsShown());
    seeker->Hide();
}

// "DER Edider" hides the drop window. Back at a device (Connect, or the device
// taken with its new key), the main screen brings it back when the kept upload
// login is that device's and its volume takes files: the drops go on as before
// the list. For a device the login is not for it stays hidden, as does a drop
// window the user had hidden before opening the list.
TEST_F(MainDlgFixture, TheDropWindowComesBackWithTheMainScreenOfTheLoginsDevice)
{
    wxFrame* bucket = new wxFrame(dlg, ID_MAINDLG_BUCKET, "drop");
    KTBLogin login;
    login.username = "uploader";
    login.password = "pw";
    host.settings->SaveImporterLogin("0a:1b:2c:3d:4e:01", login, "192.0.2.20", 21, "public,rw;");
    const unsigned char other[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x05};
    const struct
    {
        const char* name;
        bool otherDevice, shownBefore, volume, back;
    } cases[] = {
        {"the login's device", false, true, true, true},
        {"another device", true, true, true, false},
        {"hidden by the user", false, false, true, false},
        {"no volume", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NAS device = Device("RVM590");
        Select(device);
        dlg->RefreshInfo();
        dlg->Show();
        bucket->Show(c.shownBefore);
        Settle();
        Click(dlg->GetSeekerButton());
        Settle();
        ASSERT_FALSE(bucket->IsShown());
        ASSERT_FALSE(dlg->IsShown());

        // Connect in the list: the application refreshes the main screen and shows it.
        if (c.otherDevice)
            device.SetMAC(other);
        if (!c.volume)
            device.SetRaidType("NONE");
        seeker->Hide();
        Select(device);
        dlg->RefreshInfo();
        dlg->Show();
        Settle();
        EXPECT_EQ(bucket->IsShown(), c.back);
        dlg->Hide();
    }
}

TEST_F(MainDlgFixture, WizardButtonOfOtherModelsOpensTheWebDesktop)
{
    const struct
    {
        const char* port;
        const char* deviceUrl;   // null: the record's own
        const char* url;
    } cases[] = {
        {"80", nullptr, "http://192.0.2.20/r38400,/desktop,/login.html"},
        {"8080", nullptr, "http://192.0.2.20:8080/r38400,/desktop,/login.html"},
        // Device text never chooses the host the browser goes to.
        {"80@198.51.100.9/", nullptr, "http://192.0.2.20/r38400,/desktop,/login.html"},
        {"80", "http://198.51.100.9.example/", "http://192.0.2.20/r38400,/desktop,/login.html"},
    };
    for (const auto& c : cases) {
        NAS nas = Device("RVX940");
        nas.SetRaidType("NONE");
        nas.SetWebGUIPort(c.port);
        if (c.deviceUrl)
            nas.SetURL(std::string(c.deviceUrl));
        Select(nas);
        dlg->RefreshInfo();
        ASSERT_TRUE(dlg->GetWizardButton()->IsShown());
        opener.opened.clear();
        Click(dlg->GetWizardButton());
        ASSERT_EQ(1u, opener.opened.size()) << c.port;
        EXPECT_EQ(c.url, opener.opened[0]);
    }
    EXPECT_TRUE(prompts.empty());   // no web login for this page
}

TEST_F(MainDlgFixture, LanguageFlagsMoveTheWizardButtonAndWidenTheGrid)
{
    const struct
    {
        KTBLang lang;
        bool european;
        wxRect wizard;
        wxPoint seventh;   // cell of the seventh tool
    } cases[] = {
        {KTBLang::Dutch, true, wxRect(556, 174, 175, 24), wxPoint(54, 438)},
        {KTBLang::Russian, true, wxRect(594, 174, 137, 24), wxPoint(54, 438)},
        {KTBLang::ChineseTraditional, false, wxRect(541, 174, 190, 24), wxPoint(636, 331)},
    };
    NAS nas = Device("RVM590");
    Select(nas);
    for (const auto& c : cases) {
        KTBSetCurrentLanguage(c.lang);
        WBKTB_MainDlg* other = new WBKTB_MainDlg(host, nullptr);
        other->RefreshInfo();
        EXPECT_EQ(c.wizard, other->GetWizardButton()->GetRect());
        EXPECT_EQ(c.seventh, other->GetToolButton(TOOL_CLOUD)->GetPosition());
        if (c.european) {
            EXPECT_EQ(wxPoint(170, 331), other->GetToolButton(TOOL_DORVIK)->GetPosition());
        }
        // The capacity lines read alike in every language, Russian too.
        EXPECT_EQ("Used: 512.00 MB", other->GetInfoUsed());
        other->Destroy();
        KTBSetCurrentLanguage(KTBLang::English);
    }
}

TEST_F(MainDlgFixture, HelpOpensTheHelpOfTheModelClass)
{
    const struct
    {
        const char* model;
        const char* page;
    } cases[] = {{"RVM560", "/hlp/index.html"}, {"RVX940", "/hlpNew/index.html"}};
    for (const auto& c : cases) {
        Select(Device(c.model));
        dlg->RefreshInfo();
        opener.opened.clear();
        GuiTest::ModalCapture capture;
        Click(dlg->GetHelpButton());
        ASSERT_EQ(1u, opener.opened.size());
        EXPECT_EQ(wxString(BRAMBLE_TEST_BUNDLE_DIR) + c.page, opener.opened[0]);
        EXPECT_TRUE(wxFileExists(opener.opened[0])) << "the build lays no help page there";
        EXPECT_TRUE(capture.shown.empty());   // no marker file, no build time
    }

    // With the marker file in the working directory the build time follows.
    const wxString marker = wxGetCwd() + "/C:\\SHOW_KTB_BUILD_TIME";
    ASSERT_TRUE(wxFile().Create(marker, true));
    GuiTest::ModalCapture capture;
    Click(dlg->GetHelpButton());
    wxRemoveFile(marker);
    ASSERT_EQ(1u, capture.shown.size());
    EXPECT_EQ("Build time: 14:10:22, Aug 31 2015", capture.shown[0].message);
}

// Shown as the application shows it, under a window manager: the window is
// mapped after Show() has returned, so its captions are realised later than the
// refresh that places them. Every show, the first included, centres each
// caption under its icon, in languages with short and long captions.
TEST_F(MainDlgFixture, CaptionsSitAlikeAtTheFirstAndEveryLaterShow)
{
    GuiTest::WindowManager wm;
    if (!wm.Running())
        GTEST_SKIP() << "no window manager on this display";
    Select(Device("RVM590"));
    for (const char* code : {"en", "de", "ru"}) {
        const std::vector<LanguageCase> all = AllLanguages();
        const LanguageCase& lang = *std::find_if(all.begin(), all.end(),
                                                 [code](const LanguageCase& l) { return l.code == std::string(code); });
        SCOPED_TRACE(code);
        InterfaceLanguage inForce(lang);
        Language catalogue(lang);
        WBKTB_MainDlg* screen = new WBKTB_MainDlg(host, nullptr);
        bool painted = false;
        screen->Bind(wxEVT_PAINT, [&painted](wxPaintEvent& event) {
            painted = true;
            event.Skip();
        });
        std::vector<wxRect> shows[2];
        for (std::vector<wxRect>& captions : shows) {
            painted = false;
            screen->RefreshInfo();
            screen->Show();
            ASSERT_TRUE(GuiTest::PumpUntil([&] { return painted; }));
            Settle();
            for (int tool = 0; tool < TOOL_SLOTS; ++tool) {
                wxStaticText* label = screen->GetToolLabel(tool);
                if (!label || !label->IsShown())
                    continue;
                captions.push_back(label->GetRect());
                const wxRect icon = screen->GetToolButton(tool)->GetRect();
                const int text = label->GetBestSize().x;
                EXPECT_NEAR(icon.x + icon.width / 2.0, captions.back().x + text / 2.0, 1.0)
                    << label->GetLabel() << " not centred under its icon";
            }
            screen->Hide();
            Settle();
        }
        EXPECT_GE(shows[0].size(), 5u);
        EXPECT_EQ(shows[0], shows[1]) << "the first show lays the captions out otherwise than the second";
        screen->Destroy();
        GuiTest::Pump();
    }
}
