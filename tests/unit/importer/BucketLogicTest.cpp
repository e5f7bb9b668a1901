#include "core/KTBSaveProblems.h"
#include "importer/BucketLogic.h"
#include "tests/support/Catalogue.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <cerrno>
#include <vector>

namespace
{
wxArrayString List(std::initializer_list<const char*> entries)
{
    wxArrayString out;
    for (const char* e : entries)
        out.push_back(e);
    return out;
}
}

// The label of the last second: kilobytes below a megabyte, megabytes from
// there; below ten of its unit the rate keeps one decimal (1.9 MB/s does not
// read as 1 MB/s), from ten on whole units. Both are cut, never rounded up.
TEST(SpeedLabelTest, OneDecimalBelowTenThenWholeUnits)
{
    struct Case
    {
        long long bytes;
        const char* label;
    } cases[] = {
        {0, "0 KB/s"},
        {1, "0.0 KB/s"},
        {1023, "0.9 KB/s"},
        {1024, "1.0 KB/s"},
        {1945, "1.8 KB/s"},
        {1946, "1.9 KB/s"},
        {10239, "9.9 KB/s"},
        {10240, "10 KB/s"},
        {1048575, "1023 KB/s"},
        {1048576, "1.0 MB/s"},
        {1992294, "1.8 MB/s"},
        {1992295, "1.9 MB/s"},
        {2097151, "1.9 MB/s"},
        {2097152, "2.0 MB/s"},
        {10485759, "9.9 MB/s"},
        {10485760, "10 MB/s"},
        {40000000, "38 MB/s"},
        {5000000000LL, "4768 MB/s"},
        {1LL << 62, "4398046511104 MB/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeedLabel(c.bytes).utf8_string(), c.label) << c.bytes;
}

// The units go through the catalogue, as the glossary has them.
TEST(SpeedLabelTest, UnitsInTheInterfaceLanguage)
{
    TestCatalogue russian(BRAMBLE_TEST_BUNDLE_DIR, "ru");
    ASSERT_TRUE(russian.Loaded());
    EXPECT_EQ(SpeedLabel(1048575).utf8_string(), "1023 КБ/с");
    EXPECT_EQ(SpeedLabel(2097152).utf8_string(), "2.0 МБ/с");
    EXPECT_EQ(SpeedLabel(40000000).utf8_string(), "38 МБ/с");
}

// Busy seconds scale every sample against the largest of the 60 (drawn 40
// high); idle seconds push a zero in front and leave the heights alone.
TEST(SpeedGraphTest, BusyTicksScaleIdleTicksOnlyShift)
{
    SpeedGraph graph;
    // A first busy second with nothing sent: all flat on the zero line.
    graph.BusyTick(0);
    for (int i = 0; i < SpeedGraph::SAMPLES; ++i)
        ASSERT_EQ(graph.Point(i), wxPoint(64 - i, 56)) << i;
    EXPECT_EQ(graph.Label(), "0 KB/s");

    graph.BusyTick(3);
    graph.BusyTick(4);
    graph.BusyTick(5);
    EXPECT_EQ(graph.Height(0), 40);
    EXPECT_EQ(graph.Point(0), wxPoint(64, 16)) << "the newest sample is the largest";
    EXPECT_EQ(graph.Height(1), 32);   // 4 * 60 / 7.5
    EXPECT_EQ(graph.Height(2), 24);
    EXPECT_EQ(graph.Height(3), 0);

    graph.IdleTick();
    EXPECT_EQ(graph.Sample(0), 0);
    EXPECT_EQ(graph.Sample(1), 5);
    EXPECT_EQ(graph.Sample(2), 4);
    EXPECT_EQ(graph.Sample(3), 3);
    EXPECT_EQ(graph.Height(0), 40) << "an idle second leaves the heights as they were";

    // The next busy second: the new sample, the idle zero, then the older ones.
    graph.IdleTick();
    graph.BusyTick(10);
    EXPECT_EQ(graph.Height(0), 40);
    EXPECT_EQ(graph.Height(1), 0);
    EXPECT_EQ(graph.Height(2), 0);
    EXPECT_EQ(graph.Height(3), 20);
    EXPECT_EQ(graph.Height(4), 16);
}

// Tens of megabytes a second and more scale like any rate; the oldest
// sample falls out after 60 seconds.
TEST(SpeedGraphTest, LargeRatesStayWithinTheGraph)
{
    SpeedGraph graph;
    graph.BusyTick(40000000);
    graph.BusyTick(20000000);
    graph.BusyTick(6000000000ULL);
    for (int i = 0; i < SpeedGraph::SAMPLES; ++i) {
        EXPECT_GE(graph.Height(i), 0);
        EXPECT_LE(graph.Height(i), 40);
    }
    EXPECT_EQ(graph.Height(0), 40);
    EXPECT_EQ(graph.Height(2), 0) << "40 MB against 6 GB";
    for (int i = 0; i < SpeedGraph::SAMPLES - 1; ++i)
        graph.BusyTick(1);
    EXPECT_EQ(graph.Sample(59), 6000000000LL);
    graph.BusyTick(1);
    EXPECT_EQ(graph.Sample(59), 1);
    EXPECT_EQ(graph.Height(59), 40);
}

// Given less room (below the label), the graph keeps its zero line and scales
// its heights into the room; it never reaches above its top.
TEST(SpeedGraphTest, LessRoomScalesThePointsIntoIt)
{
    SpeedGraph graph;
    graph.SetTop(30);
    graph.BusyTick(10);
    graph.BusyTick(5);
    EXPECT_EQ(graph.Height(1), 40);
    EXPECT_EQ(graph.Point(1), wxPoint(63, 30)) << "the largest at the top";
    EXPECT_EQ(graph.Point(0), wxPoint(64, 43)) << "half the height, half the room";
    EXPECT_EQ(graph.Point(2), wxPoint(62, 56)) << "zero on the zero line";
    graph.SetTop(0);
    EXPECT_EQ(graph.Top(), 16) << "no higher than a full-height graph";
}

// Only entries whose permission is exactly "rw" are offered, by the name
// before the first comma, in list order.
TEST(WritableSharesTest, ExactlyReadWriteByName)
{
    struct Case
    {
        wxArrayString list;
        wxArrayString offered;
    } cases[] = {
        {List({"public,rw", "photo,r", "music,rw"}), List({"public", "music"})},
        {List({"nocomma", "upper,RW", "more,rw,x", "spaced,rw ", "ok,rw"}), List({"ok"})},
        {List({",rw", "a,b,rw"}), List({})},
        {List({}), List({})},
        {List({"Fotos 2015,rw"}), List({"Fotos 2015"})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WritableShares(c.list), c.offered) << wxJoin(c.list, ';');
}

// A drop holds a folder when any of its paths is an existing folder.
TEST(DropHasDirectoryTest, AnyExistingFolder)
{
    const TempFolder scratch("dropdir");
    const wxString dir = scratch.WxPath();
    ASSERT_TRUE(wxFileName::Mkdir(dir + "/sub", 0700, wxPATH_MKDIR_FULL));
    const wxString file = dir + "/a.txt";
    wxFile(file, wxFile::write).Write("x");
    EXPECT_FALSE(DropHasDirectory(List({})));
    EXPECT_FALSE(DropHasDirectory(wxArrayString(1, &file)));
    wxArrayString mixed;
    mixed.push_back(file);
    mixed.push_back(dir + "/gone");
    EXPECT_FALSE(DropHasDirectory(mixed)) << "a vanished path counts as a file";
    mixed.push_back(dir + "/sub");
    EXPECT_TRUE(DropHasDirectory(mixed));
}

// The share chooser names the drop's first folder, as the user dropped it,
// and says when more came with it; nothing "selected", no unnamed "items".
TEST(ShareChooserPromptTest, NamesTheFirstDroppedFolder)
{
    const TempFolder scratch("dropprompt");
    const wxString dir = scratch.WxPath();
    ASSERT_TRUE(wxFileName::Mkdir(dir + "/Trip 2015", 0700, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(wxFileName::Mkdir(dir + "/Other", 0700, wxPATH_MKDIR_FULL));
    const wxString file = dir + "/a.txt";
    wxFile(file, wxFile::write).Write("x");
    const struct Case
    {
        std::vector<wxString> paths;
        const char* folder;
    } cases[] = {
        {{}, ""},
        {{file}, ""},
        {{dir + "/Trip 2015", dir + "/Other"}, "Trip 2015"},
        {{file, dir + "/gone", dir + "/Other/"}, "Other"},
        {{"/"}, "/"},
    };
    for (const Case& c : cases) {
        wxArrayString paths;
        for (const wxString& path : c.paths)
            paths.push_back(path);
        EXPECT_EQ(FirstDroppedFolder(paths), c.folder) << paths.size();
    }

    EXPECT_EQ(ShareChooserPrompt("Trip 2015", false), "Which share should the dropped folder \"Trip 2015\" go to?");
    EXPECT_EQ(ShareChooserPrompt("Trip 2015", true),
              "Which share should the dropped folder \"Trip 2015\", and what was dropped with it, go to?");
    // In the language's words and quotes.
    for (const char* language : {"de", "fr", "ru"}) {
        SCOPED_TRACE(language);
        TestCatalogue catalogue(BRAMBLE_TEST_BUNDLE_DIR, language);
        ASSERT_TRUE(catalogue.Loaded());
        for (bool more : {false, true}) {
            const wxString prompt = ShareChooserPrompt("Trip", more);
            EXPECT_NE(prompt.Find(wxString::Format(wxGetTranslation("\"%s\""), "Trip")), wxNOT_FOUND) << prompt;
            EXPECT_EQ(prompt.Find("\"Trip\""), wxNOT_FOUND) << prompt;
            EXPECT_EQ(prompt.Find("Which share"), wxNOT_FOUND) << prompt;
        }
    }
}

// A refused drop's window: the folder and the reason, and what to do before
// dropping again, which depends on why the queue could not be saved.
TEST(DropNotKeptTextTest, NamesTheFolderAndWhatToDo)
{
    const wxString folder = "/home/anna/.KTB";
    const struct Case
    {
        int error;
        const char* advice;
    } cases[] = {
        {ENOSPC, "Free some space there"},
        {EDQUOT, "Free some space there"},
        {EROFS, "Make sure that folder can be written"},
        {EACCES, "Make sure that folder can be written"},
        {EIO, "Make sure that folder can be written"},
    };
    for (const Case& c : cases) {
        const wxString text = DropNotKeptText(folder, c.error);
        EXPECT_TRUE(text.StartsWith("Nothing of this drop was taken")) << text;
        EXPECT_NE(text.Find(folder), wxNOT_FOUND) << text;
        EXPECT_NE(text.Find(wxSysErrorMsgStr(c.error)), wxNOT_FOUND) << text;
        EXPECT_NE(text.Find(c.advice), wxNOT_FOUND) << text;
    }
    // The queue is another running copy's to save: no folder to mend.
    const wxString busy = DropNotKeptText(folder, EBUSY);
    EXPECT_NE(busy.Find("another copy"), wxNOT_FOUND) << busy;
    EXPECT_EQ(busy.Find(folder), wxNOT_FOUND) << busy;
}

// Where this computer's folder cannot be written, the user reads it in the
// program's words, in the interface language: the folder, named, is this
// computer's, and why; the system's own text (which speaks of a "device")
// only follows. So say the refused drop's window and the window for settings
// and uploads that cannot be saved.
TEST(LocalFolderTextTest, ThisComputersFolderBeforeTheSystemsWords)
{
    const wxString folder = "/home/anna/.KTB";
    const struct Case
    {
        int error;
        const char* words;
    } cases[] = {
        {ENOSPC, "The folder %s on this computer is full."},
        {EDQUOT, "The folder %s on this computer is full."},
        {EROFS, "The folder %s on this computer is read-only."},
        {EACCES, "The folder %s on this computer may not be written to."},
        {EIO, "The folder %s on this computer cannot be written."},
    };
    for (const char* language : {"", "de", "ru"}) {
        SCOPED_TRACE(*language ? language : "en");
        TestCatalogue catalogue(BRAMBLE_TEST_BUNDLE_DIR, language);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.error);
            const wxString own = wxString::Format(wxGetTranslation(c.words), folder);
            if (*language) {
                EXPECT_NE(wxGetTranslation(c.words), c.words) << "not translated";
            }
            for (const wxString& text : {DropNotKeptText(folder, c.error), KTBSaveProblems::Text(folder, c.error)}) {
                const int at = text.Find(own);
                EXPECT_NE(at, wxNOT_FOUND) << text;
                const int system = text.Find(wxSysErrorMsgStr(c.error));
                EXPECT_GT(system, at) << text;
            }
        }
    }
}
