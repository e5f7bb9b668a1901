// Plain logic of the main screen (WBKTB_MainDlg): status names, model classes,
// device picture choice, control enabling, capacity texts, tool-grid layout,
// painted positions and the information-timer wait. No display needed; the
// window reads a device record into MainDeviceFacts, asks BuildMainScreenView
// what to show and applies the answer to its controls.
#ifndef BRAMBLE_UI_MAINDLGLOGIC_H
#define BRAMBLE_UI_MAINDLGLOGIC_H

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <vector>

// ---------------------------------------------------------------------------
// Device status names, indexed by the status byte; English, translated only
// when displayed. Codes above 10 have no entry.
extern const wxString g_StatusNames[11];
enum
{
    STATUS_NAME_COUNT = 11
};

// Translated name of a status code, or an empty text for a code without a name.
wxString GetStatusDisplayName(int status);

// True for the codes painted green (1 "Online", 6 "Init Network Success").
bool IsStatusShownGreen(int status);

// The status shown for a device whose address is disputed, whatever its record says.
// `newKey`: one host alone answers for it with a key of its own, as the device
// does after a reset (WBKTBController::AnswersWithNewKey): what to do then.
wxString DisputedStatusText(bool newKey = false);
// The status shown for a device taken with its new key while it is looked for
// where it answers with that key (WBKTBController::IsSeekingNewKey).
wxString SoughtStatusText();

// How the status line is painted.
enum MainStatusTone
{
    STATUS_TONE_GREEN,    // the device is ready
    STATUS_TONE_RED,      // it needs attention
    STATUS_TONE_NEUTRAL   // nothing to do on it: the program waits for it
};

struct MainStatusLine
{
    wxString text;   // translated
    MainStatusTone tone = STATUS_TONE_RED;
};

// What a tool used on the disputed device `mac` tells the user: where the device was
// (`home`), who answers for it now (`hosts`), and that nothing goes out for it until
// the user chooses in the device list.
wxString DisputedToolText(const wxString& mac, const wxString& home, const std::vector<wxString>& hosts);

// ---------------------------------------------------------------------------
// Control ids of the main screen.
enum
{
    ID_MAINDLG = 6469,
    ID_MAINDLG_INFO_TIMER = 6470,
    ID_MAINDLG_SEEKER = 6471,
    ID_MAINDLG_WIZARD = 6472,
    ID_MAINDLG_HELP = 6474,
    ID_MAINDLG_CLOSE = 6475,
    ID_MAINDLG_CONFIG = 6476,
    ID_MAINDLG_DEVICE = 6478,
    ID_MAINDLG_TOOL_FIRST = 6479,
    ID_MAINDLG_MENU_INITWIZARD = 6495,
    ID_MAINDLG_MENU_SYSTEMSETTING = 6496,
    ID_MAINDLG_MENU_ADMINISTRATION = 6497
};

// Tool indices (control id - 6479). 1, 10, 14 and 15 have no button.
enum MainTool
{
    TOOL_MEDIAPLAYER = 0,
    TOOL_DORVIK = 2,
    TOOL_NETWORKDRIVE = 3,
    TOOL_SHAREDFOLDER = 4,
    TOOL_EMULE = 5,
    TOOL_PYLOAD = 6,
    TOOL_P2PDOWNLOAD = 7,
    TOOL_WORDPRESS = 8,
    TOOL_GALLERY = 9,
    TOOL_SMART = 11,
    TOOL_DROPBOX = 12,
    TOOL_CLOUD = 13,
    TOOL_SLOTS = 16
};

// One tool button as the constructor builds it.
struct MainToolDef
{
    int index;             // tool index (id - 6479)
    const char* picture;   // normal picture in "resource/tool/"
    const char* hoverPicture;
    const char* label;         // untranslated caption
    wxPoint position;          // position at construction
    bool captionUnderButton;   // caption centred under the button at construction
    bool initiallyHidden;
};

// The twelve tools in order of creation.
extern const MainToolDef g_MainTools[12];
enum
{
    MAIN_TOOL_COUNT = 12
};

// True for a tool index that has a button.
bool MainToolExists(int index);

// The seven tools whose use depends on the disk state.
bool IsFixedTool(int index);

// ---------------------------------------------------------------------------
// Model classes and the device picture.

bool IsLegacyModel(const wxString& model);
bool IsNewModel(const wxString& model);

// File name (no folder) of the model's picture. A model name that could leave
// the resource folder ("/", "\", "..", control characters) gets the default
// picture DEFAULT_MODEL_PICTURE instead.
wxString GetModelPictureFileName(const wxString& model);
extern const char DEFAULT_MODEL_PICTURE[];   // "rvm590_p.png"

// Bundle-relative path of the model's picture
// ("NAS_Bramble_Utility.app/Contents/MacOS/resource/<file>"); resolve it with
// ResourcePaths::Resolve before opening.
wxString GetModelPicturePath(const wxString& model);

// ---------------------------------------------------------------------------
// Enabling by status.

// Menu items the configuration menu holds for a model class, in order.
std::vector<int> ConfigMenuItems(bool legacy);

struct MainControlStates
{
    // Enabled state of each configuration-menu item, by position in the menu
    // (ConfigMenuItems of the same class).
    std::vector<bool> menuEnabled;
    // Enabled state of each tool, by tool index; slots without a button false.
    bool toolEnabled[TOOL_SLOTS];
};

// What UpdateStateControls sets for a status: group 3, group 0/2/4, the rest.
MainControlStates GetStateControls(int status, bool legacyMenu);

// ---------------------------------------------------------------------------
// Capacity.

// 0 KB, 1 MB, 2 GB, 3 TB: how often kb divides by 1024 while above 1023, at most 3.
int GetSizeUnitIndex(std::uint64_t kb);
extern const char* const g_SizeUnits[4];

// A record's size text (decimal kilobytes): its leading decimal number, read the
// same in every locale; 0 when there is none or it is not finite.
double ReadKilobytes(const wxString& text);

// One capacity line, e.g. "Total: 1.00 GB", alike in every language (a blank
// between label, number and unit). The label is passed already translated.
wxString FormatCapacityLine(const wxString& label, double kb);

struct CapacityView
{
    wxString total, used, free;   // formatted lines
    int gauge;                    // 0..100
};

// Capacity lines and gauge from the record's decimal kilobyte texts. Unreadable
// texts count as 0; free space is never below 0; the gauge stays in 0..100.
CapacityView ComputeCapacity(const wxString& totalKB, const wxString& usedKB);

// ---------------------------------------------------------------------------
// Layout.

struct MainLangFlags
{
    bool nl = false, fr = false, it = false, zhTW = false, ru = false;
    bool european = false;
};

// First cell of the tool grid.
wxPoint FirstToolPosition();

// Advances a grid position by one cell.
void NextToolPosition(wxPoint& position, bool european);

// Tools to place for a device, in order (a package named twice appears twice).
std::vector<int> ToolOrder(bool legacy, bool isNew, const wxArrayString& packages);

struct ToolLayout
{
    bool shown[TOOL_SLOTS];
    wxPoint position[TOOL_SLOTS];   // cell of each shown tool
};

// Places the tools of `order` cell by cell from the first cell; a tool placed
// twice ends in its later cell. Tools without a button are skipped.
ToolLayout LayoutTools(const std::vector<int>& order, bool european);

// Caption centred under a button: x by truncating division, 5 pixels below.
wxPoint CaptionPosition(const wxPoint& buttonPos, const wxSize& buttonSize, int captionWidth);

// "Run Initialization Wizard" button rectangle by language (right edge 731).
wxRect WizardButtonRect(const MainLangFlags& lang);

// Device picture position: centred on the "DER Edider" button, y 95.
wxPoint DevicePicturePosition(const wxRect& seekerRect, const wxSize& pictureSize);
// "DER Edider" button position: 40 pixels under the device picture, x 100.
wxPoint SeekerPositionUnderPicture(const wxRect& pictureRect);

// Painting: text width estimated as 8.5 pixels a character, truncated.
int EstimateTextWidth(const wxString& text);
// x that centres a text on the "DER Edider" button by that estimate.
int CentredOnSeekerX(const wxRect& seekerRect, const wxString& text);
// x of the arrow beside the "Configuration" caption.
int ConfigArrowX(const wxRect& configButtonRect, const MainLangFlags& lang);
// x of the free-space line.
int FreeLineX(const MainLangFlags& lang);
// The painted "Configuration" caption's click area (window coordinates).
bool IsInConfigCaptionArea(const wxPoint& pt);

// ---------------------------------------------------------------------------
// The refresh: what the main screen shows for the selected record.

// What the selected device's uploads wait for while the upload door has not
// placed it (WBKTBController::DoorWaitOf), as the upload queue's rows say it.
enum MainDoorWait
{
    DOOR_WAIT_NONE,      // placed, or disputed (see MainDeviceFacts::disputed)
    DOOR_WAIT_LOOKING,   // not placed: the program looks for it
    DOOR_WAIT_CHECKING   // heard: the wait its answer began runs
};

// The status shown for a device that the upload door has not placed (`wait`
// not DOOR_WAIT_NONE), in the words of the upload queue's rows.
wxString DoorWaitStatusText(MainDoorWait wait);

// What the refresh reads of the selected record.
struct MainDeviceFacts
{
    wxString hostName, modelID, firmware;
    wxString ip, ip2, mac, mac2;
    int status = 1;
    wxString totalKB = "0", usedKB = "0";
    std::int64_t hdAmount = 0;
    wxString raidType = "N/A";
    wxArrayString packages;
    bool heard = true;   // an answer of the device filled the record
    // Where the device is, as the controller knows it (not read from the record).
    bool disputed = false;                    // its address is disputed (WBKTBController::IsDisputed)
    bool newKey = false;                      // ... by one host alone with a key of its own (AnswersWithNewKey)
    bool sought = false;                      // taken with its new key, looked for where it answers with it
    MainDoorWait doorWait = DOOR_WAIT_NONE;   // while the upload door has not placed it
};

class NAS;

// Reads what the refresh needs from a device record.
MainDeviceFacts MainDeviceFactsFromNAS(const NAS& nas);

enum MainDiskState
{
    DISK_NONE,        // no disk: status "No HD", fixed tools off
    DISK_NO_VOLUME,   // disks without a volume: "Uninitialized", wizard button shown
    DISK_READY        // fixed tools on
};

MainDiskState GetDiskState(std::int64_t hdAmount, const wxString& raidType);

struct MainScreenView
{
    bool loading = false;   // the record is not complete: the wait runs
    bool unheard = false;   // ... and the device has not answered at all yet
    bool legacy = false, isNew = false;
    std::vector<int> menuItems;   // configuration menu, in order
    wxString name, ip, mac, firmware;
    wxString total, used, free;
    int infoStatus = 0;      // status the panel shows
    MainStatusLine status;   // the status line: infoStatus's name, or where the device stands
    wxString caption;        // under the device picture: name and address (empty while loading)
    int gauge = 0;
    int stateStatus = 3;          // status given to the enabling by status
    MainControlStates controls;   // enabling after the disk state step
    ToolLayout tools;             // what is shown and where (nothing while loading)
    wxString firstToolCaption;    // translated "Media Player" or "DeskTop"
    wxString picturePath;         // bundle-relative device picture (empty while loading)
    MainDiskState disk = DISK_READY;
    bool wizardShown = false;
    bool fixedToolsHandCursor = false;   // hand cursor on the seven fixed tools
    bool hideImporter = false;           // hide the drop window (when shown, not minimised)
};

// isLocal answers WBKTBController::IsLocalSubnet for an address.
MainScreenView BuildMainScreenView(const MainDeviceFacts& facts, const MainLangFlags& lang,
                                   const std::function<bool(const wxString&)>& isLocal);

// ---------------------------------------------------------------------------
// The wait for a device that has not told its host name yet.
class MainInfoWait
{
public:
    enum
    {
        INTERVAL_MS = 1000,
        TICK_LIMIT = 30
    };

    enum TickResult
    {
        TICK_IGNORED,   // no selected record: not counted, keep running
        TICK_WAIT,      // still waiting
        TICK_STOP,      // the host name arrived: stop the timer
        TICK_GIVE_UP    // limit passed: stop the timer and refresh (gives up)
    };

    // Refresh in its Loading branch: true when the timer must be started now
    // (it was stopped); the count then starts from 0. A running wait is left alone.
    bool StartIfStopped();

    TickResult OnTick(bool haveRecord, bool hostNameKnown);

    // Refresh step: true once after a give-up, clearing the mark.
    bool TakeTimedOut();

    bool IsRunning() const { return m_running; }
    int GetTicks() const { return m_ticks; }
    bool IsTimedOut() const { return m_timedOut; }

private:
    bool m_running = false;
    int m_ticks = 0;
    bool m_timedOut = false;
};

// ---------------------------------------------------------------------------
// What the main screen says when nothing took an address it handed to the
// desktop (shown: the address as the user knows it; why: the handler's own
// words, may be empty). An smb:// address needs a file manager that opens
// such addresses, which the text names.
wxString OpenFailureText(const wxString& shown, const wxString& why);

#endif
