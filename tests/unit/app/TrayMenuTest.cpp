// The menu-bar icon's menu for each state of the application.
#include "app/TrayMenu.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
// One line per menu: items joined by "|"; "-" a separator, "!" a disabled
// item, "[x]"/"[ ]" a check item's mark.
std::string Describe(const std::vector<TrayMenuItem>& items)
{
    std::string text;
    for (const TrayMenuItem& item : items) {
        // The bar goes before each item but the first, because the text is still empty only then.
        // A separator therefore reads as "|-|" between two items, as in "533 nas|-|515 Show Main
        // Screen".
        if (!text.empty())
            text += "|";
        // A separator is written as a bare dash, so its id, label and enabled state have no part
        // in the comparison.
        if (item.kind == TrayMenuItem::SEPARATOR) {
            text += "-";
            continue;
        }
        // The id is written as a number, so the expected texts pin the numeric values as well as
        // the order. A disabled check item would read "519 ![ ]Dorvik stays on top", with the id
        // first, then "!", then the mark.
        text += std::to_string(item.id) + " ";
        if (!item.enabled)
            text += "!";
        if (item.kind == TrayMenuItem::CHECK)
            text += item.checked ? "[x]" : "[ ]";
        text += item.label.utf8_string();
    }
    return text;
}

// A state with a device record; every flag not set here keeps its default. The disk count and
// volume type matter to the tests of the drop window's items.
TrayMenuState Device(const char* host, const char* model, long disks, const char* volume)
{
    TrayMenuState s;
    s.hasRecord = true;
    s.hostName = wxString::FromUTF8(host);
    s.modelID = model;
    s.diskCount = disks;
    s.volumeType = volume;
    return s;
}

// Takes the state by value and returns the changed copy, so calls can be nested and a state shared
// by several cases stays as it was.
TrayMenuState Remembered(TrayMenuState s)
{
    s.remembered = true;
    return s;
}

// Sets the login together with an existing window; a case about a missing window must not go
// through here. The three window flags are independent, so a window can be both shown and
// iconized.
TrayMenuState WithLogin(TrayMenuState s, bool shown, bool iconized, bool onTop)
{
    s.importerLogin = true;
    s.bucketExists = true;
    s.bucketShown = shown;
    s.bucketIconized = iconized;
    s.bucketOnTop = onTop;
    return s;
}

// The end of every menu expected below. It starts with a bar because at least one item always
// stands before it.
const char kTail[] = "|-|520 About|521 Exit";
// The model whose cases expect the stays-on-top item; the cases with "BR-2" expect none.
const char kLegacy[] = "RVM590";
}

// Compares whole menus, so an item that is added, lost, moved, disabled or renamed fails the case
// that names the state.
TEST(TrayMenu, ItemsFollowTheApplicationsState)
{
    TrayMenuState fresh;
    TrayMenuState listShown;
    listShown.seekerShown = true;
    // The host name is empty, so the cases built on this state expect neither a 533 item nor the
    // separator after it, and start straight with 515.
    TrayMenuState onlyVolume = Remembered(Device("", kLegacy, 2, "RAID1"));
    TrayMenuState missingWindow = onlyVolume;
    missingWindow.bucketOnTop = true;   // no window: no mark whatever it says
    TrayMenuState mainAndList = Remembered(Device("nas", "BR-2", 1, "JBOD"));
    // With both windows shown, the case expects 515 to read "Hide Main Screen" and to be disabled,
    // and no Seeker item, as the device is remembered.
    mainAndList.mainShown = true;
    mainAndList.seekerShown = true;
    // Shown and iconized at once: the case expects "Show Dorvik bucket", so being iconized
    // outweighs being shown when the label is chosen.
    TrayMenuState iconizedOverShown = WithLogin(Remembered(Device("nas", kLegacy, 1, "JBOD")), true, true, false);

    // The expected menu is a std::string because kTail is appended to it, and two character arrays
    // cannot be added. In the device name "a&b<tab>c" the ampersand is expected doubled and the
    // tab turned into a space, since wxWidgets menus take a single "&" as a mnemonic and a tab as
    // the start of an accelerator.
    const struct
    {
        const char* what;
        TrayMenuState state;
        std::string menu;
    } cases[] = {
        {"fresh start", fresh, std::string("516 Show Seeker") + kTail},
        {"device list shown", listShown, std::string("516 Hide Seeker") + kTail},
        {"record without a name", Device("", "BR-2", 1, "JBOD"), std::string("516 Show Seeker") + kTail},
        {"mnemonic and tab in the name", Device("a&b\tc", "BR-2", 1, "JBOD"),
         std::string("533 a&&b c|-|516 Show Seeker") + kTail},
        {"remembered, list shown", mainAndList, std::string("533 nas|-|515 !Hide Main Screen") + kTail},
        {"remembered, not legacy", Remembered(Device("nas", "BR-2", 1, "JBOD")),
         std::string("533 nas|-|515 Show Main Screen") + kTail},
        {"legacy without login", onlyVolume, std::string("515 Show Main Screen|519 [ ]Dorvik stays on top") + kTail},
        {"legacy, window missing", missingWindow,
         std::string("515 Show Main Screen|519 [ ]Dorvik stays on top") + kTail},
        {"legacy, window shown on top", WithLogin(onlyVolume, true, false, true),
         std::string("515 Show Main Screen|514 Hide Dorvik bucket|519 [x]Dorvik stays on top") + kTail},
        {"legacy, window hidden", WithLogin(onlyVolume, false, false, false),
         std::string("515 Show Main Screen|514 Show Dorvik bucket|519 [ ]Dorvik stays on top") + kTail},
        {"legacy, window minimised", iconizedOverShown,
         std::string("533 nas|-|515 Show Main Screen|514 Show Dorvik bucket|519 [ ]Dorvik stays on top") + kTail},
        // Legacy items without a remembered device: they follow the record, not the group.
        {"legacy, not remembered", WithLogin(Device("", kLegacy, 1, "JBOD"), false, false, false),
         std::string("516 Show Seeker|514 Show Dorvik bucket|519 [ ]Dorvik stays on top") + kTail},
    };
    for (const auto& c : cases) {
        std::vector<TrayMenuItem> items;
        // A failed build ends the test, as there is no menu to compare; a wrong menu only fails
        // its own case and the others still run.
        ASSERT_TRUE(BuildTrayMenu(c.state, &items)) << c.what;
        EXPECT_EQ(Describe(items), c.menu) << c.what;
    }
}

// Both items are expected enabled only with at least one disk and a volume type that is neither
// empty nor "NONE". The comparison is by exact case: "none" and "N/A" count as a volume.
TEST(TrayMenu, DropWindowItemsNeedAVolume)
{
    const struct
    {
        long disks;
        const char* volume;
        bool enabled;
    } cases[] = {
        {2, "RAID1", true},  {1, "N/A", true}, {1, "none", true},
        {0, "RAID1", false}, {1, "", false},   {1, "NONE", false},
    };
    for (const auto& c : cases) {
        std::vector<TrayMenuItem> items;
        BuildTrayMenu(WithLogin(Device("", kLegacy, c.disks, c.volume), false, false, false), &items);
        int checked = 0;
        for (const TrayMenuItem& item : items)
            if (item.id == ID_TRAYMENU_BUCKET || item.id == ID_TRAYMENU_STAYONTOP) {
                EXPECT_EQ(item.enabled, c.enabled) << c.disks << " " << c.volume << " " << item.id;
                ++checked;
            }
        // Without this count a menu that lacks one or both items would pass, because the loop
        // would have nothing to compare.
        EXPECT_EQ(checked, 2) << c.disks << " " << c.volume;
    }
}

TEST(TrayMenu, NoMenuWhileStartingOrApplyingTheWizard)
{
    TrayMenuState state = Device("nas", kLegacy, 1, "JBOD");
    state.initializing = true;
    // Starts with one item in the list, so the check for emptiness shows that a refused build
    // clears what the caller passed in.
    std::vector<TrayMenuItem> items(1);
    EXPECT_FALSE(BuildTrayMenu(state, &items));
    EXPECT_TRUE(items.empty());
}

// Each item's label is one text of the catalogue, so that a translator can
// put its words in the language's order; only the device's own name is not
// looked up.
TEST(TrayMenu, EachLabelIsOneTextOfTheCatalogue)
{
    const std::map<std::string, const char*> catalogue = {{"Show Dorvik bucket", "Dorvik-Ablage anzeigen"},
                                                          {"Hide Dorvik bucket", "Dorvik-Ablage ausblenden"},
                                                          {"Exit", "Beenden"}};
    std::vector<std::string> asked;
    // A text the catalogue lacks comes back unchanged, which is why the expected menus mix
    // translated and English labels.
    const TrayTranslate translate = [&](const char* text) {
        asked.push_back(text);
        const auto it = catalogue.find(text);
        return wxString::FromUTF8(it == catalogue.end() ? text : it->second);
    };
    std::vector<TrayMenuItem> items;
    // The device is named like the beginning of a catalogue text, and its name must come out as
    // given, trailing space included.
    BuildTrayMenu(WithLogin(Remembered(Device("Show ", kLegacy, 1, "JBOD")), false, false, false), &items, translate);
    EXPECT_EQ(Describe(items), "533 Show |-|515 Show Main Screen|514 Dorvik-Ablage anzeigen|519 [ ]Dorvik stays on top"
                               "|-|520 About|521 Beenden");
    // The same list is used again without clearing it; the expected text holds only the second
    // menu, so the build must replace the old items, not append to them.
    BuildTrayMenu(WithLogin(Remembered(Device("", kLegacy, 1, "JBOD")), true, false, true), &items, translate);
    EXPECT_EQ(Describe(items), "515 Show Main Screen|514 Dorvik-Ablage ausblenden|519 [x]Dorvik stays on top"
                               "|-|520 About|521 Beenden");

    // Every state: each item asks the catalogue for exactly its label, whole.
    const TrayMenuState states[] = {
        TrayMenuState(),
        WithLogin(Remembered(Device("nas", kLegacy, 1, "JBOD")), false, false, false),
        WithLogin(Device("nas", kLegacy, 1, "JBOD"), true, false, true),
        WithLogin(Remembered(Device("nas", kLegacy, 1, "JBOD")), true, true, false),
    };
    // Puts each looked-up text in angle brackets. A label joined from two lookups would read
    // "<Show ><Dorvik bucket>", and one with words added outside the lookup would not start or end
    // with a bracket.
    const TrayTranslate marked = [&](const char* text) {
        asked.push_back(text);
        return "<" + wxString::FromUTF8(text) + ">";
    };
    for (const TrayMenuState& state : states) {
        // The record must start empty for each state, as the count below is compared with this one
        // menu's labels.
        asked.clear();
        ASSERT_TRUE(BuildTrayMenu(state, &items, marked));
        size_t labels = 0;
        for (const TrayMenuItem& item : items) {
            if (item.kind == TrayMenuItem::SEPARATOR || item.id == ID_TRAYMENU_DEVICE)
                continue;
            const std::string label = item.label.utf8_string();
            // The search for a second "<" starts at position 1, past the opening one. A length
            // above 2 rules out "<>", an empty text that was looked up.
            EXPECT_TRUE(label.size() > 2 && label.front() == '<' && label.back() == '>' &&
                        label.find('<', 1) == std::string::npos)
                << "put together from pieces: " << label;
            ++labels;
        }
        // One lookup for each label: looking up the device's name, or a text that no item then
        // uses, would make the record longer than the number of labels.
        EXPECT_EQ(asked.size(), labels) << Describe(items);
    }
}

// The list is expected to be usable only when its first entry is "public," with something after
// the comma. "public," alone fails, and so does "public,rw" in second place.
TEST(TrayMenu, ShareListThatLetsTheDropWindowShow)
{
    const struct
    {
        std::vector<const char*> shares;
        bool usable;
    } cases[] = {
        {{}, false},           {{"public"}, false},           {{"public,"}, false},
        {{"public,rw"}, true}, {{"public,r", "music"}, true}, {{"music", "public,rw"}, false},
    };
    for (const auto& c : cases) {
        wxArrayString shares;
        for (const char* s : c.shares)
            shares.push_back(s);
        EXPECT_EQ(TrayShareListUsable(shares), c.usable) << wxJoin(shares, ';');
    }
}
