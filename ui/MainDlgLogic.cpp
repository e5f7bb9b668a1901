/*
 * Turns what is known of a device into what the main window shows, without touching a window.
 * BuildMainScreenView is the centre: it takes MainDeviceFacts, filled from a NAS record by
 * MainDeviceFactsFromNAS, and combines the model lists, tool layout, capacity texts, disk state
 * and status line into one MainScreenView. Status numbers index g_StatusNames and also steer
 * GetStateControls. MainInfoWait holds the only state that changes here: it counts ticks until the
 * device's host name is known.
 */
#include "ui/MainDlgLogic.h"

#include "device/NAS.h"
#include "device/PortRule.h"
#include "platform/ResourcePaths.h"

#include <wx/translation.h>

#include <cmath>
#include <locale>
#include <sstream>
#include <string>

// The index is the status number, so the order is fixed: other functions here test numbers such as
// 3 (Down) and 4 (Unreachable) directly. wxTRANSLATE only marks the texts; GetStatusDisplayName
// translates them when they are shown, in the language then in use.
const wxString g_StatusNames[11] = {wxTRANSLATE("Configuring"),
                                    wxTRANSLATE("Online"),
                                    wxTRANSLATE("Config Failed"),
                                    wxTRANSLATE("Down"),
                                    wxTRANSLATE("Unreachable"),
                                    wxTRANSLATE("Uninitialized"),
                                    wxTRANSLATE("Init Network Success"),
                                    wxTRANSLATE("Initializing"),
                                    wxTRANSLATE("Invalid Firmware"),
                                    wxTRANSLATE("No HD"),
                                    wxTRANSLATE("Rebooting")};

wxString GetStatusDisplayName(int status)
{
    // A number outside the table gives an empty text instead of a read past its end.
    if (status < 0 || status >= STATUS_NAME_COUNT)
        return wxString();
    return wxGetTranslation(g_StatusNames[status]);
}

bool IsStatusShownGreen(int status)
{
    // Online and Init Network Success; StatusLineOf shows every other status in red.
    return status == 1 || status == 6;
}

wxString DisputedStatusText(bool newKey)
{
    // The device reset to a new key is taken from its row.
    if (newKey)
        return _("Other key: take it in DER Edider");
    return _("Disputed: choose its address");
}

wxString SoughtStatusText()
{
    return _("Looked for with its new key");
}

wxString DoorWaitStatusText(MainDoorWait wait)
{
    return wait == DOOR_WAIT_CHECKING ? _("Checking the device") : _("Looking for the device");
}

namespace
{
// Where the device stands comes before its own status: a dispute asks the
// user to choose; a device taken with its new key, or one that the upload door
// has not placed, is waited for, nothing to do but to have it switched on. The
// latter is said in the words of the upload queue's rows.
MainStatusLine StatusLineOf(int infoStatus, const MainDeviceFacts& facts)
{
    MainStatusLine line;
    // The order of these tests is the precedence: a dispute hides a search, and a search hides the
    // device's own status. A disputed line keeps the tone that MainStatusLine starts with.
    if (facts.disputed) {
        line.text = DisputedStatusText(facts.newKey);
        return line;
    }
    if (facts.sought || facts.doorWait != DOOR_WAIT_NONE) {
        line.text = facts.sought ? SoughtStatusText() : DoorWaitStatusText(facts.doorWait);
        line.tone = STATUS_TONE_NEUTRAL;
        return line;
    }
    line.text = GetStatusDisplayName(infoStatus);
    line.tone = IsStatusShownGreen(infoStatus) ? STATUS_TONE_GREEN : STATUS_TONE_RED;
    return line;
}
}   // namespace

wxString DisputedToolText(const wxString& mac, const wxString& home, const std::vector<wxString>& hosts)
{
    wxString who;
    // Joins the hosts with commas, none before the first: two hosts read "a, b".
    for (const wxString& host : hosts)
        who << (who.empty() ? "" : ", ") << host;
    return wxString::Format(_("Where the device %s is, is disputed: it was at %s, and %s answered for it since. "
                              "Nothing is sent for it until you choose where it is: open DER Edider and "
                              "connect to the row with your device's address (as the device or your router shows "
                              "it)."),
                            mac, home, who);
}

// ---------------------------------------------------------------------------

const MainToolDef g_MainTools[12] = {
    {TOOL_MEDIAPLAYER, "mediaplay.png", "mediaplay_on.png", wxTRANSLATE("Media Player"), wxPoint(54, 331), true, false},
    {TOOL_DORVIK, "dorvik.png", "dorvik_on.png", wxTRANSLATE("Dorvik"), wxPoint(151, 331), true, false},
    {TOOL_NETWORKDRIVE, "networkdrive.png", "networkdrive_on.png", wxTRANSLATE("Network Drive"), wxPoint(248, 331),
     true, false},
    {TOOL_SHAREDFOLDER, "sharedfolder.png", "sharedfolder_on.png", wxTRANSLATE("Shared Folder"), wxPoint(345, 331),
     true, false},
    {TOOL_P2PDOWNLOAD, "btdownload.png", "btdownload_on.png", wxTRANSLATE("P2P Download"), wxPoint(442, 331), true,
     false},
    {TOOL_DROPBOX, "dropbox.png", "dropbox_on.png", wxTRANSLATE("Dropbox"), wxPoint(539, 331), true, false},
    {TOOL_CLOUD, "quorvcloud.png", "quorvcloud_on.png", wxTRANSLATE("myQuorvcloud"), wxPoint(539, 331), false, false},
    {TOOL_EMULE, "emule.png", "emule_on.png", wxTRANSLATE("eMule"), wxPoint(539, 311), false, false},
    {TOOL_SMART, "smart.png", "smart_on.png", wxTRANSLATE("SMART"), wxPoint(539, 311), false, false},
    {TOOL_PYLOAD, "pyload.png", "pyload_on.png", wxTRANSLATE("pyLoad"), wxPoint(636, 311), false, false},
    {TOOL_WORDPRESS, "wordpress.png", "wordpress_on.png", wxTRANSLATE("WordPress"), wxPoint(636, 311), false, true},
    {TOOL_GALLERY, "gallery.png", "gallery_on.png", wxTRANSLATE("Gallery"), wxPoint(54, 418), false, true},
};

bool MainToolExists(int index)
{
    // The table is searched by its index field, not by position, so its rows may stand in any
    // order.
    for (const MainToolDef& def : g_MainTools)
        if (def.index == index)
            return true;
    return false;
}

bool IsFixedTool(int index)
{
    // For these tools BuildMainScreenView replaces the enabled state from GetStateControls with
    // one that depends on the disks. The package tools keep the state chosen by status.
    switch (index) {
    case TOOL_MEDIAPLAYER:
    case TOOL_DORVIK:
    case TOOL_NETWORKDRIVE:
    case TOOL_SHAREDFOLDER:
    case TOOL_P2PDOWNLOAD:
    case TOOL_DROPBOX:
    case TOOL_CLOUD:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------

namespace
{
// Every name stands between bars, the first and last included, because InModelList searches for
// the name with its bars.
const char kLegacyModels[] =
    "|RVM590 v2|RVM590|RVM560S|RVM560|RVM530S|RVM530a|RVM530|RVM-8601|RVM-8600|DataCrate|RVM490|RVM170|";
// The legacy list without RVM590 v2 and RVM590. Those two are therefore legacy and new at once,
// and get both the legacy tools and TOOL_CLOUD.
const char kOlderModels[] = "|RVM560S|RVM560|RVM530S|RVM530a|RVM530|RVM-8601|RVM-8600|DataCrate|RVM490|RVM170|";

bool InModelList(const char* list, const wxString& model)
{
    // The bars make it a whole-name match: "|RVM530|" is not found inside "|RVM530S|". Case
    // counts, and an empty model gives "||", which is in neither list, so it is not legacy but
    // new.
    return wxString(list).find("|" + model + "|") != wxString::npos;
}

// A name that would reach outside the resource folder or make a strange file name.
bool IsUnsafeFileStem(const wxString& name)
{
    if (name.find('/') != wxString::npos || name.find('\\') != wxString::npos || name.find("..") != wxString::npos)
        return true;
    for (wxString::const_iterator it = name.begin(); it != name.end(); ++it) {
        const wxUniChar c = *it;
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}
}   // namespace

bool IsLegacyModel(const wxString& model)
{
    return InModelList(kLegacyModels, model);
}

bool IsNewModel(const wxString& model)
{
    return !InModelList(kOlderModels, model);
}

const char DEFAULT_MODEL_PICTURE[] = "rvm590_p.png";

wxString GetModelPictureFileName(const wxString& model)
{
    // Models that borrow another model's picture, or whose file name does not follow from their
    // own, come first. The rest use the lower-cased model: RVM560S gives "rvm560s_p.png".
    if (model == "RVM-480" || model == "DataCrate")
        return "rvm480_p.png";
    if (model == "RVM-480 PLUS")
        return "rvm480plus_p.png";
    if (model == "RVM530a" || model == "RVM530")
        return "rvm170_p.png";
    if (model == "RVM590 v2")
        return "rvm590v2_p.png";
    if (model == "RVX760")
        return "rvm560s_p.png";
    if (model == "RVX940")
        return "rvx930_p.png";
    // The model becomes part of a path in GetModelPicturePath, so a name with separators, ".." or
    // control characters gets the default picture.
    if (IsUnsafeFileStem(model))
        return DEFAULT_MODEL_PICTURE;
    return model.Lower() + "_p.png";
}

wxString GetModelPicturePath(const wxString& model)
{
    return wxString(BRAMBLE_BUNDLE_PREFIX) + "resource/" + GetModelPictureFileName(model);
}

// ---------------------------------------------------------------------------

std::vector<int> ConfigMenuItems(bool legacy)
{
    // GetStateControls fills menuEnabled in this same order and number, three entries or one;
    // change both together.
    if (legacy)
        return {ID_MAINDLG_MENU_INITWIZARD, ID_MAINDLG_MENU_SYSTEMSETTING, ID_MAINDLG_MENU_ADMINISTRATION};
    return {ID_MAINDLG_MENU_SYSTEMSETTING};
}

MainControlStates GetStateControls(int status, bool legacyMenu)
{
    const bool down = status == 3;
    // Configuring, Config Failed and Unreachable: the device counts as partly usable, so the third
    // legacy menu item and all but the basic tools are off.
    const bool limited = status == 0 || status == 2 || status == 4;

    MainControlStates states;
    if (legacyMenu)
        states.menuEnabled = {!down, !down, !down && !limited};
    else
        states.menuEnabled = {!down};

    for (int i = 0; i < TOOL_SLOTS; ++i) {
        bool on = false;
        // TOOL_CLOUD is never enabled by status; BuildMainScreenView turns it on when the disks
        // are ready. When the device is down, no tool is on.
        if (MainToolExists(i) && i != TOOL_CLOUD && !down) {
            const bool basic = i == TOOL_DORVIK || i == TOOL_NETWORKDRIVE || i == TOOL_SHAREDFOLDER;
            on = basic || !limited;
        }
        states.toolEnabled[i] = on;
    }
    return states;
}

// ---------------------------------------------------------------------------

// Through the catalogue when shown: some languages write them in their own letters.
const char* const g_SizeUnits[4] = {wxTRANSLATE("KB"), wxTRANSLATE("MB"), wxTRANSLATE("GB"), wxTRANSLATE("TB")};

int GetSizeUnitIndex(std::uint64_t kb)
{
    int index = 0;
    // Stops at 3, the last unit. 1023 stays in KB and 1024 becomes 1 MB; 1048576 is divided twice
    // and gives GB.
    while (kb > 1023 && index < 3) {
        kb /= 1024;
        ++index;
    }
    return index;
}

namespace
{
// Whole-number part for the unit choice. Negative values (only possible from
// odd device reports) count as 0 instead of wrapping to a huge number.
std::uint64_t WholeKilobytes(double kb)
{
    // Written as a negation so that NaN also ends here.
    if (!(kb > 0))
        return 0;
    // The literal rounds to 2^64 as a double; converting a value that large to 64 bits would be
    // undefined.
    if (kb >= 18446744073709551615.0)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(kb);
}

}   // namespace

double ReadKilobytes(const wxString& text)
{
    std::istringstream in(std::string(text.utf8_str()));
    // The classic locale reads "." as the decimal point whatever language the program runs in.
    // Text that does not start with a number, or is empty, gives 0.
    in.imbue(std::locale::classic());
    double value = 0;
    if (!(in >> value) || !std::isfinite(value))
        return 0;
    return value;
}

wxString FormatCapacityLine(const wxString& label, double kb)
{
    // The unit comes from the whole number, the shown value from the unrounded one: 1536 KB picks
    // MB and shows 1.50.
    const int unit = GetSizeUnitIndex(WholeKilobytes(kb));
    const double shown = kb / std::pow(1024.0, unit);
    return wxString::Format("%s %.2f %s", label, shown, wxGetTranslation(g_SizeUnits[unit]));
}

CapacityView ComputeCapacity(const wxString& totalKB, const wxString& usedKB)
{
    const double total = ReadKilobytes(totalKB);
    const double used = ReadKilobytes(usedKB);
    double free = total - used;
    // More used than total shows as nothing free, not as a negative size.
    if (free < 0)
        free = 0;

    CapacityView view;
    view.total = FormatCapacityLine(_("Total:"), total);
    view.used = FormatCapacityLine(_("Used:"), used);
    view.free = FormatCapacityLine(_("Free:"), free);

    view.gauge = 0;
    // Guards the division: a total below 1 KB, or one that could not be read, leaves the gauge at
    // 0.
    if (std::trunc(total) != 0) {
        // Cut, not rounded: 1000 used of 3000 gives 33. The result is then held between 0 and 100,
        // so a used size above the total fills the gauge.
        double percent = std::trunc(used * 100.0 / total);
        if (!(percent > 0))
            percent = 0;
        if (percent > 100)
            percent = 100;
        view.gauge = static_cast<int>(percent);
    }
    return view;
}

// ---------------------------------------------------------------------------

wxPoint FirstToolPosition()
{
    return wxPoint(54, 331);
}

void NextToolPosition(wxPoint& position, bool european)
{
    // Wider steps in European languages. From 54, steps of 97 reach 636 and give seven tools a
    // row; steps of 116 reach 634 and give six.
    position.x += european ? 116 : 97;
    if (position.x > 636) {
        position.y += 107;
        // Only the second row, at 331 + 107 = 438, starts again at the left. Two rows hold 14
        // tools, or 12 with the wide step.
        if (position.y <= 438)
            position.x = 54;
    }
}

std::vector<int> ToolOrder(bool legacy, bool isNew, const wxArrayString& packages)
{
    // This order is the order on screen, as LayoutTools hands out cells in turn.
    std::vector<int> order;
    order.push_back(TOOL_MEDIAPLAYER);
    if (legacy)
        order.push_back(TOOL_DORVIK);
    order.push_back(TOOL_NETWORKDRIVE);
    order.push_back(TOOL_SHAREDFOLDER);
    if (legacy) {
        order.push_back(TOOL_P2PDOWNLOAD);
        order.push_back(TOOL_DROPBOX);
    }
    if (isNew)
        order.push_back(TOOL_CLOUD);
    if (legacy) {
        // Package tools follow in the order the device reports them. Names are matched exactly,
        // case included, and unknown packages are passed over.
        for (const wxString& pkg : packages) {
            if (pkg == "eMule")
                order.push_back(TOOL_EMULE);
            else if (pkg == "pyLoad")
                order.push_back(TOOL_PYLOAD);
            else if (pkg == "SMART")
                order.push_back(TOOL_SMART);
            else if (pkg == "WordPress")
                order.push_back(TOOL_WORDPRESS);
            else if (pkg == "gallery")
                order.push_back(TOOL_GALLERY);
        }
    }
    return order;
}

ToolLayout LayoutTools(const std::vector<int>& order, bool european)
{
    ToolLayout layout;
    for (int i = 0; i < TOOL_SLOTS; ++i) {
        layout.shown[i] = false;
        layout.position[i] = wxPoint(0, 0);
    }
    wxPoint cursor = FirstToolPosition();
    for (int index : order) {
        // A skipped index takes no cell, so the row has no gap. The range test must come before
        // the arrays are written.
        if (index < 0 || index >= TOOL_SLOTS || !MainToolExists(index))
            continue;
        layout.shown[index] = true;
        layout.position[index] = cursor;
        NextToolPosition(cursor, european);
    }
    return layout;
}

wxPoint CaptionPosition(const wxPoint& buttonPos, const wxSize& buttonSize, int captionWidth)
{
    // A caption wider than its button sticks out equally on both sides: 100 over a button of 80 at
    // x 54 starts at 44.
    return wxPoint(buttonPos.x + (buttonSize.x - captionWidth) / 2, buttonPos.y + buttonSize.y + 5);
}

wxRect WizardButtonRect(const MainLangFlags& lang)
{
    // All three rectangles end at x = 731; a longer caption grows to the left.
    if (lang.nl)
        return wxRect(556, 174, 175, 24);
    if (lang.ru)
        return wxRect(594, 174, 137, 24);
    return wxRect(541, 174, 190, 24);
}

wxPoint DevicePicturePosition(const wxRect& seekerRect, const wxSize& pictureSize)
{
    return wxPoint(seekerRect.x + (seekerRect.width - pictureSize.x) / 2, 95);
}

wxPoint SeekerPositionUnderPicture(const wxRect& pictureRect)
{
    // Takes the picture's rectangle after DevicePicturePosition has placed it, so the picture must
    // be laid out first.
    return wxPoint(100, pictureRect.y + pictureRect.height + 40);
}

int EstimateTextWidth(const wxString& text)
{
    // A rough 8.5 pixels a character, with no font measured; the fraction is dropped, so 5
    // characters count as 42.
    return static_cast<int>(text.length() * 8.5);
}

int CentredOnSeekerX(const wxRect& seekerRect, const wxString& text)
{
    // With a seeker at x 100 and 100 wide, 20 characters count as 170 and start at 100 - 70 / 2 =
    // 65.
    return seekerRect.x - (EstimateTextWidth(text) - seekerRect.width) / 2;
}

int ConfigArrowX(const wxRect& configButtonRect, const MainLangFlags& lang)
{
    const int right = configButtonRect.x + configButtonRect.width;
    if (lang.zhTW)
        return right + 46;
    if (lang.it)
        return right + 100;
    return right + 92;
}

int FreeLineX(const MainLangFlags& lang)
{
    return (lang.fr || lang.it || lang.ru) ? 605 : 580;
}

bool IsInConfigCaptionArea(const wxPoint& pt)
{
    // The bounds themselves are outside: x runs from 34 to 134, y from 53 to 72.
    return pt.x > 33 && pt.x < 135 && pt.y > 52 && pt.y < 73;
}

// ---------------------------------------------------------------------------

MainDeviceFacts MainDeviceFactsFromNAS(const NAS& nas)
{
    // The fields disputed, newKey, sought and doorWait are not set here and keep their defaults; a
    // caller that knows them sets them on the result.
    MainDeviceFacts f;
    f.hostName = nas.GetHostName();
    f.modelID = nas.GetModelID();
    f.firmware = nas.GetFirmwareVersion();
    f.ip = nas.GetIP();
    f.ip2 = nas.GetIP2();
    f.mac = nas.GetMACText();
    f.mac2 = nas.GetMAC2Text();
    f.status = nas.GetStatus();
    f.totalKB = nas.GetTotalVolSize();
    f.usedKB = nas.GetTotalUsedSize();
    f.hdAmount = nas.GetHDAmount();
    f.raidType = nas.GetRaidType();
    f.packages = nas.GetPkgInstalled();
    f.heard = nas.GetLastSeen() != 0;
    return f;
}

MainDiskState GetDiskState(std::int64_t hdAmount, const wxString& raidType)
{
    // The disk count is tested first, so a RAID type reported without any disk still gives
    // DISK_NONE.
    if (hdAmount == 0)
        return DISK_NONE;
    if (raidType.empty() || raidType == "NONE")
        return DISK_NO_VOLUME;
    return DISK_READY;
}

MainScreenView BuildMainScreenView(const MainDeviceFacts& facts, const MainLangFlags& lang,
                                   const std::function<bool(const wxString&)>& isLocal)
{
    MainScreenView view;
    view.legacy = IsLegacyModel(facts.modelID);
    view.isNew = IsNewModel(facts.modelID);
    view.menuItems = ConfigMenuItems(view.legacy);
    // Cleared here because the loading branch returns before LayoutTools runs: no tool is shown
    // until the host name is known.
    for (int i = 0; i < TOOL_SLOTS; ++i) {
        view.tools.shown[i] = false;
        view.tools.position[i] = wxPoint(0, 0);
    }

    // An empty host name means the device's details have not come yet. Everything after this
    // branch may rely on a name.
    if (facts.hostName.empty()) {
        view.loading = true;
        const wxString loading = _("Loading ...");
        view.name = view.ip = view.mac = view.firmware = loading;
        view.total = view.used = view.free = loading;
        // The device itself has not answered: its MAC is known, the rest is not.
        if (!facts.heard) {
            view.unheard = true;
            view.name = _("Not answered yet");
            view.ip = view.firmware = view.total = view.used = view.free = wxS("-");
            view.mac = facts.mac;
        }
        // Two statuses on purpose: the line reads Unreachable (4), while the controls follow Down
        // (3), which switches every menu item and tool off.
        view.infoStatus = 4;
        view.gauge = 0;
        view.stateStatus = 3;
        view.controls = GetStateControls(3, view.legacy);
        view.wizardShown = false;
        view.status = StatusLineOf(view.infoStatus, facts);
        return view;
    }

    // The address the computer can reach, with the MAC of the same port.
    if (KTBPortRuleChoosesPort2(facts.ip, facts.ip2, isLocal)) {
        // Address and MAC are switched together, so the pair shown always belongs to one port.
        view.ip = facts.ip2;
        view.mac = facts.mac2;
    } else {
        view.ip = facts.ip;
        view.mac = facts.mac;
    }
    view.name = facts.hostName;
    view.firmware = facts.firmware;
    view.infoStatus = facts.status;
    // Keeps the reported status, also when the disk state replaces infoStatus below; the controls
    // are chosen from this one.
    view.stateStatus = facts.status;
    view.controls = GetStateControls(facts.status, view.legacy);

    const CapacityView capacity = ComputeCapacity(facts.totalKB, facts.usedKB);
    view.total = capacity.total;
    view.used = capacity.used;
    view.free = capacity.free;
    view.gauge = capacity.gauge;

    view.tools = LayoutTools(ToolOrder(view.legacy, view.isNew, facts.packages), lang.european);
    view.firstToolCaption = view.legacy ? _("Media Player") : _("DeskTop");
    view.picturePath = GetModelPicturePath(facts.modelID);

    view.disk = GetDiskState(facts.hdAmount, facts.raidType);
    const bool ready = view.disk == DISK_READY;
    // The disk state outranks the reported status in the text: an online device without disks
    // reads No HD (9), one without a volume Uninitialized (5).
    if (view.disk == DISK_NONE)
        view.infoStatus = 9;
    else if (view.disk == DISK_NO_VOLUME)
        view.infoStatus = 5;
    // Offered only when there are disks but no volume on them yet.
    view.wizardShown = view.disk == DISK_NO_VOLUME;
    view.hideImporter = !ready;
    view.fixedToolsHandCursor = ready;
    // Must come after GetStateControls, whose choice for the fixed tools it overwrites. Package
    // tools and the menu are left as the status set them.
    for (int i = 0; i < TOOL_SLOTS; ++i)
        if (IsFixedTool(i))
            view.controls.toolEnabled[i] = ready;
    // Built after the disk state has had its say in infoStatus.
    view.status = StatusLineOf(view.infoStatus, facts);
    view.caption = view.name + _("(") + view.ip + _(")");
    // Where its record was heard may be another host's now: no address until it is placed.
    if ((facts.sought || facts.doorWait != DOOR_WAIT_NONE) && !facts.disputed) {
        // Replaces the address in both the field and the caption, which was already built with it.
        // A disputed device keeps its address, since the user has to choose between addresses.
        view.ip = wxS("-");
        view.caption = view.name;
    }
    return view;
}

// ---------------------------------------------------------------------------

bool MainInfoWait::StartIfStopped()
{
    // A wait already running keeps its count; asking again does not prolong it.
    if (m_running)
        return false;
    m_running = true;
    m_ticks = 0;
    return true;
}

MainInfoWait::TickResult MainInfoWait::OnTick(bool haveRecord, bool hostNameKnown)
{
    // Without a record the tick is not counted, so the limit measures only time spent on a device.
    if (!haveRecord)
        return TICK_IGNORED;
    if (hostNameKnown) {
        m_running = false;
        m_timedOut = false;
        return TICK_STOP;
    }
    ++m_ticks;
    // TICK_LIMIT ticks answer TICK_WAIT and the next one gives up. The time-out is remembered
    // until TakeTimedOut fetches it or the host name arrives.
    if (m_ticks > TICK_LIMIT) {
        m_running = false;
        m_timedOut = true;
        return TICK_GIVE_UP;
    }
    return TICK_WAIT;
}

bool MainInfoWait::TakeTimedOut()
{
    // Reading clears the flag, so one time-out is reported once.
    const bool timedOut = m_timedOut;
    m_timedOut = false;
    return timedOut;
}

wxString OpenFailureText(const wxString& shown, const wxString& why)
{
    wxString text =
        shown.Lower().StartsWith(wxT("smb://"))
            ? wxString::Format(_("%s could not be opened: no file manager took it. Install one that opens smb:// "
                                 "addresses, such as Nautilus (Debian package \"nautilus\", with \"gvfs-backends\")."),
                               shown)
            : wxString::Format(_("%s could not be opened: no web browser or file manager took it."), shown);
    // The reason goes in brackets on a line of its own, and is left out when there is none.
    if (!why.empty())
        text << wxT("\n(") << why << wxT(")");
    return text;
}
