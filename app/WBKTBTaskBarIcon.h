// The menu-bar icon (and on macOS the dock icon): its menu reaches every
// window of the program whichever are hidden, a single click shows that
// menu, a double click brings the device list or the main screen forward.
// The menu's items come from app/TrayMenu.h; the commands work only on the
// application's objects, reached through the TrayHost the icon is given, so
// the drop window's right-click menu runs them too (RunMenuCommand).
#ifndef BRAMBLE_APP_WBKTBTASKBARICON_H
#define BRAMBLE_APP_WBKTBTASKBARICON_H

#include "app/TrayMenu.h"

#include <wx/taskbar.h>
#include <wx/timer.h>

class TrayHost;
class wxDialog;
class wxMenu;

class WBKTBTaskBarIcon : public wxTaskBarIcon
{
public:
    WBKTBTaskBarIcon(TrayHost& host, wxTaskBarIconType iconType);
    virtual ~WBKTBTaskBarIcon();

    // A new menu for the application's state now, owned by the caller; null
    // until start-up has finished and while the wizard applies its settings.
    wxMenu* CreatePopupMenu() override;
#ifdef __WXGTK__
    // Pops the menu up over a hidden dialog of the icon's own: the library's
    // own host is a frame, and menu commands from a frame are dropped while
    // a modal dialog runs, so Exit would not work then.
    bool PopupMenu(wxMenu* menu) override;
#endif

    // The state the menu is built from, read from the application.
    static TrayMenuState ReadState(TrayHost& host);
    // The menu for the state now, or null (also used by the drop window).
    static wxMenu* CreateMenu(TrayHost& host);
    // Runs the command of a menu id; ids without a command do nothing.
    static void RunMenuCommand(TrayHost& host, int id);

    // Clicks.
    void OnLeftButtonUp(wxTaskBarIconEvent& event);
    void OnLeftButtonDClick(wxTaskBarIconEvent& event);
    void OnClickTimer(wxTimerEvent& event);

    // Menu commands.
    void OnMenuMainScreen(wxCommandEvent& event);
    void OnMenuSeeker(wxCommandEvent& event);
    void OnMenuReserved517(wxCommandEvent& event);
    void OnMenuToggleOption(wxCommandEvent& event);
    void OnMenuBucketStayOnTop(wxCommandEvent& event);
    void OnMenuReserved513(wxCommandEvent& event);
    void OnMenuBucket(wxCommandEvent& event);
    void OnMenuAbout(wxCommandEvent& event);
    void OnMenuExit(wxCommandEvent& event);

    // Period that separates a single click (menu) from a double click.
    static const int CLICK_INTERVAL_MS = 1000;

private:
    TrayHost& m_host;
    wxTimer m_clickTimer;
#ifdef __WXGTK__
    wxDialog* m_menuHost;
#endif

    wxDECLARE_EVENT_TABLE();
};

#endif
