/*
 * Works out the icon's menu in two steps: BuildTrayMenu turns a snapshot of the application's
 * state into a list of plain items, and MakeTrayMenu turns such a list into a wxMenu. The first
 * step touches no window, so its result depends only on the state and the translation passed in.
 * Enabled states and check marks travel in the items and are applied once the real menu item
 * exists.
 */
#include "app/TrayMenu.h"

#include "core/KTBHelpers.h"
#include "ui/MainDlgLogic.h"

#include <wx/menu.h>
#include <wx/translation.h>

namespace
{
// The drop window's items are offered only on a device with a volume.
bool HasVolume(const TrayMenuState& state)
{
    return state.hasRecord && state.diskCount != 0 && !state.volumeType.empty() && state.volumeType != "NONE";
}

// A device's own text as a menu label: "&" would mark a mnemonic, a tab
// would start an accelerator, other control characters have no place in a label.
wxString PlainLabel(const wxString& text)
{
    // For example "R&D", a tab and "2" become "R&&D 2", which the menu shows as "R&D 2".
    wxString label;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        if (c == '&')
            label += "&&";
        else if (c < 0x20 || c == 0x7f)
            label += ' ';
        else
            label += c;
    }
    return label;
}

TrayMenuItem Item(int id, const wxString& label, bool enabled = true)
{
    TrayMenuItem item;
    item.id = id;
    item.label = label;
    item.enabled = enabled;
    return item;
}

TrayMenuItem Separator()
{
    TrayMenuItem item;
    item.kind = TrayMenuItem::SEPARATOR;
    return item;
}
}

bool BuildTrayMenu(const TrayMenuState& state, std::vector<TrayMenuItem>* items, const TrayTranslate& translate)
{
    // Emptied before the early return, so that a caller's old items do not survive a refusal.
    items->clear();
    if (state.initializing)
        return false;
    // Calling an empty std::function would throw, so the catalogue lookup stands in for it.
    const TrayTranslate tr = translate ? translate : [](const char* text) { return wxGetTranslation(text); };

    bool legacy = false;
    if (state.hasRecord) {
        if (!state.hostName.empty()) {
            items->push_back(Item(ID_TRAYMENU_DEVICE, PlainLabel(state.hostName)));
            items->push_back(Separator());
        }
        if (!state.modelID.empty())
            legacy = IsLegacyModel(state.modelID);
    }

    if (!state.remembered) {
        // wxTRANSLATE only marks the literal for the catalogue's extraction tools; the lookup
        // itself happens in tr below.
        const char* label = state.seekerShown ? wxTRANSLATE("Hide Seeker") : wxTRANSLATE("Show Seeker");
        items->push_back(Item(ID_TRAYMENU_SEEKER, tr(label)));
    } else {
        const char* label = state.mainShown ? wxTRANSLATE("Hide Main Screen") : wxTRANSLATE("Show Main Screen");
        // The item stays visible but greyed while the device list is open.
        items->push_back(Item(ID_TRAYMENU_MAINSCREEN, tr(label), !state.seekerShown));
    }

    if (legacy && state.importerLogin) {
        const bool show = TrayBucketWouldShow(state.bucketShown, state.bucketIconized);
        const char* label = show ? wxTRANSLATE("Show Dorvik bucket") : wxTRANSLATE("Hide Dorvik bucket");
        items->push_back(Item(ID_TRAYMENU_BUCKET, tr(label), HasVolume(state)));
    }
    if (legacy) {
        TrayMenuItem onTop = Item(ID_TRAYMENU_STAYONTOP, tr(wxTRANSLATE("Dorvik stays on top")), HasVolume(state));
        onTop.kind = TrayMenuItem::CHECK;
        onTop.checked = state.bucketExists && state.bucketOnTop;
        items->push_back(onTop);
    }

    items->push_back(Separator());
    items->push_back(Item(ID_TRAYMENU_ABOUT, tr(wxTRANSLATE("About"))));
    items->push_back(Item(ID_TRAYMENU_EXIT, tr(wxTRANSLATE("Exit"))));
    return true;
}

wxMenu* MakeTrayMenu(const std::vector<TrayMenuItem>& items)
{
    wxMenu* menu = new wxMenu;
    for (const TrayMenuItem& item : items) {
        switch (item.kind) {
        case TrayMenuItem::SEPARATOR:
            menu->AppendSeparator();
            // Goes on with the next item and so skips the Enable call below: a separator has id 0,
            // under which the menu would find nothing to enable.
            continue;
        case TrayMenuItem::CHECK:
            menu->AppendCheckItem(item.id, item.label);
            // Check looks the item up by its id, so it has to follow the append.
            menu->Check(item.id, item.checked);
            break;
        case TrayMenuItem::NORMAL:
            menu->Append(item.id, item.label);
            break;
        }
        menu->Enable(item.id, item.enabled);
    }
    return menu;
}

bool TrayShareListUsable(const wxArrayString& shares)
{
    // Has to come first, since an empty list has no shares[0] to read.
    if (shares.empty())
        return false;
    wxString name, permission;
    return KTBSplitShareEntry(shares[0], &name, &permission) && !permission.empty();
}
