// The main screen: the selected device's picture, name, addresses, MAC,
// firmware, status and capacity, the configuration menu and the tool buttons
// that fit its model. One borderless dialog, created once at start-up and only
// shown and hidden afterwards; every showing reloads it from the selected
// device record (RefreshInfo). What it shows is decided by the plain logic in
// ui/MainDlgLogic.h; this class applies it to the controls and paints.
#ifndef BRAMBLE_UI_WBKTB_MAINDLG_H
#define BRAMBLE_UI_WBKTB_MAINDLG_H

#include "ui/KTBPicture.h"
#include "ui/KTBWindowDrag.h"
#include "ui/MainDlgLogic.h"
#include "web/KTBToolContext.h"
#include "web/KTBToolPages.h"

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class wxBitmapButton;
class wxButton;
class wxGauge;
class wxMenu;
class wxMenuItem;
class wxSockAddress;
class wxStaticText;
class wxTopLevelWindow;
class NAS;
class WBKTBController;
class ShellHost;
class BackgroundJob;
class Opener;
class ShareMounter;
class KTBMapNetDriveDlg;
class WBKTBInitWiz_Start;
class WBKTBInitWiz_WizType;
class WBKTBInitWiz_CheckNet;
class WBKTBInitWiz_Passwd;
class WBKTBInitWiz_Confirm;
class WBKTBInitWiz_SetupPPPoE;
class WBKTBInitWiz_SetupEth;
class WBKTBInitWiz_Vol;
class WBKTBInitWiz_General;
class WBKTBInitWiz_Mount;
class WBKTBInitWiz_GoSetup;
class WBKTBInitWiz_Final;

// The initialisation wizard's twelve pages, all null until the wizard is first
// started; from then on they stay for the rest of the run. The main screen
// owns the set (the pages are its child windows); the pages find one another
// through it, and the application reaches the pages that take the device's
// answers and progress reports.
struct KTBWizardPages
{
    WBKTBInitWiz_Start* start = nullptr;
    WBKTBInitWiz_WizType* wizType = nullptr;
    WBKTBInitWiz_CheckNet* checkNet = nullptr;
    WBKTBInitWiz_Passwd* passwd = nullptr;
    WBKTBInitWiz_Confirm* confirm = nullptr;
    WBKTBInitWiz_SetupPPPoE* setupPPPoE = nullptr;
    WBKTBInitWiz_SetupEth* setupEth = nullptr;
    WBKTBInitWiz_Vol* vol = nullptr;
    WBKTBInitWiz_General* general = nullptr;
    WBKTBInitWiz_Mount* mount = nullptr;
    WBKTBInitWiz_GoSetup* goSetup = nullptr;
    WBKTBInitWiz_Final* finalPage = nullptr;
};

// Ids of the windows the main screen is the parent of; it finds them among
// its children when a button needs them.
enum
{
    ID_MAINDLG_SEEKERDLG = 8705,
    ID_MAINDLG_CONFIGDLG = 8449,
    ID_MAINDLG_JOBQUEUE = 8961,
    ID_MAINDLG_BUCKET = 4369
};

class WBKTB_MainDlg : public wxDialog
{
public:
    WBKTB_MainDlg(ShellHost& host, wxWindow* parent);
    virtual ~WBKTB_MainDlg();

    // Reloads everything from the selected device record; does nothing when
    // there is none.
    void RefreshInfo();
    // Showing it makes its controls first.
    bool Show(bool show = true) override;
    void SetGaugeValue(int value);
    void NextToolPosition(wxPoint& position);
    int GetSizeUnitIndex(wxULongLong_t kilobytes);

    bool IsLegacyModel(const wxString& model) { return ::IsLegacyModel(model); }
    bool IsNewModel(const wxString& model) { return ::IsNewModel(model); }
    // The model's picture loaded into m_deviceBitmap, or wxNullBitmap when
    // the file is missing (m_deviceBitmap then keeps what it held).
    const wxBitmap& GetModelPicture(NAS* nas);
    void UpdateStateControls(int status);

    // Web login of the tool buttons (see web/KTBWebLogin.h).
    wxString DoWebAuth(const wxString& user, const wxString& password, const wxSockAddress& address);
    wxString DoWebAuth(const wxString& user, const wxString& password, const wxString& host, unsigned short port);
    void ConnectPage(const wxString& page, const wxString& nonAdminPage);

    // What the tool actions run with. The application sets `settings`; tests
    // replace the opener, mounter, login popup and web login with doubles.
    // selectedNAS and isLocalSubnet are filled from the controller when unset.
    KTBToolContext& GetToolServices() { return m_toolServices; }
    // True from a tool's click until its action has ended; clicks on any tool
    // do nothing meanwhile.
    bool IsToolRunning() const { return m_toolRunning; }

    // Window behaviour.
    void OnPaint(wxPaintEvent& event);
    void OnInitDialog(wxInitDialogEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnCloseButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnInfoTimer(wxTimerEvent& event);

    // Buttons and the configuration menu.
    void OnSeekerButton(wxCommandEvent& event);
    void OnWizardButton(wxCommandEvent& event);
    void OnHelpButton(wxCommandEvent& event);
    void OnConfigButton(wxCommandEvent& event);
    void OnMenuInitWizard(wxCommandEvent& event);
    void OnMenuSystemSetting(wxCommandEvent& event);
    void OnMenuAdministration(wxCommandEvent& event);

    // Tools.
    void OnMediaPlayerButton(wxCommandEvent& event);
    void OnDorvikButton(wxCommandEvent& event);
    void OnNetworkDriveButton(wxCommandEvent& event);
    void OnSharedFolderButton(wxCommandEvent& event);
    void OnEmuleButton(wxCommandEvent& event);
    void OnPyLoadButton(wxCommandEvent& event);
    void OnP2PDownloadButton(wxCommandEvent& event);
    void OnWordPressButton(wxCommandEvent& event);
    void OnGalleryButton(wxCommandEvent& event);
    void OnSmartButton(wxCommandEvent& event);
    void OnDropboxButton(wxCommandEvent& event);
    void OnCloudButton(wxCommandEvent& event);

    // Read access for the application, the menu-bar icon and tests.
    // The controls are made first when asked for (see BuildControls).
    wxBitmapButton* GetToolButton(int index)
    {
        BuildControls();
        return index >= 0 && index < TOOL_SLOTS ? m_toolButtons[index] : nullptr;
    }
    wxStaticText* GetToolLabel(int index)
    {
        BuildControls();
        return index >= 0 && index < TOOL_SLOTS ? m_toolLabels[index] : nullptr;
    }
    wxBitmapButton* GetDeviceButton()
    {
        BuildControls();
        return m_deviceButton;
    }
    wxBitmapButton* GetConfigButton()
    {
        BuildControls();
        return m_configButton;
    }
    wxBitmapButton* GetHelpButton()
    {
        BuildControls();
        return m_helpButton;
    }
    wxButton* GetSeekerButton()
    {
        BuildControls();
        return m_seekerButton;
    }
    wxButton* GetWizardButton()
    {
        BuildControls();
        return m_wizardButton;
    }
    // The language flags this window places its controls by.
    MainLangFlags LangFlags() const;
    wxGauge* GetCapacityGauge()
    {
        BuildControls();
        return m_capacityGauge;
    }
    wxMenu* GetConfigMenu() const { return m_configMenu; }
    const wxString& GetInfoName() const { return m_infoName; }
    const wxString& GetInfoIP() const { return m_infoIP; }
    const wxString& GetInfoMAC() const { return m_infoMAC; }
    const wxString& GetInfoFirmware() const { return m_infoFirmware; }
    const wxString& GetInfoTotal() const { return m_infoTotal; }
    const wxString& GetInfoUsed() const { return m_infoUsed; }
    const wxString& GetInfoFree() const { return m_infoFree; }
    int GetInfoStatus() const { return m_infoStatus; }
    // The status line as painted: its text and colour.
    const MainStatusLine& GetInfoStatusLine() const { return m_infoStatusLine; }
    // True while the device shown is disputed (its status says so).
    bool IsShownDisputed() const { return m_shownDisputed; }
    bool IsInfoTimerRunning() const { return m_infoTimer.IsRunning(); }
    int GetInfoTicks() const { return m_infoWait.GetTicks(); }
    bool IsLegacy() const { return m_isLegacyModel; }
    bool IsNew() const { return m_isNewModel; }
    // Interval of the information timer; tests make it long and tick by hand.
    static void SetInfoTimerInterval(int milliseconds);

    KTBMapNetDriveDlg* m_netDriveDlg;
    KTBWizardPages& GetWizardPages() { return m_wizardPages; }
    // The host this window was made with (its wizard's pages work with it too).
    ShellHost& GetHost() const { return m_host; }

    // Opens a folder of one of the selected device's shares (an upload's
    // destination), mounting the share first as Shared Folder does.
    void OpenShareFolder(const wxString& share, const wxString& inside);

    // Hides the drop window when it is shown and not iconised.
    void HideImporterWindow();
    // The device list hid the drop window (ShowDeviceList): back at a device
    // whose volume takes files, it shows again when the kept upload login is
    // that device's. Until the device is known the question waits.
    void ReturnImporterWindow();

private:
    ShellHost& m_host;   // the controller and settings this window works with
    WBKTBController* Controller() const;
    NAS* SelectedNAS() const;
    // The tool context with the selected record and subnet test filled in.
    KTBToolContext MakeToolContext();
    void OpenToolPage(KTBWebTool tool);
    // Starts a tool action unless one is running or the device may not be reached
    // (MayReachDevice).
    void RunTool(const std::function<void(KTBToolContext&, KTBToolDone)>& action);
    // True when a device is selected and not disputed: every road to the device's
    // pages and settings asks this first. Else the user is told why nothing goes
    // out, and the device list, where the user chooses, is shown.
    bool MayReachDevice();
    // True when the device shown is disputed: then the user is told why nothing goes
    // out for it, and the device list, where the user chooses, is shown.
    bool WaitsForChoice();
    // Hides the main screen and its peers and shows the device list, which starts a
    // search (the user's Refresh) when `search`; once no modal window is open.
    void ShowDeviceList(bool search);
    void ShowDeviceListNow(bool search);
    // The tools' wait: work on a worker thread under the wait popup.
    void RunInBackground(const wxString& what, std::function<void(const std::atomic<bool>&)> work,
                         std::function<void(bool)> done);
    // A tool's message, over this window, wrapped to fit.
    void ShowToolWarning(const wxString& text);
    void BuildControls();
    // BuildControls' steps, in the order the controls are made.
    void LoadPictures();
    void BuildDeviceButtons();
    void BuildCornerButtons();
    void BuildInfoControls();
    void BuildToolButtons();
    // RefreshInfo's steps.
    void ApplyMenuItems(const std::vector<int>& ids);
    void HideAllTools();
    void KeepInfoTexts(const MainScreenView& view);
    void ShowLoading(const MainScreenView& view);
    void ShowDevice(NAS* nas, const MainScreenView& view);
    void ShowDevicePicture(NAS* nas);
    void ApplyToolLayout(const MainScreenView& view);
    void PlaceCaption(int tool);
    void SetFixedToolsState(bool enabled, bool handCursor);
    wxTopLevelWindow* PeerWindow(int id) const;

    KTBWizardPages m_wizardPages;
    wxDialog* m_wizStartWindow = nullptr;   // the welcome page as a dialog (its class is unknown here)

    KTBBackgroundPicture m_background;   // read when first painted
    wxBitmap m_arrowBitmap;              // beside the configuration caption
    KTBWindowDrag m_drag;
    wxBitmap m_deviceBitmap;
    wxBitmap m_defaultModelBitmap;   // for a model without a picture of its own
    wxString m_modelPicturePath;     // the model picture asked for last
    bool m_modelPictureFound = false;
    wxBitmap m_helpBitmap;
    wxBitmap m_mediaPlayerBitmap;
    wxBitmapButton* m_helpButton = nullptr;
    wxBitmapButton* m_configButton = nullptr;
    wxBitmapButton* m_deviceButton = nullptr;
    wxBitmapButton* m_toolButtons[TOOL_SLOTS] = {};
    wxStaticText* m_toolLabels[TOOL_SLOTS] = {};
    bool m_infoLoading = false;   // the name stands for the wait ("Loading ...", "Not answered yet")
    wxString m_infoName;
    wxString m_infoIP;
    wxString m_infoMAC;
    wxString m_infoFirmware;
    unsigned char m_infoStatus;
    MainStatusLine m_infoStatusLine;
    wxString m_infoCaption;   // under the device picture
    wxString m_infoTotal;
    wxString m_infoUsed;
    wxString m_infoFree;
    wxGauge* m_capacityGauge = nullptr;
    wxTimer m_infoTimer;
    MainInfoWait m_infoWait;              // tick count and give-up mark
    wxButton* m_seekerButton = nullptr;   // null until BuildControls
    wxButton* m_wizardButton = nullptr;
    wxMenu* m_configMenu;
    wxMenuItem* m_menuInitWizard;
    wxMenuItem* m_menuSystemSetting;
    wxMenuItem* m_menuAdministration;
    bool m_isLegacyModel;
    bool m_isNewModel;
    // The device list hid the drop window; the device shown takes files (its volume is usable).
    bool m_importerHiddenForList = false;
    bool m_importerReady = false;

    KTBToolContext m_toolServices;
    std::unique_ptr<Opener> m_ownOpener;
    std::unique_ptr<ShareMounter> m_ownMounter;
    std::unique_ptr<BackgroundJob> m_toolJob;   // uses the opener and mounter: goes first
    bool m_toolRunning = false;
    bool m_shownDisputed = false;                                   // the device's address is disputed
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);   // reports from other threads check it

    wxDECLARE_EVENT_TABLE();
};

#endif
