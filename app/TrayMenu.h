// The menu of the menu-bar icon as plain data: which items it holds for the
// application's state at one moment, with their labels, enabled states and
// check mark. The icon (and the drop window's right-click menu) turns the
// items into a real menu; tests read them without a display.
#ifndef BRAMBLE_APP_TRAYMENU_H
#define BRAMBLE_APP_TRAYMENU_H

#include <wx/arrstr.h>
#include <wx/string.h>

#include <functional>
#include <vector>

class wxMenu;

// Menu ids of the icon's menu and its click timer.
enum
{
    ID_TRAYMENU_RESERVED1 = 513,    // no item carries it
    ID_TRAYMENU_BUCKET = 514,       // show or hide the drop window
    ID_TRAYMENU_MAINSCREEN = 515,   // show or hide the main screen
    ID_TRAYMENU_SEEKER = 516,       // show or hide the device list
    ID_TRAYMENU_RESERVED2 = 517,    // no item carries it
    ID_TRAYMENU_TOGGLE = 518,       // no item carries it
    ID_TRAYMENU_STAYONTOP = 519,    // check item: the drop window stays on top
    ID_TRAYMENU_ABOUT = 520,
    ID_TRAYMENU_EXIT = 521,
    ID_TRAY_CLICKTIMER = 532,
    ID_TRAYMENU_DEVICE = 533   // the remembered device's name; no command
};

// What the menu depends on, read from the application when a menu is asked for.
struct TrayMenuState
{
    bool initializing = false;   // start-up, or the wizard applying its settings
    bool hasRecord = false;      // a selected device record exists
    wxString hostName;           // of the selected record
    wxString modelID;
    long diskCount = 0;
    wxString volumeType;          // "NONE": no volume
    bool remembered = false;      // the settings hold the group "/Selected"
    bool importerLogin = false;   // "/Dorvik/Username" exists
    bool seekerShown = false;     // a missing device list counts as hidden
    bool mainShown = false;
    bool bucketExists = false;
    bool bucketShown = false;
    bool bucketIconized = false;
    bool bucketOnTop = false;
};

struct TrayMenuItem
{
    enum Kind
    {
        NORMAL,
        CHECK,
        SEPARATOR
    };
    Kind kind = NORMAL;
    int id = 0;   // 0 for a separator
    wxString label;
    bool enabled = true;
    bool checked = false;
};

// Looks up a label in the translation catalogue.
using TrayTranslate = std::function<wxString(const char*)>;

// The items in menu order; false (and no items) while no menu is offered.
// Each label is one text of the catalogue, looked up whole through
// `translate` (the catalogue when empty), so that a translation orders its
// words as the language does; the device's host name is shown as it is, with
// "&" doubled so that the menu takes none of it for a mnemonic.
bool BuildTrayMenu(const TrayMenuState& state, std::vector<TrayMenuItem>* items,
                   const TrayTranslate& translate = TrayTranslate());

// A real menu holding the items, owned by the caller.
wxMenu* MakeTrayMenu(const std::vector<TrayMenuItem>& items);

// The drop window's show/hide decision, shared by the label and the command:
// show when it is hidden, or shown but minimised.
inline bool TrayBucketWouldShow(bool shown, bool iconized)
{
    return !shown || iconized;
}

// A share list (entries "name,permission") that lets the drop window show
// without a new importer login: not empty, and its first entry has a
// permission after its first comma.
bool TrayShareListUsable(const wxArrayString& shares);

#endif
