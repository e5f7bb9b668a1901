// The popup menus open right now (a window's or the menu-bar icon's), so that a
// request to end the program can close them: a popup menu runs the toolkit's
// own iterations until it closes, which neither ending the main loop nor
// ending a modal dialog reaches. Once told to refuse, a menu that opens is
// closed at once.
#ifndef BRAMBLE_APP_OPENPOPUPMENUS_H
#define BRAMBLE_APP_OPENPOPUPMENUS_H

#include <wx/eventfilter.h>

#include <vector>

class wxMenu;

class OpenPopupMenus : public wxEventFilter
{
public:
    // Watches the menus' open and close events from now on.
    OpenPopupMenus();
    ~OpenPopupMenus() override;

    // Closes every open menu and every one that opens later.
    void EndAll();

    int FilterEvent(wxEvent& event) override;

private:
    static void End(wxMenu* menu);

    bool m_refuse = false;
    std::vector<wxMenu*> m_open;

    OpenPopupMenus(const OpenPopupMenus&) = delete;
    OpenPopupMenus& operator=(const OpenPopupMenus&) = delete;
};

#endif
