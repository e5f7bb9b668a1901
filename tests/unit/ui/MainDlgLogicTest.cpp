/*
 * Tests what the main screen shows, without a window: texts, colours, pictures, enabled controls
 * and positions, all worked out from plain values. The first groups take the small rules one at a
 * time (status, model, capacity, tool grid, layout); the refresh tests then feed a MainDeviceFacts
 * through BuildMainScreenView, which joins those rules into one MainScreenView. ReadyDevice
 * supplies the facts of a healthy device, and a test changes what it is about. The last groups
 * cover the wait for a device's information, where the order of calls matters, and the text for an
 * address that could not be opened.
 */
#include "ui/MainDlgLogic.h"

#include "device/NAS.h"
#include "tests/support/Catalogue.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>

#include <cstdint>

namespace
{
// Lets the case tables write package lists in braces. Order and duplicates are kept, and the tool
// grid tests depend on both.
wxArrayString List(std::initializer_list<const char*> items)
{
    wxArrayString out;
    for (const char* s : items)
        out.push_back(s);
    return out;
}

// Sizes are counted in kilobytes, so KB is 1 and GB is 1024 * 1024 = 1048576. 64 bits are needed:
// 1024 * TB is 2 to the power of 40.
const std::uint64_t KB = 1, MB = 1024, GB = 1024 * MB, TB = 1024 * GB;
}   // namespace

// ---------------------------------------------------------------------------
// Status names

TEST(MainStatusNames, NamesAndColoursByCode)
{
    // A code without a name gives an empty text and is not green, whether it is past the named
    // ones (11, 200, 255) or negative.
    struct Case
    {
        int code;
        const char* name;
        bool green;
    };
    const Case cases[] = {
        {0, "Configuring", false},
        {1, "Online", true},
        {6, "Init Network Success", true},
        {7, "Initializing", false},
        {8, "Invalid Firmware", false},
        {9, "No HD", false},
        {10, "Rebooting", false},
        {11, "", false},
        {200, "", false},
        {255, "", false},
        {-1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GetStatusDisplayName(c.code), c.name);
        EXPECT_EQ(IsStatusShownGreen(c.code), c.green);
    }
}

// The status line: the device's own status, green when it is ready; where it
// is disputed, what to do, in red (the choice comes first); while a device
// taken with its new key is looked for, just that, neither green nor red; and
// while the upload door has not placed it, what its uploads wait for, as the
// upload queue's rows say it, neither green nor red, whatever its record says.
TEST(MainStatusNames, TheLineSaysWhereTheDeviceStandsFirst)
{
    // The first of these that applies decides the line: disputed, sought with its new key, waiting
    // at the upload door, and last the device's own status. So a device that is both disputed and
    // sought says "Disputed: choose its address". newKey changes the words of a dispute, not its
    // rank.
    struct Case
    {
        int status;
        bool disputed, newKey, sought;
        MainDoorWait door;
        const char* text;
        MainStatusTone tone;
        // The default lets a case leave this value out; the one that gives false shows that the
        // door's words win over the loading state too.
        bool answered = true;   // an answer filled the record (else it is still loading)
    };
    const Case cases[] = {
        {1, false, false, false, DOOR_WAIT_NONE, "Online", STATUS_TONE_GREEN},
        {2, false, false, false, DOOR_WAIT_NONE, "Config Failed", STATUS_TONE_RED},
        {1, true, false, false, DOOR_WAIT_NONE, "Disputed: choose its address", STATUS_TONE_RED},
        {1, true, true, false, DOOR_WAIT_NONE, "Other key: take it in DER Edider", STATUS_TONE_RED},
        {1, false, false, true, DOOR_WAIT_NONE, "Looked for with its new key", STATUS_TONE_NEUTRAL},
        {2, false, false, true, DOOR_WAIT_NONE, "Looked for with its new key", STATUS_TONE_NEUTRAL},
        {4, false, false, true, DOOR_WAIT_NONE, "Looked for with its new key", STATUS_TONE_NEUTRAL},
        {1, true, false, true, DOOR_WAIT_NONE, "Disputed: choose its address", STATUS_TONE_RED},
        {1, false, false, false, DOOR_WAIT_LOOKING, "Looking for the device", STATUS_TONE_NEUTRAL},
        {2, false, false, false, DOOR_WAIT_LOOKING, "Looking for the device", STATUS_TONE_NEUTRAL},
        {4, false, false, false, DOOR_WAIT_LOOKING, "Looking for the device", STATUS_TONE_NEUTRAL, false},
        {1, false, false, false, DOOR_WAIT_CHECKING, "Checking the device", STATUS_TONE_NEUTRAL},
        {1, true, false, false, DOOR_WAIT_LOOKING, "Disputed: choose its address", STATUS_TONE_RED},
        {1, false, false, true, DOOR_WAIT_LOOKING, "Looked for with its new key", STATUS_TONE_NEUTRAL},
        {1, false, false, true, DOOR_WAIT_CHECKING, "Looked for with its new key", STATUS_TONE_NEUTRAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << c.disputed << c.newKey << c.sought << c.door << c.answered);
        MainDeviceFacts f;
        f.hostName = c.answered ? "nas-one" : "";
        f.heard = c.answered;
        f.status = c.status;
        // A disk and a volume have to be present: without them the view replaces the device's
        // status by 9 or 5, as the DiskStates test shows, and the texts expected here would not
        // appear.
        f.hdAmount = 1;
        f.raidType = "JBOD";
        f.disputed = c.disputed;
        f.newKey = c.newKey;
        f.sought = c.sought;
        f.doorWait = c.door;
        // No address counts as local here, since the status line does not depend on which port is
        // chosen.
        const MainScreenView v = BuildMainScreenView(f, MainLangFlags(), [](const wxString&) { return false; });
        EXPECT_EQ(v.status.text, c.text);
        EXPECT_EQ(v.status.tone, c.tone);
    }
}

// ---------------------------------------------------------------------------
// Model classes and pictures

TEST(MainModelClasses, LegacyAndNewByExactName)
{
    // The two classes are not opposites: RVM590 is in both. A name that is not found among the
    // legacy ones counts as new, the empty name included, so a model unknown to the program is
    // treated as new.
    struct Case
    {
        const char* model;
        bool legacy;
        bool isNew;
    };
    const Case cases[] = {
        {"RVM590", true, true},
        {"RVM590 v2", true, true},
        {"RVM560", true, false},
        {"DataCrate", true, false},
        {"RVM170", true, false},
        {"RVX760", false, true},
        {"", false, true},
        {"rvm560", false, true},           // case matters
        {"RVM560 ", false, true},          // trailing blank
        {"RVM56", false, true},            // a prefix alone
        {"RVM560|RVM530S", true, false},   // a bar inside the name matches neighbouring entries
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(IsLegacyModel(c.model), c.legacy);
        EXPECT_EQ(IsNewModel(c.model), c.isNew);
    }
}

// The usual name is the model in lower case plus "_p.png", as for RVM-8600, which keeps its
// hyphen. Some models borrow another's picture: DataCrate uses that of RVM-480, RVX940 that of
// rvx930. A slash, a backslash, two dots in a row or a line break lead to the default picture,
// because the model name becomes part of a file path.
TEST(MainModelPicture, FileNameByModel)
{
    struct Case
    {
        const char* model;
        const char* file;
    };
    const Case cases[] = {
        {"RVM-480", "rvm480_p.png"},
        {"DataCrate", "rvm480_p.png"},
        {"RVM-480 PLUS", "rvm480plus_p.png"},
        {"RVM530a", "rvm170_p.png"},
        {"RVM530", "rvm170_p.png"},
        {"RVM590 v2", "rvm590v2_p.png"},
        {"RVX760", "rvm560s_p.png"},
        {"RVX940", "rvx930_p.png"},
        {"RVM590", "rvm590_p.png"},
        {"RVM-8600", "rvm-8600_p.png"},
        {"", "_p.png"},
        // Names that would climb out of the resource folder get the default picture.
        {"../../../etc/passwd", "rvm590_p.png"},
        {"a/b", "rvm590_p.png"},
        {"a\\b", "rvm590_p.png"},
        {"..", "rvm590_p.png"},
        {"RVM\n590", "rvm590_p.png"},
        {"v1.2", "v1.2_p.png"},   // a single dot is harmless
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(GetModelPictureFileName(c.model), c.file);
    }
    // The path is relative, so it is resolved against the directory the program runs in.
    EXPECT_EQ(GetModelPicturePath("RVM590"), "NAS_Bramble_Utility.app/Contents/MacOS/resource/rvm590_p.png");
}

// Every picture the main screen asks for is delivered in the resource folder.
TEST(MainModelPicture, PicturesShipForEveryKnownModelAndTool)
{
    // Looks in the folder the build names for the resource sources, not at the relative path the
    // program uses, so the test does not depend on where it is started.
    const wxString resource = wxString(BRAMBLE_TEST_RESOURCE_SOURCES) + "/";
    // "../x" stands for a refused name: it makes sure that the default picture is there as well.
    const char* models[] = {
        "RVM590 v2", "RVM590",   "RVM560S",   "RVM560",  "RVM530S", "RVM530a", "RVM530",
        "RVM-8601",  "RVM-8600", "DataCrate", "RVM490",  "RVM170",  "RVM-480", "RVM-480 PLUS",
        "RVX760",    "RVX940",   "QD-HUB2",   "QD-HUB4", "KRL900",  "../x",
    };
    for (const char* model : models)
        EXPECT_TRUE(wxFileExists(resource + GetModelPictureFileName(model))) << model;
    // A tool has two pictures, one plain and one for the pointer being over it; a missing file for
    // either one is reported by name.
    for (const MainToolDef& tool : g_MainTools) {
        EXPECT_TRUE(wxFileExists(resource + "tool/" + tool.picture)) << tool.picture;
        EXPECT_TRUE(wxFileExists(resource + "tool/" + tool.hoverPicture)) << tool.hoverPicture;
    }
}

// ---------------------------------------------------------------------------
// Enabling by status and model class

TEST(MainStateControls, MenuByStatusAndClass)
{
    // Status 3 switches the whole menu off. Statuses 0, 2 and 4 take away just the last item of a
    // legacy model's three; the other statuses tested leave everything on.
    struct Case
    {
        int status;
        bool legacy;
        // One flag for each item of ConfigMenuItems, in the same order. The position alone does
        // not name an item: 6496 is the second entry for a legacy model but the first and only one
        // for a new model.
        std::vector<bool> menu;
    };
    const Case cases[] = {
        {3, true, {false, false, false}},
        {3, false, {false}},
        {0, true, {true, true, false}},
        {2, true, {true, true, false}},
        {4, true, {true, true, false}},
        {4, false, {true}},
        {1, true, {true, true, true}},
        {7, true, {true, true, true}},
        {9, false, {true}},
        {200, true, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " legacy " << c.legacy);
        EXPECT_EQ(GetStateControls(c.status, c.legacy).menuEnabled, c.menu);
    }
    // The identifiers must match what the window handles, and their number must match the flags
    // above: three for legacy, one for new.
    EXPECT_EQ(ConfigMenuItems(true), (std::vector<int>{6495, 6496, 6497}));
    EXPECT_EQ(ConfigMenuItems(false), (std::vector<int>{6496}));
}

TEST(MainStateControls, ToolsByStatus)
{
    // Tools on for status groups: down (3), limited (0, 2, 4), normal (the rest).
    struct Tool
    {
        int index;
        // Whether the tool stays on while the status is 0, 2 or 4; normal is the same for the
        // statuses outside that group and 3.
        bool limited;
        bool normal;
    };
    // TOOL_CLOUD is off for each status here. In a full refresh it is BuildMainScreenView that
    // turns it on, for a device with a disk and a volume, as the DiskStates test expects.
    const Tool tools[] = {
        {TOOL_MEDIAPLAYER, false, true}, {TOOL_DORVIK, true, true},     {TOOL_NETWORKDRIVE, true, true},
        {TOOL_SHAREDFOLDER, true, true}, {TOOL_EMULE, false, true},     {TOOL_PYLOAD, false, true},
        {TOOL_P2PDOWNLOAD, false, true}, {TOOL_WORDPRESS, false, true}, {TOOL_GALLERY, false, true},
        {TOOL_SMART, false, true},       {TOOL_DROPBOX, false, true},   {TOOL_CLOUD, false, false},
    };
    const int statuses[] = {3, 0, 2, 4, 1, 5, 7, 9, 10, 200};
    for (int status : statuses) {
        const MainControlStates s = GetStateControls(status, true);
        for (const Tool& t : tools) {
            SCOPED_TRACE(testing::Message() << "status " << status << " tool " << t.index);
            const bool expected = status == 3                                   ? false
                                  : (status == 0 || status == 2 || status == 4) ? t.limited
                                                                                : t.normal;
            EXPECT_EQ(s.toolEnabled[t.index], expected);
        }
        // These slots stay off whatever the status, so a loop over all slots finds nothing to
        // enable there.
        for (int missing : {1, 10, 14, 15})
            EXPECT_FALSE(s.toolEnabled[missing]);
    }
}

// ---------------------------------------------------------------------------
// Capacity

TEST(MainCapacity, UnitIndexAtBoundaries)
{
    // The index is 0 for KB, 1 for MB, 2 for GB and 3 for TB, and a unit starts exactly at its
    // 1024 step: 1048575 KB is still 1, 1048576 KB is 2. It stops at 3, so a huge size grows in
    // number and not in unit.
    struct Case
    {
        std::uint64_t kb;
        int unit;
    };
    const Case cases[] = {
        {0, 0},      {1023, 0}, {1024, 1},      {MB * 1024 - 1, 1}, {GB, 2},
        {TB - 1, 2}, {TB, 3},   {1024 * TB, 3}, {UINT64_MAX, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kb);
        EXPECT_EQ(GetSizeUnitIndex(c.kb), c.unit);
    }
}

TEST(MainCapacity, LinesAcrossUnitBoundaries)
{
    // The unit is chosen first and the number rounded afterwards. For GB - 1 that is 1048575 /
    // 1024 = 1023.999, which prints as 1024.00 and stays in MB.
    struct Case
    {
        std::uint64_t kb;
        const char* line;
    };
    const Case cases[] = {
        {0, "Total: 0.00 KB"},
        {1023 * KB, "Total: 1023.00 KB"},
        {1024 * KB, "Total: 1.00 MB"},
        {GB - 1, "Total: 1024.00 MB"},   // unit from the whole number, rounding from the value
        {GB, "Total: 1.00 GB"},
        {1536 * MB, "Total: 1.50 GB"},
        {TB, "Total: 1.00 TB"},
        {1024 * TB, "Total: 1024.00 TB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kb);
        // ComputeCapacity takes its sizes as text. The cast makes the argument fit %llu, since
        // std::uint64_t may be a different type of the same width.
        const CapacityView v = ComputeCapacity(wxString::Format("%llu", (unsigned long long)c.kb), "0");
        EXPECT_EQ(v.total, c.line);
    }
}

TEST(MainCapacity, OneGigabyteHalfUsed)
{
    // Each line picks its own unit: the total of 1048576 KB reads in GB, while the used and the
    // free 524288 KB read in MB. The gauge is 524288 * 100 / 1048576 = 50.
    const CapacityView v = ComputeCapacity("1048576", "524288");
    EXPECT_EQ(v.total, "Total: 1.00 GB");
    EXPECT_EQ(v.used, "Used: 512.00 MB");
    EXPECT_EQ(v.free, "Free: 512.00 MB");
    EXPECT_EQ(v.gauge, 50);
}

// The units come from the catalogue: Russian writes them in its own letters.
TEST(MainCapacity, UnitsInTheLanguagesOwnLetters)
{
    TestCatalogue russian(BRAMBLE_TEST_BUNDLE_DIR, "ru");
    // Without the catalogue the units would not be the Russian ones, and the checks below would
    // fail for a reason that has nothing to do with capacity.
    ASSERT_TRUE(russian.Loaded());
    // 3221225472 KB is 3 * 1024 * 1024 * 1024, so 3 TB, and 1048576 KB is 1 GB.
    const CapacityView v = ComputeCapacity("3221225472", "1048576");
    const wxString gb = wxString::FromUTF8("\xD0\x93\xD0\x91");   // ГБ
    const wxString tb = wxString::FromUTF8("\xD0\xA2\xD0\x91");   // ТБ
    // Only the end of the line is compared, which leaves the translated word in front of it open.
    // The blank before the number makes sure that it is the whole number.
    EXPECT_TRUE(v.total.EndsWith(wxT(" 3.00 ") + tb)) << v.total;
    EXPECT_TRUE(v.used.EndsWith(wxT(" 1.00 ") + gb)) << v.used;
}

// The gauge is the used share cut down to a whole percent and held between 0 and 100: 9 of 1000 is
// 0.9 and gives 0, 999 of 1000 is 99.9 and gives 99. Free is total minus used and not below 0, so
// a used size of -50 out of 100 gives 150. A total that counts as 0 must not be divided by; its
// gauge is 0.
TEST(MainCapacity, GaugeAndFreeWhateverTheDeviceReports)
{
    struct Case
    {
        const char* total;
        const char* used;
        int gauge;
        const char* free;
    };
    const Case cases[] = {
        {"1000", "9", 0, "Free: 991.00 KB"},   // below 1 % leaves the gauge empty
        {"1000", "999", 99, "Free: 1.00 KB"},     {"1000", "1000", 100, "Free: 0.00 KB"},
        {"1000", "5000", 100, "Free: 0.00 KB"},                                         // more used than total
        {"0", "0", 0, "Free: 0.00 KB"},           {"0.5", "0.4", 0, "Free: 0.10 KB"},   // total below 1 KB: empty gauge
        {"abc", "12", 0, "Free: 0.00 KB"},                                              // unreadable total counts as 0
        {"100", "-50", 0, "Free: 150.00 KB"},                                           // negative used
        {"-100", "0", 0, "Free: 0.00 KB"},                                              // negative total
        {"1e400", "5", 0, "Free: 0.00 KB"},                                             // overflow counts as 0
        {"2048abc", "1024", 50, "Free: 1.00 MB"},                                       // leading number counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " / " << c.used);
        const CapacityView v = ComputeCapacity(c.total, c.used);
        EXPECT_EQ(v.gauge, c.gauge);
        EXPECT_EQ(v.free, c.free);
    }
}

// ---------------------------------------------------------------------------
// Tool grid

TEST(MainToolGrid, CellsWithAndWithoutLongLabels)
{
    // A step is 97 pixels wide, or 116 with long labels, and a row is 107 high. Without long
    // labels six steps reach 54 + 6 * 97 = 636 and the seventh starts the second row; with them 54
    // + 5 * 116 = 634 is the end. After the second row each step goes right and down at once: 636
    // + 97 = 733 and 438 + 107 = 545.
    struct Case
    {
        bool european;
        int steps;
        wxPoint expected;
    };
    const Case cases[] = {
        {false, 0, {54, 331}},   {false, 1, {151, 331}},  {false, 6, {636, 331}}, {false, 7, {54, 438}},
        {false, 13, {636, 438}}, {false, 14, {733, 545}},   // past the second row the x stays beyond 636
        {false, 15, {830, 652}}, {true, 1, {170, 331}},   {true, 5, {634, 331}},  {true, 6, {54, 438}},
        {true, 12, {750, 545}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "european " << c.european << " steps " << c.steps);
        wxPoint p = FirstToolPosition();
        // The position is changed in place and is all that one step hands to the next, so a cell
        // is reached by walking there from the first.
        for (int i = 0; i < c.steps; ++i)
            NextToolPosition(p, c.european);
        EXPECT_EQ(p, c.expected);
    }
}

// The tools a model class brings come first, then the packages in the order the device lists them.
// Package names match with their case: "gallery" places its tool, "Gallery" and "emule" place
// nothing. A model that is just new ignores its packages.
TEST(MainToolGrid, PlacementByModelAndPackages)
{
    struct Placed
    {
        int tool;
        wxPoint at;
    };
    struct Case
    {
        const char* name;
        bool legacy, isNew, european;
        wxArrayString packages;
        std::vector<Placed> placed;
    };
    // A repeated package uses up a cell each time. In the last case the first "eMule" takes (636,
    // 331), SMART follows at (54, 438), and the second "eMule" moves the tool to (151, 438), which
    // leaves its first cell empty.
    const Case cases[] = {
        {"new model",
         false,
         true,
         false,
         List({"eMule"}),
         {{TOOL_MEDIAPLAYER, {54, 331}},
          {TOOL_NETWORKDRIVE, {151, 331}},
          {TOOL_SHAREDFOLDER, {248, 331}},
          {TOOL_CLOUD, {345, 331}}}},
        {"legacy only, packages in list order",
         true,
         false,
         false,
         List({"SMART", "eMule", "Gallery", "emule"}),
         {{TOOL_MEDIAPLAYER, {54, 331}},
          {TOOL_DORVIK, {151, 331}},
          {TOOL_NETWORKDRIVE, {248, 331}},
          {TOOL_SHAREDFOLDER, {345, 331}},
          {TOOL_P2PDOWNLOAD, {442, 331}},
          {TOOL_DROPBOX, {539, 331}},
          {TOOL_SMART, {636, 331}},
          {TOOL_EMULE, {54, 438}}}},
        {"legacy and new, european",
         true,
         true,
         true,
         List({"pyLoad", "WordPress", "gallery"}),
         {{TOOL_MEDIAPLAYER, {54, 331}},
          {TOOL_DORVIK, {170, 331}},
          {TOOL_NETWORKDRIVE, {286, 331}},
          {TOOL_SHAREDFOLDER, {402, 331}},
          {TOOL_P2PDOWNLOAD, {518, 331}},
          {TOOL_DROPBOX, {634, 331}},
          {TOOL_CLOUD, {54, 438}},
          {TOOL_PYLOAD, {170, 438}},
          {TOOL_WORDPRESS, {286, 438}},
          {TOOL_GALLERY, {402, 438}}}},
        {"package named twice ends in the later cell",
         true,
         false,
         false,
         List({"eMule", "SMART", "eMule"}),
         {{TOOL_MEDIAPLAYER, {54, 331}},
          {TOOL_DORVIK, {151, 331}},
          {TOOL_NETWORKDRIVE, {248, 331}},
          {TOOL_SHAREDFOLDER, {345, 331}},
          {TOOL_P2PDOWNLOAD, {442, 331}},
          {TOOL_DROPBOX, {539, 331}},
          {TOOL_SMART, {54, 438}},
          {TOOL_EMULE, {151, 438}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolLayout layout = LayoutTools(ToolOrder(c.legacy, c.isNew, c.packages), c.european);
        // The list below proves that the expected tools are there; the count proves that no other
        // tool is shown.
        int shownCount = 0;
        for (bool s : layout.shown)
            shownCount += s;
        EXPECT_EQ(shownCount, (int)c.placed.size());
        for (const Placed& p : c.placed) {
            SCOPED_TRACE(p.tool);
            EXPECT_TRUE(layout.shown[p.tool]);
            EXPECT_EQ(layout.position[p.tool], p.at);
        }
    }
}

TEST(MainLayout, PositionsFromSizesAndLanguage)
{
    // Captions centred with truncation toward zero, 5 pixels under the button.
    EXPECT_EQ(CaptionPosition({54, 331}, {64, 64}, 41), wxPoint(54 + 11, 400));
    // Here the caption is wider than its button, so it starts 16 pixels to the left of it.
    EXPECT_EQ(CaptionPosition({54, 331}, {64, 64}, 97), wxPoint(54 - 16, 400));   // -33/2 = -16

    // Painted text centred on the "DER Edider" button by the 8.5-pixel estimate.
    const wxRect seeker(100, 230, 100, 24);
    // 11 characters * 8.5 = 93.5, cut to 93. Centring then gives 100 + (100 - 93) / 2 = 103, and
    // for 20 characters, estimated at 170, 100 + (100 - 170) / 2 = 65.
    EXPECT_EQ(EstimateTextWidth("12345678901"), 93);
    EXPECT_EQ(CentredOnSeekerX(seeker, "12345678901"), 103);
    EXPECT_EQ(CentredOnSeekerX(seeker, wxString('x', 20)), 65);

    MainLangFlags en, nl, ru, fr, it, zh;
    nl.nl = true;
    ru.ru = true;
    fr.fr = true;
    it.it = true;
    zh.zhTW = true;
    // The right edge stays at 731 while the width follows the language: 541 + 190, 556 + 175 and
    // 594 + 137 all give it. A new width therefore needs a new x as well.
    EXPECT_EQ(WizardButtonRect(en), wxRect(541, 174, 190, 24));
    EXPECT_EQ(WizardButtonRect(nl), wxRect(556, 174, 175, 24));
    EXPECT_EQ(WizardButtonRect(ru), wxRect(594, 174, 137, 24));
    EXPECT_EQ(FreeLineX(en), 580);
    EXPECT_EQ(FreeLineX(fr), 605);
    EXPECT_EQ(FreeLineX(it), 605);
    EXPECT_EQ(FreeLineX(ru), 605);
    // The arrow stands to the right of the caption, counted from the button's right edge at 12 +
    // 20 = 32, so the amount added is what changes with the language.
    const wxRect config(12, 52, 20, 20);
    EXPECT_EQ(ConfigArrowX(config, en), 32 + 92);
    EXPECT_EQ(ConfigArrowX(config, it), 32 + 100);
    EXPECT_EQ(ConfigArrowX(config, zh), 32 + 46);

    // Device picture centred on the seeker button; the button then 40 pixels under it.
    EXPECT_EQ(DevicePicturePosition(seeker, {121, 100}), wxPoint(100 - 10, 95));
    // Undoes the centring of the picture: 90 + (121 - 100) / 2 = 100 is the button's x again, and
    // 95 + 100 + 40 = 235 its y. If the two roundings differed, the button would creep sideways.
    EXPECT_EQ(SeekerPositionUnderPicture(wxRect(90, 95, 121, 100)), wxPoint(100, 235));
}

TEST(MainLayout, ConfigCaptionArea)
{
    // The points sit on both sides of each edge: x from 34 to 134 and y from 53 to 72 are inside,
    // with the edge pixels included.
    struct Case
    {
        int x, y;
        bool inside;
    };
    const Case cases[] = {
        {134, 72, true},  {100, 60, true},  {34, 53, true},  {135, 60, false},
        {100, 73, false}, {100, 52, false}, {33, 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(IsInConfigCaptionArea(wxPoint(c.x, c.y)), c.inside);
    }
}

// ---------------------------------------------------------------------------
// The whole refresh

namespace
{
// A device with a name, disks and a volume, so neither the loading view nor a disk state gets in
// the way. Of its two addresses the second is the local one under Local198, so port 2 is shown
// unless a test changes that. heard keeps its default, which the loading test relies on to get
// "Loading ..." and not "Not answered yet".
MainDeviceFacts ReadyDevice()
{
    MainDeviceFacts f;
    f.hostName = "nas-one";
    f.modelID = "RVM590";
    f.firmware = "LMW 3.1";
    f.ip = "192.0.2.10";
    f.ip2 = "198.51.100.10";
    f.mac = "00:11:22:33:44:55";
    f.mac2 = "00:11:22:33:44:56";
    f.status = 1;
    f.totalKB = "1048576";
    f.usedKB = "524288";
    f.hdAmount = 2;
    f.raidType = "RAID1";
    return f;
}

// The opposite of the configuration tests: 198.51.100.x is local here and 192.0.2.x is not.
bool Local198(const wxString& ip)
{
    return ip.StartsWith("198.51.100.");
}
}   // namespace

// The empty host name alone makes the view a loading one, although the other facts are complete.
TEST(MainRefreshView, LoadingWhileHostNameEmpty)
{
    MainDeviceFacts f = ReadyDevice();
    f.hostName.clear();
    const MainScreenView v = BuildMainScreenView(f, MainLangFlags(), Local198);
    EXPECT_TRUE(v.loading);
    EXPECT_EQ(v.name, "Loading ...");
    EXPECT_EQ(v.free, "Loading ...");
    // Two statuses are kept apart: infoStatus is the one shown, stateStatus the one that decides
    // what is enabled. While loading, 4 is shown and 3 applies, which switches the tools off.
    EXPECT_EQ(v.infoStatus, 4);
    EXPECT_EQ(v.gauge, 0);
    EXPECT_EQ(v.stateStatus, 3);
    EXPECT_FALSE(v.wizardShown);
    EXPECT_TRUE(v.picturePath.empty());
    EXPECT_EQ(v.menuItems.size(), 3u);   // the menu still follows the model
    for (int i = 0; i < TOOL_SLOTS; ++i) {
        EXPECT_FALSE(v.tools.shown[i]);
        EXPECT_FALSE(v.controls.toolEnabled[i]);
    }
}

// A record no answer filled: the device has not answered. The view says so and
// shows the MAC it knows; the wait runs all the same.
TEST(MainRefreshView, NotAnsweredYetWhenNoAnswerFilledTheRecord)
{
    MainDeviceFacts f = ReadyDevice();
    f.hostName.clear();
    // The empty host name still means loading; this flag changes what the lines say meanwhile.
    f.heard = false;
    const MainScreenView v = BuildMainScreenView(f, MainLangFlags(), Local198);
    EXPECT_TRUE(v.loading);
    EXPECT_TRUE(v.unheard);
    EXPECT_EQ(v.name, "Not answered yet");
    // Port 1's MAC, although the second address is the local one in these facts.
    EXPECT_EQ(v.mac, f.mac);
    EXPECT_EQ(v.ip, "-");
    EXPECT_EQ(v.free, "-");
    EXPECT_EQ(v.stateStatus, 3);
    EXPECT_TRUE(v.picturePath.empty());
}

// Until the upload door places the device, the address of its record may be
// another host's now (a device taken with its new key, looked for where it
// answers with it; one that no longer answers there; one whose answer there is
// still being checked), so none is shown, neither on its line nor under its
// picture.
TEST(MainRefreshView, NoAddressUntilTheDeviceIsPlaced)
{
    const struct
    {
        const char* why;
        bool sought;
        MainDoorWait door;
    } cases[] = {
        {"taken with its new key", true, DOOR_WAIT_NONE},
        {"looked for", false, DOOR_WAIT_LOOKING},
        {"checked", false, DOOR_WAIT_CHECKING},
    };
    for (const auto& c : cases)
        for (int status : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.why << " " << status);
            MainDeviceFacts f = ReadyDevice();
            // Takes port 2 out, so that the address at stake is port 1's, 192.0.2.10.
            f.ip2 = "0.0.0.0";
            f.status = status;
            f.sought = c.sought;
            f.doorWait = c.door;
            MainScreenView v = BuildMainScreenView(f, MainLangFlags(), Local198);
            // The address goes from both places, while the name and the MAC stay, as they belong
            // to the device and not to where it is.
            EXPECT_EQ(v.ip, "-");
            EXPECT_EQ(v.caption, "nas-one");
            EXPECT_EQ(v.mac, f.mac);
            EXPECT_EQ(v.name, "nas-one");

            // The same record with both marks cleared shows its address again, so it was the marks
            // that hid it and not the address itself.
            f.sought = false;
            f.doorWait = DOOR_WAIT_NONE;
            v = BuildMainScreenView(f, MainLangFlags(), Local198);
            EXPECT_EQ(v.ip, "192.0.2.10");
            EXPECT_EQ(v.caption, "nas-one(192.0.2.10)");
        }
}

// The address and the MAC must come from the same port, or the screen would describe two different
// connections. Port 2 is taken just when its address is local and port 1's is not.
TEST(MainRefreshView, AddressOfTheReachablePort)
{
    struct Case
    {
        const char* ip;
        const char* ip2;
        const char* shownIP;
        const char* shownMAC;
    };
    const Case cases[] = {
        {"0.0.0.0", "198.51.100.10", "198.51.100.10", "00:11:22:33:44:56"},
        {"198.51.100.9", "198.51.100.10", "198.51.100.9", "00:11:22:33:44:55"},
        {"192.0.2.10", "192.0.2.11", "192.0.2.10", "00:11:22:33:44:55"},   // neither local: port 1
        {"192.0.2.10", "0.0.0.0", "192.0.2.10", "00:11:22:33:44:55"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        MainDeviceFacts f = ReadyDevice();
        f.ip = c.ip;
        f.ip2 = c.ip2;
        const MainScreenView v = BuildMainScreenView(f, MainLangFlags(), Local198);
        EXPECT_EQ(v.ip, c.shownIP);
        EXPECT_EQ(v.mac, c.shownMAC);
    }
}

// No disk shows status 9, and it does so even with "RAID1" in the record. Disks without a volume,
// given as "NONE" or as an empty text, show 5 and offer the wizard. With a volume the device's own
// status is shown.
TEST(MainRefreshView, DiskStates)
{
    struct Case
    {
        std::int64_t disks;
        const char* raid;
        int deviceStatus;
        int shownStatus;
        bool wizard;
        bool fixedOn;
    };
    const Case cases[] = {
        {0, "RAID1", 1, 9, false, false}, {2, "NONE", 1, 5, true, false},  {2, "", 1, 5, true, false},
        {2, "RAID1", 1, 1, false, true},  {2, "RAID1", 3, 3, false, true},   // "Down" with a volume: the fixed tools come back on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disks << " " << c.raid << " " << c.deviceStatus);
        MainDeviceFacts f = ReadyDevice();
        f.hdAmount = c.disks;
        f.raidType = c.raid;
        f.status = c.deviceStatus;
        f.packages = List({"eMule"});
        const MainScreenView v = BuildMainScreenView(f, MainLangFlags(), Local198);
        EXPECT_FALSE(v.loading);
        EXPECT_EQ(v.infoStatus, c.shownStatus);
        // The status behind the enabling remains the device's own, also where 9 or 5 is shown in
        // its place.
        EXPECT_EQ(v.stateStatus, c.deviceStatus);
        EXPECT_EQ(v.wizardShown, c.wizard);
        // The importer and the hand cursor go along with these tools: all of them are there for a
        // device with a volume and none without one.
        EXPECT_EQ(v.hideImporter, !c.fixedOn);
        EXPECT_EQ(v.fixedToolsHandCursor, c.fixedOn);
        // The tools that ToolOrder places for a model which is legacy and new, such as RVM590,
        // before any package.
        for (int t : {TOOL_MEDIAPLAYER, TOOL_DORVIK, TOOL_NETWORKDRIVE, TOOL_SHAREDFOLDER, TOOL_P2PDOWNLOAD,
                      TOOL_DROPBOX, TOOL_CLOUD})
            EXPECT_EQ(v.controls.toolEnabled[t], c.fixedOn) << "tool " << t;
        // Package tools keep what the status gave them.
        EXPECT_EQ(v.controls.toolEnabled[TOOL_EMULE], c.deviceStatus != 3);
    }
}

TEST(MainRefreshView, ShownDeviceTexts)
{
    // These flags steer the layout. No catalogue is loaded, so the texts stay English.
    MainLangFlags ru;
    ru.ru = true;
    ru.european = true;
    MainDeviceFacts f = ReadyDevice();
    f.modelID = "RVM560";
    const MainScreenView v = BuildMainScreenView(f, ru, Local198);
    EXPECT_EQ(v.name, "nas-one");
    EXPECT_EQ(v.firmware, "LMW 3.1");
    EXPECT_EQ(v.used, "Used: 512.00 MB");
    EXPECT_EQ(v.gauge, 50);
    EXPECT_EQ(v.firstToolCaption, "Media Player");
    EXPECT_EQ(v.picturePath, "NAS_Bramble_Utility.app/Contents/MacOS/resource/rvm560_p.png");
    EXPECT_TRUE(v.legacy);
    EXPECT_FALSE(v.isNew);
    EXPECT_FALSE(v.tools.shown[TOOL_CLOUD]);
    // The second cell with long labels: 54 + 116 = 170.
    EXPECT_EQ(v.tools.position[TOOL_DORVIK], wxPoint(170, 331));

    // RVX760 is new and not legacy, and its first tool has another caption in the same cell.
    f.modelID = "RVX760";
    EXPECT_EQ(BuildMainScreenView(f, ru, Local198).firstToolCaption, "DeskTop");
}

// Takes the longer way from a NAS record through MainDeviceFactsFromNAS, so a field that is not
// copied, or is copied from the wrong port, shows up here.
TEST(MainRefreshView, FromDeviceRecord)
{
    NAS nas;
    const unsigned char mac2[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0xab};
    nas.SetHostName("nas-two");
    nas.SetModelID(wxString("RVM590"));
    // No address on port 1 and a local one on port 2: the view has to take port 2's address and
    // MAC.
    nas.SetIP("0.0.0.0");
    nas.SetIP2("198.51.100.20");
    nas.SetMAC2(mac2);
    nas.SetStatus(200);
    nas.SetHDAmount(1);
    nas.SetRaidType("JBOD");
    nas.SetTotalVolSize("2048");
    // More used than there is in total, so the gauge must stop at 100 and the free space at 0.
    nas.SetTotalUsedSize("4096");
    nas.AddPkgInstalled("pyLoad");
    const MainScreenView v = BuildMainScreenView(MainDeviceFactsFromNAS(nas), MainLangFlags(), Local198);
    EXPECT_EQ(v.ip, "198.51.100.20");
    EXPECT_EQ(v.mac, "00:11:22:33:44:ab");
    EXPECT_EQ(v.infoStatus, 200);   // drawn without a name, in dark red
    EXPECT_EQ(v.gauge, 100);
    EXPECT_EQ(v.free, "Free: 0.00 KB");
    // RVM590 is legacy, so the package gets its tool, and it is new as well, so the cloud tool is
    // there too.
    EXPECT_TRUE(v.tools.shown[TOOL_PYLOAD]);
    EXPECT_TRUE(v.tools.shown[TOOL_CLOUD]);
}

// ---------------------------------------------------------------------------
// The information timer

TEST(MainInfoWaitTest, GivesUpOnThe31stTick)
{
    // StartIfStopped, then one OnTick per timer tick, whose arguments say whether a record is
    // selected and whether its host name has arrived. Thirty ticks wait and the next gives up,
    // which also stops the wait.
    MainInfoWait wait;
    EXPECT_FALSE(wait.IsRunning());
    EXPECT_TRUE(wait.StartIfStopped());
    for (int tick = 1; tick <= 30; ++tick)
        ASSERT_EQ(wait.OnTick(true, false), MainInfoWait::TICK_WAIT) << "tick " << tick;
    EXPECT_EQ(wait.GetTicks(), 30);
    EXPECT_EQ(wait.OnTick(true, false), MainInfoWait::TICK_GIVE_UP);
    EXPECT_FALSE(wait.IsRunning());
    // The mark outlives the stopped wait so that the caller can tell giving up from an answer.
    // Reading it clears it, which keeps one time-out from being reported twice.
    EXPECT_TRUE(wait.TakeTimedOut());
    EXPECT_FALSE(wait.TakeTimedOut());   // the mark is taken once
}

TEST(MainInfoWaitTest, RefreshesAndTicksWhileWaiting)
{
    // A refresh can come at any moment of the wait, so starting is asked for again and again. If
    // that reset the count, frequent refreshes would keep the wait from ever giving up.
    MainInfoWait wait;
    ASSERT_TRUE(wait.StartIfStopped());
    for (int i = 0; i < 5; ++i)
        wait.OnTick(true, false);
    // A second refresh while loading neither restarts nor resets.
    EXPECT_FALSE(wait.StartIfStopped());
    EXPECT_EQ(wait.GetTicks(), 5);
    // Ticks without a selected record are not counted.
    EXPECT_EQ(wait.OnTick(false, false), MainInfoWait::TICK_IGNORED);
    EXPECT_EQ(wait.GetTicks(), 5);
    EXPECT_TRUE(wait.IsRunning());
    // The host name arrives: the next tick stops the wait without a give-up.
    EXPECT_EQ(wait.OnTick(true, true), MainInfoWait::TICK_STOP);
    EXPECT_FALSE(wait.IsRunning());
    // Stopped by an answer, so no time-out is left to report.
    EXPECT_FALSE(wait.TakeTimedOut());
    // The next wait counts from 0 again.
    EXPECT_TRUE(wait.StartIfStopped());
    EXPECT_EQ(wait.GetTicks(), 0);
}

// Nothing took an address: an smb:// one names the program to install; the
// handler's own words follow in brackets.
TEST(MainOpenFailure, AnSmbAddressNamesTheFileManagerToInstall)
{
    const wxString smb = OpenFailureText(wxT("smb://admin@192.0.2.11"), wxString());
    EXPECT_TRUE(smb.StartsWith(wxT("smb://admin@192.0.2.11 could not be opened: no file manager took it."))) << smb;
    EXPECT_NE(smb.Find(wxT("Nautilus (Debian package \"nautilus\"")), wxNOT_FOUND) << smb;
    // The scheme is recognised in capitals too.
    EXPECT_NE(OpenFailureText(wxT("SMB://nas/public"), wxString()).Find(wxT("nautilus")), wxNOT_FOUND);
    // A web address gets the general words and no program to install. The handler's words go on a
    // line of their own; with none, as in the calls above, there is nothing to put in brackets.
    EXPECT_EQ(OpenFailureText(wxT("http://192.0.2.10/"), wxT("no handler")),
              wxT("http://192.0.2.10/ could not be opened: no web browser or file manager took it.\n(no handler)"));
}
