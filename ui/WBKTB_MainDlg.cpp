/*
 * Shows the selected device on a borderless main window: its facts are painted as text, while the
 * picture, gauge and tool buttons are real controls. RefreshInfo is the centre: it reads the
 * record, has BuildMainScreenView decide what to show, and applies that either as a loading state,
 * with a timer waiting for the device's name, or as a full device. BuildControls makes the
 * controls on first need, so methods that may run before the first show call it first. Commands
 * that contact the device pass MayReachDevice, and the tools also pass RunTool, which lets one run
 * at a time.
 */
#include "ui/WBKTB_MainDlg.h"

#include "core/KTBLanguage.h"
#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "discovery/WBKTBControllerQueries.h"
#include "discovery/DeviceClaims.h"
#include "platform/MainThread.h"
#include "platform/Opener.h"
#include "platform/ResourcePaths.h"
#include "platform/ShareMounter.h"
#include "ui/KTBLayoutFont.h"
#include "ui/KTBWaitPopup.h"
#include "ui/OpenModalDialogs.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_ConfigDlg.h"
#include "ui/WBKTB_PopLogin.h"
#include "ui/WBKTB_PopWin.h"
#include "ui/WBKTB_SeekerDlg.h"
#include "web/KTBShareTools.h"
#include "web/KTBWebLogin.h"
#include "ui/MessageBox.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>

wxBEGIN_EVENT_TABLE(WBKTB_MainDlg, wxDialog)
    EVT_PAINT(WBKTB_MainDlg::OnPaint)
    EVT_INIT_DIALOG(WBKTB_MainDlg::OnInitDialog)
    EVT_KEY_DOWN(WBKTB_MainDlg::OnKeyDown)
    EVT_CHAR_HOOK(WBKTB_MainDlg::OnCharHook)
    EVT_CLOSE(WBKTB_MainDlg::OnClose)
    EVT_LEFT_DOWN(WBKTB_MainDlg::OnLeftDown)
    EVT_LEFT_UP(WBKTB_MainDlg::OnLeftUp)
    EVT_MOTION(WBKTB_MainDlg::OnMotion)
    EVT_MOUSE_CAPTURE_LOST(WBKTB_MainDlg::OnCaptureLost)
    EVT_BUTTON(ID_MAINDLG_SEEKER, WBKTB_MainDlg::OnSeekerButton)
    EVT_BUTTON(ID_MAINDLG_WIZARD, WBKTB_MainDlg::OnWizardButton)
    EVT_BUTTON(ID_MAINDLG_HELP, WBKTB_MainDlg::OnHelpButton)
    EVT_BUTTON(ID_MAINDLG_CLOSE, WBKTB_MainDlg::OnCloseButton)
    EVT_BUTTON(ID_MAINDLG_CONFIG, WBKTB_MainDlg::OnConfigButton)
    EVT_BUTTON(ID_MAINDLG_TOOL_FIRST + TOOL_MEDIAPLAYER, WBKTB_MainDlg::OnMediaPlayerButton)
    EVT_BUTTON(ID_MAINDLG_TOOL_FIRST + TOOL_DORVIK, WBKTB_MainDlg::OnDorvikButton)
    EVT_BUTTON(ID_MAINDLG_TOOL_FIRST + TOOL_NETWORKDRIVE, WBKTB_MainDlg::OnNetworkDriveButton)
    EVT_BUTTON(ID_MAINDLG_TOOL_FIRST + TOOL_SHAREDFOLDER, WBKTB_MainDlg::OnSharedFolderButton)
    EVT_BUTTON(ID_MAINDLG_TOOL_FIRST + TOOL_EMULE, WBKTB_MainDlg::OnEmuleButton)
    EVT_BUTTON(ID_MAINDLG_TOOL_FIRST + TOOL_PYLOAD, WBKTB_MainDlg::OnPyLoadButton)
    EVT_BUTTON(ID_MAINDLG_TOOL_FIRST + TOOL_P2PDOWNLOAD, WBKTB_MainDlg::OnP2PDownloadButton)
    EVT_BUTTON(ID_MAINDLG_TOOL_FIRST + TOOL_WORDPRESS, WBKTB_MainDlg::OnWordPressButton)
    EVT_BUTTON(ID_MAINDLG_TOOL_FIRST + TOOL_GALLERY, WBKTB_MainDlg::OnGalleryButton)
    EVT_BUTTON(ID_MAINDLG_TOOL_FIRST + TOOL_SMART, WBKTB_MainDlg::OnSmartButton)
    EVT_BUTTON(ID_MAINDLG_TOOL_FIRST + TOOL_DROPBOX, WBKTB_MainDlg::OnDropboxButton)
    EVT_BUTTON(ID_MAINDLG_TOOL_FIRST + TOOL_CLOUD, WBKTB_MainDlg::OnCloudButton)
    EVT_MENU(ID_MAINDLG_MENU_INITWIZARD, WBKTB_MainDlg::OnMenuInitWizard)
    EVT_MENU(ID_MAINDLG_MENU_SYSTEMSETTING, WBKTB_MainDlg::OnMenuSystemSetting)
    EVT_MENU(ID_MAINDLG_MENU_ADMINISTRATION, WBKTB_MainDlg::OnMenuAdministration)
    EVT_TIMER(ID_MAINDLG_INFO_TIMER, WBKTB_MainDlg::OnInfoTimer)
wxEND_EVENT_TABLE()

namespace
{
// Shared by every instance of the window and read when the timer starts, so a change does not
// touch a wait that is already running.
int s_infoTimerInterval = MainInfoWait::INTERVAL_MS;

const wxColour kCaptionBackground(226, 236, 240);

// A picture of the bundle's resource folder; empty (and quiet) when missing.
wxBitmap LoadPicture(const wxString& underResource)
{
    return KTBLoadPicture(wxString(BRAMBLE_BUNDLE_PREFIX) + "resource/" + underResource);
}

wxSize PictureSize(const wxBitmap& bitmap)
{
    // Without a picture the button is left to choose its own size instead of getting a broken one.
    return bitmap.IsOk() ? bitmap.GetSize() : wxDefaultSize;
}

// A borderless picture button that keeps its picture when pressed.
wxBitmapButton* CornerButton(wxWindow* parent, int id, const wxBitmap& bitmap, const wxPoint& position)
{
    wxBitmapButton* button =
        new wxBitmapButton(parent, id, bitmap, position, PictureSize(bitmap), wxBORDER_NONE | wxBU_EXACTFIT);
    if (bitmap.IsOk())
        button->SetBitmapPressed(bitmap);
    button->SetCursor(wxCursor(wxCURSOR_HAND));
    return button;
}

// The device's build-time marker, named as it always was (relative to the
// working directory, backslash and colon included).
const char kBuildTimeMarker[] = "C:\\SHOW_KTB_BUILD_TIME";
const char kBuildTimeText[] = "Build time: 14:10:22, Aug 31 2015";
}

void WBKTB_MainDlg::SetInfoTimerInterval(int milliseconds)
{
    // Zero or a negative value brings the default interval back.
    s_infoTimerInterval = milliseconds > 0 ? milliseconds : MainInfoWait::INTERVAL_MS;
}

WBKTB_MainDlg::WBKTB_MainDlg(ShellHost& host, wxWindow* parent)
    : wxDialog(parent, ID_MAINDLG, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxWANTS_CHARS),
      m_netDriveDlg(nullptr),
      m_host(host),
      m_background(wxString(BRAMBLE_BUNDLE_PREFIX) + "resource/main_bg.png", wxSize(750, 550)),
      m_infoStatus(0),
      m_isLegacyModel(false),
      m_isNewModel(false)
{
    // The fixed coordinates of the controls and of OnPaint are places on this background, so the
    // window takes its size.
    SetSize(m_background.GetSize());
    SetBackgroundColour(kCaptionBackground);
    m_infoStatusLine.text = GetStatusDisplayName(m_infoStatus);   // until the first refresh

    // The owner and id send the ticks through the event table to OnInfoTimer.
    m_infoTimer.SetOwner(this, ID_MAINDLG_INFO_TIMER);

    // The refresh appends the items the device's model offers.
    m_configMenu = new wxMenu;
    // Naming the menu here does not append the item. Until ApplyMenuItems appends them, these
    // three belong to the dialog, and the destructor deletes those that are still outside the
    // menu.
    m_menuInitWizard = new wxMenuItem(m_configMenu, ID_MAINDLG_MENU_INITWIZARD, _("Initialization wizard"));
    m_menuSystemSetting = new wxMenuItem(m_configMenu, ID_MAINDLG_MENU_SYSTEMSETTING, _("System Setting"));
    m_menuAdministration = new wxMenuItem(m_configMenu, ID_MAINDLG_MENU_ADMINISTRATION, _("Administration"));

    // The application gives the main screen its network-drive dialog
    // (m_netDriveDlg, a hidden child); nothing shows it.

    SetTitle(_("NAS Bramble Utility"));
    CentreOnScreen();
    Refresh(true);
#ifdef __WXGTK__
    // Mapped when shown: its place holds (see KTBWindowPlace.h), and a
    // warning shown over it right after must come up above it (ShowAboveParent).
    m_deferShow = false;
#endif
}

bool WBKTB_MainDlg::Show(bool show)
{
    // Before the base call, because showing can bring the init and paint handlers, which work on
    // the controls.
    if (show)
        BuildControls();
    const bool changed = wxDialog::Show(show);
    // Runs even if the window was visible already; it does nothing unless opening the device list
    // had hidden the drop window.
    if (show)
        ReturnImporterWindow();
    return changed;
}

// The buttons, pictures and captions. Made when the screen is first shown or
// refreshed, not at start-up: the device list comes first when nothing is
// remembered, and the main screen may never be opened in that run.
void WBKTB_MainDlg::BuildControls()
{
    // The first control made doubles as the mark that they have been built, so a nested call
    // during the building returns at once and a later one costs nothing.
    if (m_seekerButton)
        return;
    // The pictures come first: the buttons made afterwards take both their image and their size
    // from them.
    LoadPictures();
    BuildDeviceButtons();
    BuildCornerButtons();
    BuildInfoControls();
    BuildToolButtons();
}

// Every picture is read here once; painting and refreshing only draw them.
void WBKTB_MainDlg::LoadPictures()
{
    m_arrowBitmap = LoadPicture("arrow_down.png");
    m_defaultModelBitmap = LoadPicture(DEFAULT_MODEL_PICTURE);
    m_deviceBitmap = m_defaultModelBitmap;
    m_helpBitmap = LoadPicture("hk_help.png");
}

// The device list and the wizard, placed for the language.
void WBKTB_MainDlg::BuildDeviceButtons()
{
    m_seekerButton = new wxButton(this, ID_MAINDLG_SEEKER, _("DER Edider"), wxPoint(100, 230), wxSize(100, 24));
    m_seekerButton->SetFont(KTBLayoutFont(12, wxFONTWEIGHT_NORMAL));
    m_seekerButton->SetCursor(wxCursor(wxCURSOR_HAND));

    const wxRect wizardRect = WizardButtonRect(LangFlags());
    m_wizardButton = new wxButton(this, ID_MAINDLG_WIZARD, _("Run Initialization Wizard"), wizardRect.GetPosition(),
                                  wizardRect.GetSize());
    m_wizardButton->SetFont(KTBLayoutFont(12, wxFONTWEIGHT_NORMAL));
    m_wizardButton->SetCursor(wxCursor(wxCURSOR_HAND));
}

// Help and close, in the top right corner.
void WBKTB_MainDlg::BuildCornerButtons()
{
    m_helpButton = CornerButton(this, ID_MAINDLG_HELP, m_helpBitmap, wxPoint(683, 9));
    CornerButton(this, ID_MAINDLG_CLOSE, LoadPicture("hk_close.png"), wxPoint(714, 9));
}

// The configuration menu's button, the device's picture and the capacity gauge.
void WBKTB_MainDlg::BuildInfoControls()
{
    const wxBitmap configBitmap = LoadPicture("i_configuration.png");
    m_configButton = new wxBitmapButton(this, ID_MAINDLG_CONFIG, configBitmap, wxPoint(12, 52),
                                        PictureSize(configBitmap), wxBORDER_NONE);
    m_configButton->SetLabel(_("Configuration"));
    m_configButton->SetFont(KTBLayoutFont(13, wxFONTWEIGHT_BOLD));
    m_configButton->SetCursor(wxCursor(wxCURSOR_HAND));

    // A button only in kind: the event table has no entry for its id, so it just carries the
    // picture.
    m_deviceButton = new wxBitmapButton(this, ID_MAINDLG_DEVICE, m_deviceBitmap, wxPoint(100, 93),
                                        PictureSize(m_deviceBitmap), wxBORDER_NONE | wxBU_EXACTFIT);
    m_deviceButton->SetBackgroundColour(kCaptionBackground);

    m_capacityGauge = new wxGauge(this, wxID_ANY, 100, wxPoint(450, 222), wxSize(244, 14), wxGA_HORIZONTAL);
}

// Every tool's button and caption, where the table puts them; the refresh
// shows those the device's model offers.
void WBKTB_MainDlg::BuildToolButtons()
{
    const wxFont captionFont = KTBLayoutFont(13, wxFONTWEIGHT_BOLD);
    // Slots that the table does not name stay null, which is why the loops over TOOL_SLOTS test
    // the pointer.
    for (int i = 0; i < TOOL_SLOTS; ++i) {
        m_toolButtons[i] = nullptr;
        m_toolLabels[i] = nullptr;
    }
    for (const MainToolDef& def : g_MainTools) {
        const wxBitmap normal = LoadPicture(wxString("tool/") + def.picture);
        const wxBitmap hover = LoadPicture(wxString("tool/") + def.hoverPicture);
        // The id is the first tool id plus the tool's index, the same sum that the event table's
        // entries use. A tool added to the table needs an entry there to react to a click.
        wxBitmapButton* button = new wxBitmapButton(this, ID_MAINDLG_TOOL_FIRST + def.index, normal, def.position,
                                                    PictureSize(normal), wxBORDER_NONE | wxBU_EXACTFIT);
        if (hover.IsOk())
            button->SetBitmapCurrent(hover);
        button->SetCursor(wxCursor(wxCURSOR_HAND));
        m_toolButtons[def.index] = button;

        wxStaticText* label = new wxStaticText(this, wxID_ANY, wxGetTranslation(def.label), wxPoint(0, 0));
        label->SetFont(captionFont);
        label->SetBackgroundColour(kCaptionBackground);
        label->SetSize(label->GetBestSize());
        m_toolLabels[def.index] = label;
        if (def.captionUnderButton)
            PlaceCaption(def.index);
        // Until the caption is realised its size is taken with the theme's
        // font, not its own; the first show realises it after the refresh
        // that placed it (a window manager maps the window later).
        label->Bind(wxEVT_CREATE, [this, index = def.index](wxWindowCreateEvent& event) {
            // A hidden caption can be left alone: ApplyToolLayout places it before it shows it.
            if (m_toolLabels[index] && m_toolLabels[index]->IsShown())
                PlaceCaption(index);
            // Passed on, so that the toolkit's own handling of the creation still happens.
            event.Skip();
        });
        if (def.initiallyHidden) {
            button->Hide();
            label->Hide();
        }
        if (def.index == TOOL_MEDIAPLAYER)
            m_mediaPlayerBitmap = normal;
    }
}

WBKTB_MainDlg::~WBKTB_MainDlg()
{
    // No tick may reach a window that is being taken apart. Dropping m_alive next makes late
    // failure reports of the opener return early, as their weak pointer no longer locks.
    m_infoTimer.Stop();
    // A tool's work still running is stopped before what it uses goes.
    m_alive.reset();
    m_toolJob.reset();
    // Items that are not in the menu belong to nobody else.
    wxMenuItem* items[] = {m_menuInitWizard, m_menuSystemSetting, m_menuAdministration};
    // An item that ApplyMenuItems has taken out is not found and is deleted here. The others go
    // with the menu, so the menu must be deleted last: the lookup needs it, and an attached item
    // must not be deleted twice.
    for (wxMenuItem* item : items)
        if (!m_configMenu->FindChildItem(item->GetId()))
            delete item;
    delete m_configMenu;
}

MainLangFlags WBKTB_MainDlg::LangFlags() const
{
    const KTBLang current = KTBCurrentLanguage();
    MainLangFlags lang;
    lang.nl = current == KTBLang::Dutch;
    lang.fr = current == KTBLang::French;
    lang.it = current == KTBLang::Italian;
    lang.zhTW = current == KTBLang::ChineseTraditional;
    lang.ru = current == KTBLang::Russian;
    lang.european = KTBIsEuropean(current);
    return lang;
}

WBKTBController* WBKTB_MainDlg::Controller() const
{
    return m_host.GetController();
}

NAS* WBKTB_MainDlg::SelectedNAS() const
{
    return m_host.SelectedNAS();
}

wxTopLevelWindow* WBKTB_MainDlg::PeerWindow(int id) const
{
    // Looks at direct children only; the other windows of the program are found here because they
    // have this one as their parent. A missing window, or a child with the id that is no top-level
    // window, gives null, which callers must expect.
    for (wxWindow* child : GetChildren())
        if (child->GetId() == id)
            return dynamic_cast<wxTopLevelWindow*>(child);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Refresh

void WBKTB_MainDlg::SetGaugeValue(int value)
{
    // A refresh can set the gauge before the window was ever shown, when there is no gauge yet.
    BuildControls();
    m_capacityGauge->SetValue(value);
}

// Moves `position` on in place. The leading :: is needed because the member hides the free
// function of the same name.
void WBKTB_MainDlg::NextToolPosition(wxPoint& position)
{
    ::NextToolPosition(position, KTBIsEuropean());
}

int WBKTB_MainDlg::GetSizeUnitIndex(wxULongLong_t kilobytes)
{
    // Without the :: this would call itself without end.
    return ::GetSizeUnitIndex(kilobytes);
}

const wxBitmap& WBKTB_MainDlg::GetModelPicture(NAS* nas)
{
    BuildControls();
    // Read when the model to show changes, not at every refresh.
    const wxString path = ResourcePaths::Resolve(GetModelPicturePath(nas->GetModelID()));
    if (path != m_modelPicturePath) {
        // Remembered even if the loading below fails, so a model without a picture is not looked
        // for on disk at every refresh; m_modelPictureFound then keeps answering no until the path
        // changes.
        m_modelPicturePath = path;
        m_modelPictureFound = false;
        if (wxFileExists(path)) {
            // Holds back the toolkit's error message for a damaged file; the caller falls back to
            // the default picture.
            wxLogNull quiet;
            // Loaded into a local first, so a failed read leaves m_deviceBitmap as it was.
            wxBitmap bitmap;
            if (bitmap.LoadFile(path, wxBITMAP_TYPE_PNG)) {
                m_deviceBitmap = bitmap;
                m_modelPictureFound = true;
            }
        }
    }
    return m_modelPictureFound ? m_deviceBitmap : wxNullBitmap;
}

void WBKTB_MainDlg::UpdateStateControls(int status)
{
    BuildControls();
    // Depends on m_isLegacyModel, so RefreshInfo stores the model before it comes here.
    const MainControlStates states = GetStateControls(status, m_isLegacyModel);
    const size_t items = m_configMenu->GetMenuItemCount();
    // Goes by position, so the menu must already hold the items of the model shown. Both bounds
    // are needed: the menu is still empty before the first device, and it may be shorter than the
    // list of states.
    for (size_t i = 0; i < states.menuEnabled.size() && i < items; ++i)
        m_configMenu->FindItemByPosition(i)->Enable(states.menuEnabled[i]);
    for (int i = 0; i < TOOL_SLOTS; ++i)
        if (m_toolButtons[i])
            m_toolButtons[i]->Enable(states.toolEnabled[i]);
}

void WBKTB_MainDlg::SetFixedToolsState(bool enabled, bool handCursor)
{
    // ShowDevice calls this after UpdateStateControls, so for the fixed tools the state of the
    // disk has the last word over the device's status.
    for (int i = 0; i < TOOL_SLOTS; ++i) {
        if (!IsFixedTool(i) || !m_toolButtons[i])
            continue;
        m_toolButtons[i]->Enable(enabled);
        m_toolButtons[i]->SetCursor(wxCursor(handCursor ? wxCURSOR_HAND : wxCURSOR_ARROW));
        if (m_toolLabels[i])
            m_toolLabels[i]->Enable(enabled);
    }
}

void WBKTB_MainDlg::HideImporterWindow()
{
    wxTopLevelWindow* bucket = PeerWindow(ID_MAINDLG_BUCKET);
    // A minimised window is left as it is; ShowDeviceListNow uses the same test, so it does not
    // note such a window for a later return.
    if (bucket && bucket->IsShown() && !bucket->IsIconized())
        bucket->HideWithEffect(wxSHOW_EFFECT_EXPAND);
}

void WBKTB_MainDlg::ReturnImporterWindow()
{
    // Two things must hold: opening the device list hid the drop window, and ShowDevice has found
    // the device fit for it. While the second is missing the first stays noted, so a later refresh
    // can still bring the window back.
    if (!m_importerHiddenForList || !m_importerReady)
        return;
    // Cleared before the tests below, so there is one try: a device without a matching login does
    // not make the window turn up at some later refresh.
    m_importerHiddenForList = false;
    NAS* nas = SelectedNAS();
    KTBSettings* settings = m_host.GetSettings();
    wxTopLevelWindow* bucket = PeerWindow(ID_MAINDLG_BUCKET);
    // The window comes back only for the device that the saved login belongs to. The MAC texts are
    // compared without regard to case.
    if (!nas || !settings || !bucket || bucket->IsShown() || !settings->HasDorvikLogin() ||
        settings->GetDorvikMAC().CmpNoCase(nas->GetMACText()) != 0)
        return;
    // An answer's refresh comes here too: not above a modal window.
    wxWeakRef<wxTopLevelWindow> drop(bucket);
    // The call may come later, when the window is gone or was opened by other means; hence the
    // weak reference and the second look at its state.
    OpenModalDialogs::WhenNoModal([drop] {
        if (drop && !drop->IsShown())
            drop->ShowWithEffect(wxSHOW_EFFECT_EXPAND);
    });
}

void WBKTB_MainDlg::ApplyToolLayout(const MainScreenView& view)
{
    // The caption is set before the loop, because PlaceCaption measures it there.
    if (m_toolLabels[TOOL_MEDIAPLAYER])
        m_toolLabels[TOOL_MEDIAPLAYER]->SetLabel(view.firstToolCaption);
    for (int i = 0; i < TOOL_SLOTS; ++i) {
        // Nothing is hidden here: RefreshInfo has run HideAllTools before, so a tool that the view
        // leaves out stays hidden.
        if (!view.tools.shown[i] || !m_toolButtons[i])
            continue;
        wxBitmapButton* button = m_toolButtons[i];
        button->Move(view.tools.position[i]);
        button->Show();
        if (wxStaticText* label = m_toolLabels[i]) {
            PlaceCaption(i);
            label->Show();
        }
    }
}

// The caption at its natural size, centred under its tool's button.
void WBKTB_MainDlg::PlaceCaption(int tool)
{
    wxStaticText* label = m_toolLabels[tool];
    const wxBitmapButton* button = m_toolButtons[tool];
    // The size comes first, as the centring is worked out from the caption's width. The button
    // must already stand at its final place.
    label->SetSize(label->GetBestSize());
    label->Move(CaptionPosition(button->GetPosition(), button->GetSize(), label->GetSize().x));
}

void WBKTB_MainDlg::RefreshInfo()
{
    BuildControls();
    NAS* nas = SelectedNAS();
    // Without a selection the window keeps showing what it showed before.
    if (!nas)
        return;

    WBKTBController* controller = Controller();
    // Set when the wait for the device's name has run out; OnInfoTimer then calls this method, and
    // the user gets the device list instead of another round of loading.
    if (m_infoWait.TakeTimedOut()) {
        // A search would forget the remembered device, whose dispute the
        // device list is to settle: the rows as they stand.
        ShowDeviceList(!(controller && controller->IsDisputed(nas)));
        UpdateStateControls(3);
        return;
    }

    MainDeviceFacts facts = MainDeviceFactsFromNAS(*nas);
    facts.disputed = m_shownDisputed = controller && controller->IsDisputed(nas);
    // Asked only for a disputed device, so newKey never holds without disputed.
    facts.newKey = m_shownDisputed && controller->AnswersWithNewKey(nas);
    facts.sought = controller && controller->IsSeekingNewKey(nas);
    if (controller) {
        const WBKTBControllerQueries::DoorWait wait = controller->DoorWaitOf(nas);
        // Maps the controller's wait states to the view's own constants; a state other than
        // Looking or Checking counts as no wait.
        facts.doorWait = wait == WBKTBControllerQueries::DoorWait::Looking    ? DOOR_WAIT_LOOKING
                         : wait == WBKTBControllerQueries::DoorWait::Checking ? DOOR_WAIT_CHECKING
                                                                              : DOOR_WAIT_NONE;
    }
    // The view is worked out from plain facts and this one question about subnets, so the builder
    // needs no controller. Without a controller the answer is no.
    const MainScreenView view = BuildMainScreenView(
        facts, LangFlags(), [controller](const wxString& ip) { return controller && controller->IsLocalSubnet(ip); });
    // Stored before the controls are updated, as UpdateStateControls and the tools read the model
    // from here.
    m_isLegacyModel = view.legacy;
    m_isNewModel = view.isNew;

    // The menu comes before the states, which are applied to its items by position. The tools are
    // all hidden before ShowDevice shows those of the new view; the loading state shows none.
    ApplyMenuItems(view.menuItems);
    HideAllTools();
    KeepInfoTexts(view);
    if (view.loading)
        ShowLoading(view);
    else
        ShowDevice(nas, view);

    // The facts are painted and are no controls, so new values appear only with a repaint.
    Refresh(true);
    CentreOnScreen(wxBOTH);
}

// The three items are moved in and out of the menu, never recreated; a menu
// that holds them already, as the user may have it open, is left as it is.
void WBKTB_MainDlg::ApplyMenuItems(const std::vector<int>& ids)
{
    const wxMenuItemList& held = m_configMenu->GetMenuItems();
    // The same ids in the same order count as unchanged; a menu with the same items in another
    // order is filled again.
    if (held.size() == ids.size() && std::equal(ids.begin(), ids.end(), held.begin(),
                                                [](int id, const wxMenuItem* item) { return item->GetId() == id; }))
        return;
    wxMenuItem* items[] = {m_menuInitWizard, m_menuSystemSetting, m_menuAdministration};
    // Remove detaches an item without deleting it, so the same object can be appended again below.
    for (wxMenuItem* item : items)
        if (m_configMenu->FindChildItem(item->GetId()))
            m_configMenu->Remove(item);
    // The outer loop runs over the ids, so the menu takes the order of the view and not that of
    // the array.
    for (int id : ids)
        for (wxMenuItem* item : items)
            if (item->GetId() == id)
                m_configMenu->Append(item);
}

void WBKTB_MainDlg::HideAllTools()
{
    for (int i = 0; i < TOOL_SLOTS; ++i) {
        if (m_toolButtons[i])
            m_toolButtons[i]->Hide();
        if (m_toolLabels[i])
            m_toolLabels[i]->Hide();
    }
}

// The texts the paint draws.
void WBKTB_MainDlg::KeepInfoTexts(const MainScreenView& view)
{
    // A paint can come at any time, even when the selection is gone, so OnPaint works from these
    // copies and never from the record.
    m_infoLoading = view.loading;
    m_infoName = view.name;
    m_infoCaption = view.caption;
    m_infoStatusLine = view.status;
    m_infoIP = view.ip;
    m_infoMAC = view.mac;
    m_infoFirmware = view.firmware;
    m_infoTotal = view.total;
    m_infoUsed = view.used;
    m_infoFree = view.free;
}

// The record is not complete yet: the timer waits for the rest.
void WBKTB_MainDlg::ShowLoading(const MainScreenView& view)
{
    // Started only if no wait is running: another refresh during the wait must not start the timer
    // anew, as that would put off its next tick each time.
    if (m_infoWait.StartIfStopped())
        m_infoTimer.Start(s_infoTimerInterval, wxTIMER_CONTINUOUS);
    m_infoStatus = (unsigned char)view.infoStatus;
    // Keeps ReturnImporterWindow from showing the drop window until ShowDevice has judged a
    // complete record.
    m_importerReady = false;
    SetGaugeValue(0);
    UpdateStateControls(3);
    // In this state OnPaint draws the device's name where the picture would be.
    m_deviceButton->Hide();
    m_wizardButton->Hide();
}

void WBKTB_MainDlg::ShowDevice(NAS* nas, const MainScreenView& view)
{
    m_infoStatus = (unsigned char)nas->GetStatus();
    UpdateStateControls(nas->GetStatus());
    SetGaugeValue(view.gauge);
    ApplyToolLayout(view);
    ShowDevicePicture(nas);

    m_infoStatus = (unsigned char)view.infoStatus;
    m_wizardButton->Show(view.wizardShown);
    SetFixedToolsState(view.disk == DISK_READY, view.fixedToolsHandCursor);
    // Stored first, because ReturnImporterWindow tests it. While the main screen is hidden the
    // drop window stays away too; Show brings it back later.
    m_importerReady = !view.hideImporter;
    if (view.hideImporter)
        HideImporterWindow();
    else if (IsShown())
        ReturnImporterWindow();
}

// The model's picture (a model without one of its own shows the default
// picture), with the device list's button under it.
void WBKTB_MainDlg::ShowDevicePicture(NAS* nas)
{
    wxBitmap picture = GetModelPicture(nas);
    if (!picture.IsOk())
        picture = m_defaultModelBitmap;
    // With neither picture loaded the button keeps its earlier size and image, and is still placed
    // and shown.
    if (picture.IsOk()) {
        m_deviceButton->SetSize(picture.GetSize());
        m_deviceButton->SetBitmap(picture);
    }
    m_deviceButton->SetBackgroundColour(kCaptionBackground);
    // The picture is placed from the button's present rectangle, and the button is then moved
    // under the picture. The picture must have its final size by now, or both would be placed for
    // the old one.
    m_deviceButton->Move(DevicePicturePosition(m_seekerButton->GetRect(), m_deviceButton->GetSize()));
    m_deviceButton->Show();
    m_seekerButton->Move(SeekerPositionUnderPicture(m_deviceButton->GetRect()));
}

void WBKTB_MainDlg::OnInfoTimer(wxTimerEvent& WXUNUSED(event))
{
    NAS* nas = SelectedNAS();
    // The wait gets two facts, whether a device is selected and whether its host name has arrived,
    // and decides by itself. Any other verdict leaves the timer running for the next tick.
    switch (m_infoWait.OnTick(nas != nullptr, nas && !nas->GetHostName().empty())) {
    case MainInfoWait::TICK_STOP:
        m_infoTimer.Stop();
        break;
    case MainInfoWait::TICK_GIVE_UP:
        m_infoTimer.Stop();
        wxLogMessage("The main screen's wait for the device's name gave up after %d ticks.",
                     (int)MainInfoWait::TICK_LIMIT);
        // RefreshInfo finds the time-out noted and opens the device list.
        RefreshInfo();
        Refresh(true);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Painting and window behaviour

void WBKTB_MainDlg::OnPaint(wxPaintEvent& WXUNUSED(event))
{
    // The places of several texts are taken from the buttons' rectangles, so the buttons must
    // exist before the first paint.
    BuildControls();
    wxPaintDC dc(this);
    const MainLangFlags lang = LangFlags();
    dc.SetBackgroundMode(wxTRANSPARENT);

    if (m_background.Get().IsOk())
        dc.DrawBitmap(m_background.Get(), 0, 0, true);

    dc.SetFont(KTBLayoutFont(13, wxFONTWEIGHT_BOLD));
    dc.SetTextForeground(wxColour(255, 255, 255));
    dc.DrawText(_("Configuration"), 35, 56);

    if (m_arrowBitmap.IsOk())
        dc.DrawBitmap(m_arrowBitmap, ConfigArrowX(m_configButton->GetRect(), lang), 60, true);

    dc.SetFont(KTBLayoutFont(13, wxFONTWEIGHT_NORMAL));
    dc.SetTextForeground(wxColour(0, 0, 0));
    const struct
    {
        const char* caption;
        int y;
        const wxString* value;
    } lines[] = {
        {wxTRANSLATE("Server Name:"), 102, &m_infoName}, {wxTRANSLATE("IP Address:"), 122, &m_infoIP},
        {wxTRANSLATE("MAC Address:"), 142, &m_infoMAC},  {wxTRANSLATE("Firmware Version:"), 162, &m_infoFirmware},
        {wxTRANSLATE("Status:"), 182, nullptr},          {wxTRANSLATE("Capacity:"), 202, &m_infoTotal},
    };
    for (const auto& line : lines) {
        dc.DrawText(wxGetTranslation(line.caption), 290, line.y);
        // The status line has no value in the table: it is drawn further down, in a colour of its
        // own.
        if (line.value)
            dc.DrawText(*line.value, 450, line.y);
    }
    dc.DrawText(m_infoUsed, 450, 242);
    dc.DrawText(m_infoFree, FreeLineX(lang), 242);

    // Indexed by the tone of the status line, so the order must match the tone values: 0 is green,
    // 1 dark red, 2 black. A new tone needs an entry here.
    const wxColour tones[] = {wxColour(0, 128, 0), wxColour(128, 0, 0), wxColour(0, 0, 0)};
    dc.SetTextForeground(tones[m_infoStatusLine.tone]);
    dc.DrawText(m_infoStatusLine.text, 450, 182);

    dc.SetFont(KTBLayoutFont(16, wxFONTWEIGHT_BOLD));
    dc.SetTextForeground(wxColour(0, 0, 0));
    const wxRect seeker = m_seekerButton->GetRect();
    // While loading, the picture is hidden and only the name is drawn; the full caption below
    // takes its height from the picture's rectangle.
    if (m_infoLoading) {
        dc.DrawText(m_infoName, CentredOnSeekerX(seeker, m_infoName), 185);
        return;
    }
    const wxRect device = m_deviceButton->GetRect();
    dc.DrawText(m_infoCaption, CentredOnSeekerX(seeker, m_infoCaption), device.y + device.height + 10);
}

void WBKTB_MainDlg::OnInitDialog(wxInitDialogEvent& WXUNUSED(event))
{
    RefreshInfo();
}

void WBKTB_MainDlg::OnKeyDown(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE)
        Close();
    // A key pressed in a child control is passed on, while one sent to the window itself ends
    // here.
    if (event.GetEventObject() != this)
        event.Skip();
}

void WBKTB_MainDlg::OnCharHook(wxKeyEvent& event)
{
    // The char hook sees a key before the focused control does, so Escape works wherever the focus
    // is. Forcing the close changes nothing here: OnClose cannot be refused and only hides the
    // window.
    if (event.GetKeyCode() == WXK_ESCAPE)
        Close(true);
    if (event.GetEventObject() != this)
        event.Skip();
}

void WBKTB_MainDlg::OnLeftDown(wxMouseEvent& event)
{
    // The word "Configuration" is painted, so a click on it is turned into a press of the button
    // beside it. A press anywhere else begins to drag the window, which has no title bar to drag
    // it by.
    if (IsInConfigCaptionArea(event.GetPosition())) {
        // The menu needs the mouse for itself, so a capture still held is given up first.
        if (HasCapture())
            ReleaseMouse();
        // Queued, so the menu pops up after this handler has returned.
        wxCommandEvent click(wxEVT_BUTTON, ID_MAINDLG_CONFIG);
        click.SetEventObject(this);
        GetEventHandler()->AddPendingEvent(click);
        return;
    }
    m_drag.Begin(this, event.GetPosition());
}

void WBKTB_MainDlg::OnMotion(wxMouseEvent& event)
{
    // Outside the caption wxNullCursor gives the window its default pointer back.
    SetCursor(IsInConfigCaptionArea(event.GetPosition()) ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
    m_drag.Follow(this, event);
}

void WBKTB_MainDlg::OnLeftUp(wxMouseEvent& WXUNUSED(event))
{
    KTBWindowDrag::End(this);
}

// wxWidgets expects a window that captures the mouse to handle this event and asserts otherwise,
// so the handler must stay although it does nothing.
void WBKTB_MainDlg::OnCaptureLost(wxMouseCaptureLostEvent& WXUNUSED(event))
{
    // The capture is already gone; nothing to release.
}

void WBKTB_MainDlg::OnCloseButton(wxCommandEvent& WXUNUSED(event))
{
    Close();
}

// The close button and Escape only hide the main screen; the application
// decides whether the program goes on without it.
void WBKTB_MainDlg::OnClose(wxCloseEvent& WXUNUSED(event))
{
    // Hidden before the host is told, so the host decides with the window already out of sight.
    Hide();
    m_host.UserClosedWindow();
}

// ---------------------------------------------------------------------------
// Buttons and the configuration menu

void WBKTB_MainDlg::OnSeekerButton(wxCommandEvent& WXUNUSED(event))
{
    ShowDeviceList(true);
}

void WBKTB_MainDlg::ShowDeviceList(bool search)
{
    // A timer's or an answer's list waits until the modal window over the
    // program is answered (a click cannot come while one is open).
    wxWeakRef<WBKTB_MainDlg> self(this);
    // This test decides only about the log line. The waiting is done by WhenNoModal, and by the
    // time it runs the window may be gone, hence the weak reference.
    if (OpenModalDialogs::IsModalOpen())
        wxLogMessage("The device list shows once the window open over the program is answered.");
    OpenModalDialogs::WhenNoModal([self, search] {
        if (self)
            self->ShowDeviceListNow(search);
    });
}

void WBKTB_MainDlg::ShowDeviceListNow(bool search)
{
    Hide();
    // Must come before HideImporterWindow, since the test reads whether the window is visible. The
    // "or" keeps an earlier mark: when the list opens a second time, the drop window is already
    // hidden and would be taken for one that the user had closed.
    if (wxTopLevelWindow* bucket = PeerWindow(ID_MAINDLG_BUCKET))
        m_importerHiddenForList = m_importerHiddenForList || (bucket->IsShown() && !bucket->IsIconized());
    HideImporterWindow();
    wxTopLevelWindow* jobQueue = PeerWindow(ID_MAINDLG_JOBQUEUE);
    if (jobQueue && jobQueue->IsShown())
        jobQueue->HideWithEffect(wxSHOW_EFFECT_EXPAND);
    if (WBKTB_SeekerDlg* seeker = dynamic_cast<WBKTB_SeekerDlg*>(PeerWindow(ID_MAINDLG_SEEKERDLG)))
        seeker->ShowSeeker(search);
}

void WBKTB_MainDlg::OnWizardButton(wxCommandEvent& WXUNUSED(event))
{
    // When this passes a device is selected, so the record fetched next needs no test for null.
    if (!MayReachDevice())
        return;
    NAS* nas = SelectedNAS();
    // A legacy model is set up by this program's own wizard, the others by a page of the device
    // itself.
    if (m_isLegacyModel) {
        wxCommandEvent none;
        OnMenuInitWizard(none);
        return;
    }
    // The device's web desktop login page, always in the revision form.
    // Only a dotted IPv4 base and checked port and revision texts reach the browser.
    const wxString root = KTBWebRootURL(nas->GetURL(), nas->GetWebGUIPort(), nas->GetAccessIP());
    if (root.empty())
        return;
    // With a revision text of 1234 the root is followed by "r1234,/desktop,/login.html".
    const wxString url = root + wxString::Format("r%s,/desktop,/login.html", KTBWebPathRevision(nas->GetRevision()));
    KTBToolContext ctx = MakeToolContext();
    if (ctx.opener)
        ctx.opener->Open(url);
}

void WBKTB_MainDlg::OnHelpButton(wxCommandEvent& WXUNUSED(event))
{
    wxFileName page(ResourcePaths::Resolve(wxString(BRAMBLE_BUNDLE_PREFIX) +
                                           (m_isLegacyModel ? "hlp/index.html" : "hlpNew/index.html")));
    // The resource path may be relative, and a browser started from here need not share the
    // working directory.
    page.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    KTBToolContext ctx = MakeToolContext();
    if (ctx.opener)
        ctx.opener->Open(page.GetFullPath());
    if (wxFileExists(kBuildTimeMarker))
        wxMessageBox(kBuildTimeText, wxMessageBoxCaptionStr, wxOK | wxCENTRE, nullptr);
}

void WBKTB_MainDlg::OnConfigButton(wxCommandEvent& WXUNUSED(event))
{
    // Nothing to offer before a device was shown.
    if (m_configMenu->GetMenuItemCount() == 0)
        return;
    // Window coordinates, just below the configuration button, which stands at 12, 52.
    PopupMenu(m_configMenu, 12, 88);
}

void WBKTB_MainDlg::OnMenuInitWizard(wxCommandEvent& WXUNUSED(event))
{
    WBKTBController* controller = Controller();
    if (!controller || !MayReachDevice())
        return;
    // The first start makes the twelve pages (m_wizardPages) with this
    // window as their owner; they live as long as this window.
    // Every start readies them for a new run.
    m_wizStartWindow = m_host.CreateWizardPages(this);
    if (!m_wizStartWindow)
        return;
    // The wizard pages fill and send a fresh copy of the selected record.
    controller->CloneSelectedNAS();
    // Runs until Cancel or a successful admin login; the later pages are
    // shown without a modal run.
    m_wizStartWindow->ShowModal();
}

void WBKTB_MainDlg::OnMenuSystemSetting(wxCommandEvent& WXUNUSED(event))
{
    WBKTBController* controller = Controller();
    if (!controller || !MayReachDevice())
        return;
    // Made at its first showing, then kept hidden between showings.
    WBKTB_ConfigDlg* dlg = dynamic_cast<WBKTB_ConfigDlg*>(wxWindow::FindWindowById(ID_MAINDLG_CONFIGDLG, this));
    // As a child of this window the dialog is destroyed together with it, so nothing is deleted
    // here.
    if (!dlg)
        dlg = new WBKTB_ConfigDlg(m_host, this, ID_MAINDLG_CONFIGDLG);
    // Apply fills and sends a fresh copy of the selected record.
    controller->CloneSelectedNAS();
    // Loaded at every showing, because the kept dialog still holds the entries of the last one.
    // The order of copy, load and show matters: Apply writes to the copy.
    dlg->LoadFromNAS(controller->GetSelectedNAS());
    dlg->ShowModal();
}

void WBKTB_MainDlg::OnMenuAdministration(wxCommandEvent& WXUNUSED(event))
{
    OpenToolPage(KTB_TOOL_ADMINISTRATION);
}

// ---------------------------------------------------------------------------
// Tools

KTBToolContext WBKTB_MainDlg::MakeToolContext()
{
    // Starts from m_toolServices and fills in only what is empty there, so a service set
    // beforehand wins over the window's own. The functions and plain pointers added below lead
    // back to this window, so a context must not outlive it.
    KTBToolContext ctx = m_toolServices;
    if (!ctx.selectedNAS)
        ctx.selectedNAS = [this]() -> NAS* { return SelectedNAS(); };
    if (!ctx.isLocalSubnet)
        ctx.isLocalSubnet = [this](const wxString& ip) {
            WBKTBController* controller = Controller();
            return controller && controller->IsLocalSubnet(ip);
        };
    // The popup writes into the prompt's own fields, so the tool finds user, password and choices
    // there afterwards. A prompt without a guest choice passes a null pointer.
    if (!ctx.loginPopup)
        ctx.loginPopup = [this](KTBLoginPrompt& p) {
            WBKTB_PopLogin popup(m_host, this, p.shareRequest, p.ftpRequest, &p.user, &p.password, &p.remember,
                                 p.hasGuest ? &p.guest : nullptr, p.flags);
            return popup.ShowModal();
        };
    if (!ctx.showWarning)
        ctx.showWarning = [this](const wxString& text) { ShowToolWarning(text); };
    if (!ctx.runInBackground)
        ctx.runInBackground = [this](const wxString& what, std::function<void(const std::atomic<bool>&)> work,
                                     std::function<void(bool)> done) {
            RunInBackground(what, std::move(work), std::move(done));
        };
    if (!ctx.opener) {
        // Made once and owned by the window: the context carries a plain pointer, which a tool may
        // use after this method has returned.
        if (!m_ownOpener) {
            // The handler's failure arrives later, from its own thread's report.
            std::weak_ptr<bool> alive = m_alive;
            m_ownOpener.reset(new DesktopOpener(nullptr, [this, alive](const wxString& shown, const wxString& why) {
                if (!alive.lock())
                    return;
                ShowToolWarning(OpenFailureText(shown, why));
            }));
        }
        ctx.opener = m_ownOpener.get();
    }
    if (!ctx.mounter) {
        if (!m_ownMounter)
            m_ownMounter = ShareMounter::CreateSystem();
        ctx.mounter = m_ownMounter.get();
    }
    return ctx;
}

// True means that the user has been told and the caller must stop. A device sought under its new
// key brings just the message, as it is found without the user; a disputed one also leads to the
// device list, where the user chooses.
bool WBKTB_MainDlg::WaitsForChoice()
{
    WBKTBController* controller = Controller();
    NAS* nas = SelectedNAS();
    wxString home;
    std::vector<wxString> hosts;
    if (controller && controller->IsSeekingNewKey(nas)) {
        // Taken with its new key: the tools follow it where it answers with it.
        wxLogMessage("Nothing sent for %s: it has not answered alone with its new key since it was taken.",
                     nas->GetMACText());
        ShowMessageBox(this,
                       wxString::Format(_("The device %s is being looked for where it answers with its new key. If "
                                          "it is switched off, switch it on: it is found by itself, and its tools "
                                          "are ready once it has answered."),
                                        controller->DeviceLabel(nas->GetMACText())),
                       _("Warning"), wxICON_WARNING);
        return true;
    }
    // The call also fills home and hosts, which the message below names.
    if (!controller || !nas || !controller->IsDisputed(nas, &home, &hosts))
        return false;
    wxLogMessage("Nothing sent for %s: where it is is disputed; the user has not chosen yet.", nas->GetMACText());
    // The device reset to a new key: the steps that take it.
    const DeviceClaim* claim = controller->AnswersWithNewKey(nas) ? controller->FindClaim(nas->GetMACText()) : nullptr;
    // A claim brings its own text with the steps to take. Otherwise the text names the address
    // where the device was known, or the record's own IP when no such address was given.
    ShowMessageBox(this,
                   claim ? controller->ClaimText(*claim)
                         : DisputedToolText(nas->GetMACText(), home.empty() ? nas->GetIP() : home, hosts),
                   _("Warning"), wxICON_WARNING);
    // The rows as they stand, the disputing host's among them: a search would
    // forget the remembered device.
    ShowDeviceList(false);
    return true;
}

// More than a test: when it returns false a message box has been shown already, so the caller just
// returns. True guarantees a selected device.
bool WBKTB_MainDlg::MayReachDevice()
{
    if (SelectedNAS())
        return !WaitsForChoice();
    // A Refresh in the device list dropped the selection since this screen showed.
    wxLogMessage("Nothing sent: no device is selected.");
    ShowMessageBox(this, _("The device is no longer selected. Please choose it again."), _("Warning"), wxICON_WARNING);
    ShowDeviceList(false);
    return false;
}

// Lets one tool run at a time. The mark stays set until the action calls its done function,
// perhaps long after this method has returned, and clicks in the meantime are dropped. An action
// must therefore call done on every path, or the tools stay blocked.
void WBKTB_MainDlg::RunTool(const std::function<void(KTBToolContext&, KTBToolDone)>& action)
{
    if (m_toolRunning || !MayReachDevice())
        return;
    // Set before the action starts, since some actions, such as the cloud portal's, call done
    // before they return; setting it afterwards would leave the mark on for good.
    m_toolRunning = true;
    KTBToolContext ctx = MakeToolContext();
    action(ctx, [this](int) { m_toolRunning = false; });
}

void WBKTB_MainDlg::RunInBackground(const wxString& what, std::function<void(const std::atomic<bool>&)> work,
                                    std::function<void(bool)> done)
{
    if (!m_toolJob)
        m_toolJob.reset(new BackgroundJob);
    BackgroundJob* job = m_toolJob.get();
    // Cancelling does not close the popup. It lives until the job reports its end, or until the
    // start has failed, and it is destroyed exactly once on either path.
    KTBWaitPopup* popup = new KTBWaitPopup(this, what, [job] { job->Cancel(); });
    popup->Show();
    const bool started = job->Start(std::move(work), [popup, done](bool cancelled) {
        popup->Destroy();
        done(cancelled);
    });
    // The job's own report will not come now, so the popup is closed here and the tool is told
    // that it was cancelled; otherwise RunTool's mark would never be cleared.
    if (!started) {
        popup->Destroy();
        done(true);
    }
}

void WBKTB_MainDlg::ShowToolWarning(const wxString& text)
{
    // A text with no entry in the catalogue, such as one already translated and filled in, comes
    // back unchanged, so both kinds can be passed.
    ShowMessageBox(this, wxGetTranslation(text), _("Warning"), wxICON_WARNING);
}

void WBKTB_MainDlg::OpenToolPage(KTBWebTool tool)
{
    RunTool([this, tool](KTBToolContext& ctx, KTBToolDone done) { KTBOpenToolPage(ctx, tool, m_isLegacyModel, done); });
}

wxString WBKTB_MainDlg::DoWebAuth(const wxString& user, const wxString& password, const wxSockAddress& address)
{
    // The login path follows the selected device's firmware and revision, while the address comes
    // from the caller: both must mean the same device. Without a selection the result is empty.
    NAS* nas = SelectedNAS();
    if (!nas)
        return wxString();
    return ::DoWebAuth(user, password, address, KTBWebLoginPath(nas->GetFirmwareVersion(), nas->GetRevision()));
}

wxString WBKTB_MainDlg::DoWebAuth(const wxString& user, const wxString& password, const wxString& host,
                                  unsigned short port)
{
    NAS* nas = SelectedNAS();
    if (!nas)
        return wxString();
    return ::DoWebAuth(user, password, host, port, KTBWebLoginPath(nas->GetFirmwareVersion(), nas->GetRevision()));
}

void WBKTB_MainDlg::ConnectPage(const wxString& page, const wxString& nonAdminPage)
{
    // The page names are captured by value, because the tool may still work after the caller's
    // strings are gone.
    RunTool(
        [page, nonAdminPage](KTBToolContext& ctx, KTBToolDone done) { KTBConnectPage(ctx, page, nonAdminPage, done); });
}

void WBKTB_MainDlg::OnMediaPlayerButton(wxCommandEvent& WXUNUSED(event))
{
    OpenToolPage(KTB_TOOL_MEDIA_PLAYER);
}

void WBKTB_MainDlg::OnEmuleButton(wxCommandEvent& WXUNUSED(event))
{
    OpenToolPage(KTB_TOOL_EMULE);
}

void WBKTB_MainDlg::OnPyLoadButton(wxCommandEvent& WXUNUSED(event))
{
    OpenToolPage(KTB_TOOL_PYLOAD);
}

void WBKTB_MainDlg::OnP2PDownloadButton(wxCommandEvent& WXUNUSED(event))
{
    OpenToolPage(KTB_TOOL_P2P_DOWNLOAD);
}

void WBKTB_MainDlg::OnWordPressButton(wxCommandEvent& WXUNUSED(event))
{
    OpenToolPage(KTB_TOOL_WORDPRESS);
}

void WBKTB_MainDlg::OnGalleryButton(wxCommandEvent& WXUNUSED(event))
{
    OpenToolPage(KTB_TOOL_GALLERY);
}

void WBKTB_MainDlg::OnSmartButton(wxCommandEvent& WXUNUSED(event))
{
    OpenToolPage(KTB_TOOL_SMART);
}

void WBKTB_MainDlg::OnDropboxButton(wxCommandEvent& WXUNUSED(event))
{
    OpenToolPage(KTB_TOOL_DROPBOX);
}

void WBKTB_MainDlg::OnCloudButton(wxCommandEvent& WXUNUSED(event))
{
    // This tool ends within the call; its yes or no becomes 0 or 1, as 0 stands for success.
    RunTool([](KTBToolContext& ctx, KTBToolDone done) { done(KTBOpenCloudPortal(ctx) ? 0 : 1); });
}

void WBKTB_MainDlg::OnNetworkDriveButton(wxCommandEvent& WXUNUSED(event))
{
    RunTool([](KTBToolContext& ctx, KTBToolDone done) { done(KTBNetworkDrive(ctx)); });
}

void WBKTB_MainDlg::OnSharedFolderButton(wxCommandEvent& WXUNUSED(event))
{
    // Hands `done` on instead of calling it, so the tools stay blocked until the shared folder's
    // work reports its end.
    RunTool([](KTBToolContext& ctx, KTBToolDone done) { KTBSharedFolder(ctx, done); });
}

void WBKTB_MainDlg::OpenShareFolder(const wxString& share, const wxString& inside)
{
    RunTool([share, inside](KTBToolContext& ctx, KTBToolDone done) { KTBOpenShareFolder(ctx, share, inside, done); });
}

void WBKTB_MainDlg::OnDorvikButton(wxCommandEvent& WXUNUSED(event))
{
    // Stays -1 if RunTool turns the click away, because another tool runs or the device cannot be
    // reached; the method then ends as it does after a failed login.
    int result = -1;
    // The reference to a local is valid only because KTBImporterLogin gives its result before
    // RunTool returns. An action that finished later would write to a variable that is gone, and
    // the test below would come too early.
    RunTool([&result](KTBToolContext& ctx, KTBToolDone done) {
        result = KTBImporterLogin(ctx);
        done(result);
    });
    if (result != 0)
        return;
    // Reached only with a saved login, so uploads that were refused for their login can start
    // again before the queue is shown.
    m_host.UploadLoginSaved();
    // After the login: the upload queue and the drop window.
    if (wxTopLevelWindow* jobQueue = PeerWindow(ID_MAINDLG_JOBQUEUE))
        jobQueue->Show(true);
    if (wxTopLevelWindow* bucket = PeerWindow(ID_MAINDLG_BUCKET))
        bucket->ShowWithEffect(wxSHOW_EFFECT_EXPAND);
}
