/*
 * Watches the menu events of the whole program to keep a list of the popup menus open at the
 * moment, so that EndAll can close them and FilterEvent can close later ones as they open.
 */
#include "app/OpenPopupMenus.h"

#include "platform/NativeDialog.h"

#include <wx/event.h>
#include <wx/menu.h>

#include <algorithm>

OpenPopupMenus::OpenPopupMenus()
{
    wxEvtHandler::AddFilter(this);
}

OpenPopupMenus::~OpenPopupMenus()
{
    wxEvtHandler::RemoveFilter(this);
}

int OpenPopupMenus::FilterEvent(wxEvent& event)
{
    const wxEventType type = event.GetEventType();
    if (type != wxEVT_MENU_OPEN && type != wxEVT_MENU_CLOSE)
        return Event_Skip;
    wxMenu* menu = static_cast<wxMenuEvent&>(event).GetMenu();
    if (!menu)
        return Event_Skip;
    m_open.erase(std::remove(m_open.begin(), m_open.end(), menu), m_open.end());
    if (type == wxEVT_MENU_OPEN) {
        m_open.push_back(menu);
        if (m_refuse)
            End(menu);
    }
    return Event_Skip;
}

void OpenPopupMenus::EndAll()
{
    m_refuse = true;
    // Innermost (a submenu) first; each close takes its menu off the list.
    const std::vector<wxMenu*> open(m_open.rbegin(), m_open.rend());
    // The loop runs over a copy: a close event handled during End erases its menu from m_open,
    // which would invalidate iterators into it.
    for (wxMenu* menu : open)
        End(menu);
}

void OpenPopupMenus::End(wxMenu* menu)
{
#ifdef __WXGTK__
    EndNativeMenu(menu->m_menu);
#else
    (void)menu;
#endif
}
