/*
 * Turns clicks on the icon into a menu or a double-click action and carries out the menu's
 * commands on the windows a TrayHost hands out. The first click starts a timer; a second one while
 * it runs performs the double-click action, otherwise the timer's end builds the menu and pops it
 * up. The menu is made from state read at that moment, and its commands meet in RunMenuCommand,
 * which asks the host for the windows again because they may have changed since. Commands other
 * than Exit, and the double-click action, are held back while a modal dialog is open.
 */
#include "app/WBKTBTaskBarIcon.h"

#include "app/TrayHost.h"
#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "ui/WBKTB_MainDlg.h"
#include "ui/WBKTB_SeekerDlg.h"
#include "ui/MessageBox.h"
#include "ui/OpenModalDialogs.h"

#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>

// Menu commands are matched here by id, so a new menu item needs an entry in this table as well as
// a case in RunMenuCommand.
wxBEGIN_EVENT_TABLE(WBKTBTaskBarIcon, wxTaskBarIcon)
#ifdef __WXGTK__
    // GTK reports a click on the tray icon as a button press only (and a
    // double click as a second press): the press runs the click logic.
    EVT_TASKBAR_LEFT_DOWN(WBKTBTaskBarIcon::OnLeftButtonUp)
#else
    EVT_TASKBAR_LEFT_UP(WBKTBTaskBarIcon::OnLeftButtonUp)
#endif
    EVT_TASKBAR_LEFT_DCLICK(WBKTBTaskBarIcon::OnLeftButtonDClick)
    EVT_MENU(ID_TRAYMENU_MAINSCREEN, WBKTBTaskBarIcon::OnMenuMainScreen)
    EVT_MENU(ID_TRAYMENU_SEEKER, WBKTBTaskBarIcon::OnMenuSeeker)
    EVT_MENU(ID_TRAYMENU_RESERVED2, WBKTBTaskBarIcon::OnMenuReserved517)
    EVT_MENU(ID_TRAYMENU_TOGGLE, WBKTBTaskBarIcon::OnMenuToggleOption)
    EVT_MENU(ID_TRAYMENU_STAYONTOP, WBKTBTaskBarIcon::OnMenuBucketStayOnTop)
    EVT_MENU(ID_TRAYMENU_RESERVED1, WBKTBTaskBarIcon::OnMenuReserved513)
    EVT_MENU(ID_TRAYMENU_BUCKET, WBKTBTaskBarIcon::OnMenuBucket)
    EVT_MENU(ID_TRAYMENU_ABOUT, WBKTBTaskBarIcon::OnMenuAbout)
    EVT_MENU(ID_TRAYMENU_EXIT, WBKTBTaskBarIcon::OnMenuExit)
    EVT_TIMER(ID_TRAY_CLICKTIMER, WBKTBTaskBarIcon::OnClickTimer)
wxEND_EVENT_TABLE()

namespace
{
const char kVersion[] = "2.10";
const char kBuild[] = "1065";

bool IsShown(wxWindow* window)
{
    return window && window->IsShown();
}

// Shows a window in front of the others and leaves its own stay-on-top style as it was.
void BringToFront(wxTopLevelWindow* window)
{
    if (!window)
        return;
    // The style is saved first so that a window that was already on top keeps that flag, and one
    // that was not loses it again after being shown.
    const long style = window->GetWindowStyleFlag();
    window->SetWindowStyleFlag(style | wxSTAY_ON_TOP);
    window->Show(true);
    window->SetWindowStyleFlag(style);
    window->Raise();
}

// With a remembered device, a visible device list goes through its own close handler and the main
// screen is left alone; only when the list is hidden does the main screen come forward. Without
// settings or a remembered device, the device list comes forward.
void DoubleClickAction(TrayHost& host)
{
    KTBSettings* settings = host.GetSettings();
    WBKTB_SeekerDlg* seeker = host.GetDeviceList();
    if (settings && settings->HasRememberedDevice()) {
        if (IsShown(seeker)) {
            wxCloseEvent close(wxEVT_NULL, 0);
            seeker->OnClose(close);
        } else {
            BringToFront(host.GetMainScreen());
        }
    } else {
        BringToFront(seeker);
    }
}

void ToggleShown(wxWindow* window)
{
    // The choice follows the window's state now, not the label: if the menu said "Hide" and the
    // window was hidden meanwhile, the command shows it.
    if (!window)
        return;
    if (window->IsShown())
        window->Hide();
    else
        window->Show(true);
}

void FlipStayOnTop(TrayHost& host)
{
    wxTopLevelWindow* bucket = host.DropWindow();
    if (!bucket)
        return;
    // The exclusive or flips this one bit and keeps the rest of the style. The setting is then
    // taken from the window's flags read back, so it records what the window really has.
    bucket->SetWindowStyleFlag(bucket->GetWindowStyleFlag() ^ wxSTAY_ON_TOP);
    if (KTBSettings* settings = host.GetSettings())
        settings->SetDorvikStayOnTop((bucket->GetWindowStyleFlag() & wxSTAY_ON_TOP) != 0);
}

void ShowOrHideDropWindow(TrayHost& host)
{
    wxTopLevelWindow* bucket = host.DropWindow();
    WBKTB_MainDlg* main = host.GetMainScreen();
    if (!bucket || !main)
        return;
    // A minimised window still counts as shown: shown and iconized both true give true here, so it
    // is brought up instead of hidden. Hiding comes before the device check below and therefore
    // works without a selected device.
    if (!TrayBucketWouldShow(bucket->IsShown(), bucket->IsIconized())) {
        bucket->HideWithEffect(wxSHOW_EFFECT_EXPAND);
        return;
    }
    NAS* nas = host.GetSelectedNAS();
    if (!nas)
        return;   // the device went away since the menu was built
    if (!TrayShareListUsable(nas->GetShareList())) {
        // The importer login fetches what is missing and shows the windows itself.
        wxCommandEvent none(wxEVT_NULL, 0);
        main->OnDorvikButton(none);
        return;
    }
    bucket->ShowWithEffect(wxSHOW_EFFECT_EXPAND);
    bucket->SetFocusFromKbd();
    // The main screen stays as it was, only brought back from the dock.
    if (main->IsShown())
        main->Show(true);
    if (main->IsIconized())
        main->Iconize(false);
}

void ShowAbout()
{
    // Untranslated, the first line reads "Version 2.10 Build-1065".
    const wxString text = wxGetTranslation("Version") + " " + kVersion + " " + wxGetTranslation("Build-") + kBuild +
                          "\n" + _("Finds, sets up and reaches the NAS devices on your network.");
    ShowMessageBox(nullptr, text, _("NAS Bramble Utility"), wxICON_INFORMATION);
}
}

// The icon keeps a reference to the host, which therefore has to outlive it.
WBKTBTaskBarIcon::WBKTBTaskBarIcon(TrayHost& host, wxTaskBarIconType iconType)
    : wxTaskBarIcon(iconType),
      m_host(host)
#ifdef __WXGTK__
      ,
      m_menuHost(nullptr)
#endif
{
}

WBKTBTaskBarIcon::~WBKTBTaskBarIcon()
{
    m_clickTimer.Stop();
#ifdef __WXGTK__
    if (m_menuHost) {
        // The icon must leave the dialog's handler chain before it goes: Destroy may delete the
        // dialog only later, and the dialog would then still point to a dead handler. Popping does
        // not delete the handler, which is this very object.
        m_menuHost->PopEventHandler();
        m_menuHost->Destroy();
    }
#endif
}

#ifdef __WXGTK__
bool WBKTBTaskBarIcon::PopupMenu(wxMenu* menu)
{
    // A popup menu needs a window to belong to. This dialog is made at the first menu, never
    // shown, and kept for the next ones.
    if (!m_menuHost) {
        m_menuHost = new wxDialog(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
        m_menuHost->PushEventHandler(this);   // the menu's commands come to the icon
    }
    return m_menuHost->PopupMenu(menu);
}
#endif

TrayMenuState WBKTBTaskBarIcon::ReadState(TrayHost& host)
{
    TrayMenuState state;
    // Until start-up has finished nothing the menu reads exists for sure.
    state.initializing = host.IsInitializing();
    // The remaining fields keep their defaults; BuildTrayMenu looks at none of them in this case.
    if (state.initializing)
        return state;
    if (NAS* nas = host.GetSelectedNAS()) {
        state.hasRecord = true;
        state.hostName = nas->GetHostName();
        state.modelID = nas->GetModelID();
        state.diskCount = nas->GetHDAmount();
        state.volumeType = nas->GetRaidType();
    }
    if (KTBSettings* settings = host.GetSettings()) {
        state.remembered = settings->HasRememberedDevice();
        state.importerLogin = settings->HasDorvikLogin();
    }
    state.seekerShown = IsShown(host.GetDeviceList());
    state.mainShown = IsShown(host.GetMainScreen());
    if (wxTopLevelWindow* bucket = host.DropWindow()) {
        state.bucketExists = true;
        state.bucketShown = bucket->IsShown();
        state.bucketIconized = bucket->IsIconized();
        state.bucketOnTop = (bucket->GetWindowStyleFlag() & wxSTAY_ON_TOP) != 0;
    }
    return state;
}

// Returns null while the host is initializing; otherwise the caller owns the menu.
wxMenu* WBKTBTaskBarIcon::CreateMenu(TrayHost& host)
{
    std::vector<TrayMenuItem> items;
    return BuildTrayMenu(ReadState(host), &items) ? MakeTrayMenu(items) : nullptr;
}

// The toolkit also calls this for its own menu request, such as a right click, shows no menu on
// null and deletes the one it gets.
wxMenu* WBKTBTaskBarIcon::CreatePopupMenu()
{
    return CreateMenu(m_host);
}

void WBKTBTaskBarIcon::RunMenuCommand(TrayHost& host, int id)
{
    // Exit ends the modal windows itself; every other command waits for them.
    if (id != ID_TRAYMENU_EXIT && OpenModalDialogs::IsModalOpen()) {
        TrayHost* later = &host;
        // The command runs after this call has returned, so the lambda holds the host's address
        // and the id by value, and the host must still exist then. It comes through this function
        // again and so repeats the modal check.
        OpenModalDialogs::WhenNoModal([later, id] { RunMenuCommand(*later, id); });
        return;
    }
    switch (id) {
    case ID_TRAYMENU_MAINSCREEN:
        ToggleShown(host.GetMainScreen());
        break;
    case ID_TRAYMENU_SEEKER:
        ToggleShown(host.GetDeviceList());
        break;
    case ID_TRAYMENU_STAYONTOP:
        FlipStayOnTop(host);
        break;
    case ID_TRAYMENU_BUCKET:
        ShowOrHideDropWindow(host);
        break;
    case ID_TRAYMENU_ABOUT:
        ShowAbout();
        break;
    case ID_TRAYMENU_EXIT:
        host.ExitFromMenu();
        break;
    default:
        break;   // 513, 517, 518 and the device's own item: no command
    }
}

// A release (on GTK a press) on the icon: the first starts the click
// interval, a second within it is a double click; the menu follows when
// the interval ends without one.
void WBKTBTaskBarIcon::OnLeftButtonUp(wxTaskBarIconEvent& event)
{
    // Ties the timer to this icon under the id in the event table; without an owner its ticks
    // would not reach OnClickTimer.
    m_clickTimer.SetOwner(this, ID_TRAY_CLICKTIMER);
    // A running timer means that the previous click came less than CLICK_INTERVAL_MS ago. Stopping
    // it keeps the menu from following the double click.
    if (m_clickTimer.IsRunning()) {
        m_clickTimer.Stop();
        wxLogMessage("Tray icon: double click, no menu.");
        OnLeftButtonDClick(event);
        return;
    }
    m_clickTimer.Start(CLICK_INTERVAL_MS, wxTIMER_CONTINUOUS);
}

void WBKTBTaskBarIcon::OnLeftButtonDClick(wxTaskBarIconEvent& WXUNUSED(event))
{
    TrayHost* host = &m_host;
    // Captures the host and not the icon, so a postponed action does not depend on the icon still
    // existing.
    OpenModalDialogs::WhenNoModal([host] { DoubleClickAction(*host); });
}

void WBKTBTaskBarIcon::OnClickTimer(wxTimerEvent& WXUNUSED(event))
{
    // The timer is continuous and has to stop before the menu opens: PopupMenu keeps handling
    // events until the menu closes, so another tick could arrive meanwhile, and a click would be
    // taken for the second of a pair.
    m_clickTimer.Stop();
    wxMenu* menu = CreatePopupMenu();
    if (!menu)
        return;
    PopupMenu(menu);
    // The menu has closed by now and still belongs to this method.
    delete menu;
}

void WBKTBTaskBarIcon::OnMenuMainScreen(wxCommandEvent& WXUNUSED(event))
{
    RunMenuCommand(m_host, ID_TRAYMENU_MAINSCREEN);
}

void WBKTBTaskBarIcon::OnMenuSeeker(wxCommandEvent& WXUNUSED(event))
{
    RunMenuCommand(m_host, ID_TRAYMENU_SEEKER);
}

void WBKTBTaskBarIcon::OnMenuReserved517(wxCommandEvent& WXUNUSED(event)) {}

void WBKTBTaskBarIcon::OnMenuToggleOption(wxCommandEvent& WXUNUSED(event)) {}

void WBKTBTaskBarIcon::OnMenuBucketStayOnTop(wxCommandEvent& WXUNUSED(event))
{
    RunMenuCommand(m_host, ID_TRAYMENU_STAYONTOP);
}

void WBKTBTaskBarIcon::OnMenuReserved513(wxCommandEvent& WXUNUSED(event)) {}

void WBKTBTaskBarIcon::OnMenuBucket(wxCommandEvent& WXUNUSED(event))
{
    RunMenuCommand(m_host, ID_TRAYMENU_BUCKET);
}

void WBKTBTaskBarIcon::OnMenuAbout(wxCommandEvent& WXUNUSED(event))
{
    RunMenuCommand(m_host, ID_TRAYMENU_ABOUT);
}

void WBKTBTaskBarIcon::OnMenuExit(wxCommandEvent& WXUNUSED(event))
{
    RunMenuCommand(m_host, ID_TRAYMENU_EXIT);
}
