#include "importer/JobQueueLogic.h"

#include <gtest/gtest.h>

namespace
{
JobListMessage Add(JobId id, int state, const char* name = "a.jpg", const char* percent = "0%")
{
    JobListMessage m;
    m.command = JobListMessage::ADD_ITEM;
    m.id = id;
    m.state = state;
    m.red = state == JOB_ERROR;
    m.status = wxString::Format("state %d", state);
    m.fileName = name;
    m.percentage = percent;
    return m;
}

JobListMessage Update(JobId id, int state, const char* status, const char* percent)
{
    JobListMessage m = Add(id, state, "ignored.txt", percent ? percent : "");
    m.command = JobListMessage::UPDATE_ITEM;
    m.setStatus = status != nullptr;
    m.status = status ? status : "";
    m.setPercentage = percent != nullptr;
    return m;
}

std::vector<JobId> Ids(const JobRowTable& table)
{
    std::vector<JobId> ids;
    for (size_t i = 0; i < table.Size(); ++i)
        ids.push_back(table.At(i).id);
    return ids;
}

// A text's width in cells: a character from U+3000 on (Chinese, Japanese,
// Korean) takes two, any other one.
int CellWidth(const wxString& text)
{
    int w = 0;
    for (wxUniChar c : text)
        w += c.GetValue() >= 0x3000 ? 2 : 1;
    return w;
}
}   // namespace

// Rows follow their jobs by id: a removal moves later rows up and a change
// still finds its job; news of removed jobs and repeated additions never make
// a row for the wrong job or a second row.
TEST(JobRowTableTest, RowsFollowTheirJobs)
{
    JobRowTable table;
    for (JobId id = 10; id < 15; ++id)
        EXPECT_EQ(table.Apply(Add(id, JOB_QUEUED)), (long)(id - 10));

    EXPECT_EQ(table.Remove({12, 99}), 1u);
    EXPECT_EQ(Ids(table), (std::vector<JobId>{10, 11, 13, 14}));
    EXPECT_EQ(table.IndexOf(13), 2);
    EXPECT_EQ(table.IndexOf(12), -1);

    // A change meant for job 13 lands on its row, now the third; the file
    // name is written once, when the row is made.
    EXPECT_EQ(table.Apply(Update(13, JOB_UPLOADING, "Uploading", "5%")), 2);
    EXPECT_EQ(table.At(2).status, "Uploading");
    EXPECT_EQ(table.At(2).state, JOB_UPLOADING);
    EXPECT_EQ(table.At(2).name, "a.jpg");
    // Progress changes the percentage alone.
    EXPECT_EQ(table.Apply(Update(13, JOB_UPLOADING, nullptr, " 40%")), 2);
    EXPECT_EQ(table.At(2).status, "Uploading");
    EXPECT_EQ(table.At(2).percent, " 40%");
    // An error colours the row, a later change of state takes the colour away.
    table.Apply(Update(13, JOB_ERROR, "Error", "40%"));
    EXPECT_TRUE(table.At(2).red);
    table.Apply(Update(13, JOB_REQUEUED, "Queued", "40%"));
    EXPECT_FALSE(table.At(2).red);

    // Late news of a removed job changes nothing.
    EXPECT_EQ(table.Apply(Update(12, JOB_ERROR, "Error", "1%")), -1);
    EXPECT_EQ(table.Size(), 4u);

    // A second "new" for a listed job replaces its row in place.
    EXPECT_EQ(table.Apply(Add(11, JOB_COMPLETED, "b.jpg", "100%")), 1);
    EXPECT_EQ(Ids(table), (std::vector<JobId>{10, 11, 13, 14}));
    EXPECT_EQ(table.At(1).name, "b.jpg");
    EXPECT_EQ(table.FinishedCount(), 1u);

    // Several at once, first and last included.
    EXPECT_EQ(table.Remove({14, 10}), 2u);
    EXPECT_EQ(Ids(table), (std::vector<JobId>{11, 13}));
    EXPECT_EQ(table.IndexOf(11), 0);
    EXPECT_EQ(table.IndexOf(13), 1);
    EXPECT_EQ(table.FinishedCount(), 1u);
    table.Apply(Update(11, JOB_NONE, "", nullptr));
    EXPECT_EQ(table.FinishedCount(), 1u) << "a job without a state counts as finished too";
    table.Apply(Update(13, JOB_COMPLETED, "Completed", "100%"));
    EXPECT_EQ(table.FinishedCount(), 2u);
    EXPECT_EQ(table.Remove({11}), 1u);
    EXPECT_EQ(table.FinishedCount(), 1u);
}

// A row's tool tip: what the user can do about its job, which comes and goes
// with the status it belongs to, and each text its column cuts, whole.
TEST(JobRowTableTest, ATipSaysWhatToDoAndWhatIsCut)
{
    JobRowTable table;
    JobListMessage refused = Add(1, JOB_ERROR, "a long name.jpg");
    refused.hint = "Log in again.";
    table.Apply(refused);
    EXPECT_EQ(JobRowTip(table.At(0), false, false), "Log in again.");
    EXPECT_EQ(JobRowTip(table.At(0), true, true), "state 4\na long name.jpg\nLog in again.");
    table.Apply(Update(1, JOB_ERROR, nullptr, "50%"));
    EXPECT_EQ(table.At(0).hint, "Log in again.") << "a change of the percentage alone keeps it";
    table.Apply(Update(1, JOB_REQUEUED, "Queued", nullptr));
    EXPECT_EQ(JobRowTip(table.At(0), false, false), "") << "a row shown whole with nothing to do has none";
    EXPECT_EQ(JobRowTip(table.At(0), false, true), "a long name.jpg");
}

// A text of `times` copies of a piece written in UTF-8.
wxString Repeated(const char* piece, int times)
{
    wxString text;
    for (int i = 0; i < times; ++i)
        text += wxString::FromUTF8(piece);
    return text;
}

// A status too wide for its column keeps the start and the end of the name
// the file went to, its number and extension in sight, and the words before
// it whole; where these leave the name too little room, the whole text is
// shortened in its middle. The end and the start each take half the room;
// characters are kept whole (a Chinese one is measured twice as wide here),
// and the text never passes its room.
TEST(ShownJobStatusTest, ALongNameIsShortenedInItsMiddle)
{
    const auto width = CellWidth;
    const wxString ru = wxString::FromUTF8("\xd0\x96"), zh = wxString::FromUTF8("\xe8\xa7\x86");
    const wxString dots = wxString::FromUTF8("\xe2\x80\xa6");
    const struct
    {
        wxString status;
        size_t nameAt;
        int room;
        wxString shown;
    } cases[] = {
        {"Completed, as a (2).jpg", 14, 23, "Completed, as a (2).jpg"},
        {"Completed, as " + wxString(ru[0], 40) + " (2).jpg", 14, 30,
         "Completed, as " + wxString(ru[0], 7) + dots + " (2).jpg"},
        {"Completed, as " + wxString(ru[0], 40) + " (2).jpg", 14, 31,
         "Completed, as " + wxString(ru[0], 8) + dots + " (2).jpg"},
        {"Paused, as " + wxString(zh[0], 40) + " (12).jpg", 11, 30,
         "Paused, as " + wxString(zh[0], 4) + dots + " (12).jpg"},
        // The words before the name take most of the room.
        {"Refused: 550 File name too long, as " + wxString(ru[0], 40) + " (2).jpg", 36, 40,
         "Refused: 550 File n" + dots + wxString(ru[0], 12) + " (2).jpg"},
        // No name: the column cuts it as ever.
        {wxString('a', 50), wxString::npos, 30, wxString('a', 50)},
        // A name with decomposed accents (each measured as wide as a letter
        // here) keeps each letter with its accent, on both sides of the cut.
        {"Completed, as " + Repeated("e\xcc\x81", 20) + " (2).jpg", 14, 30,
         "Completed, as " + Repeated("e\xcc\x81", 3) + dots + " (2).jpg"},
        {"Completed, as " + Repeated("e\xcc\x81", 20) + " (2).jpg", 14, 32,
         "Completed, as " + Repeated("e\xcc\x81", 4) + dots + " (2).jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const wxString shown = ShownJobStatus(c.status, c.nameAt, c.room, width);
        EXPECT_EQ(shown, c.shown);
        if (c.nameAt != wxString::npos) {
            EXPECT_LE(width(shown), c.room);
        }
    }

    // A held row shows why the worker is held, which names no file.
    JobRowTable table;
    JobListMessage done = Add(1, JOB_COMPLETED);
    done.status = "Completed, as a (2).jpg";
    done.statusNameAt = 14;
    done.holdable = true;
    table.Apply(done);
    EXPECT_EQ(table.StatusNameAtOf(0), 14u);
    JobListMessage hold;
    hold.command = JobListMessage::HOLD;
    hold.state = 1;
    hold.status = "Held";
    table.Apply(hold);
    EXPECT_EQ(table.StatusAt(0), "Held");
    EXPECT_EQ(table.StatusNameAtOf(0), wxString::npos);
    table.Apply(Update(1, JOB_COMPLETED, "Completed", nullptr));
    hold.state = 0;
    table.Apply(hold);
    EXPECT_EQ(table.StatusNameAtOf(0), wxString::npos) << "a status without a name names none";
}

// A file name too wide for its column ends in "\u2026" after as many of its
// first characters as fit, each whole: a letter keeps its decomposed accent, a
// kana its sound mark, a Korean syllable written as its letters its vowel and
// final consonant (each measured here as wide as the character it follows).
TEST(ShownJobNameTest, ALongNameEndsInDotsAfterWholeCharacters)
{
    const auto width = CellWidth;
    const wxString dots = wxString::FromUTF8("\xe2\x80\xa6");
    const struct
    {
        const char* name;
        int room;
        wxString shown;
    } cases[] = {
        {"short.jpg", 9, "short.jpg"},
        {"abcdefghij.jpg", 8, "abcdefg" + dots},
        {"Cafe\xcc\x81s.jpg", 5, "Caf" + dots},
        {"Cafe\xcc\x81s.jpg", 6, wxString::FromUTF8("Cafe\xcc\x81") + dots},
        {"x\xe3\x83\x8f\xe3\x82\x9a\xe3\x83\xaa.jpg", 4, "x" + dots},   // xパリ, パ as ハ and its mark
        {"x\xe3\x83\x8f\xe3\x82\x9a\xe3\x83\xaa.jpg", 6, wxString::FromUTF8("x\xe3\x83\x8f\xe3\x82\x9a") + dots},
        {"a\xe1\x84\x8b\xe1\x85\xa1\xe1\x86\xab.jpg", 4, "a" + dots},   // a안, as ᄋ ᅡ ᆫ
        {"a\xe1\x84\x8b\xe1\x85\xa1\xe1\x86\xab.jpg", 5,
         wxString::FromUTF8("a\xe1\x84\x8b\xe1\x85\xa1\xe1\x86\xab") + dots},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString shown = ShownJobName(wxString::FromUTF8(c.name), c.room, width);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(width(shown), c.room);
    }
}

// A waiting row's status too wide for its column shortens the device's words
// in it at their end, on whole characters, and keeps what stands before and
// after them whole: the time of the next try shows, wherever the language
// puts it. Where that leaves the words no character, the whole text is
// shortened in its middle; a held row gives no words.
TEST(ShownJobStatusTest, TheDevicesWordsGiveWayToTheTimeOfTheNextTry)
{
    const auto width = CellWidth;
    const wxString dots = wxString::FromUTF8("\xe2\x80\xa6");
    const wxString busy = "421 Too many connections (8) from this IP";
    const wxString zhRetry = wxString::FromUTF8("\xef\xbc\x8c"
                                                "14:05:32 \xe9\x87\x8d\xe8\xa9\xa6");   // "，14:05:32 重試"
    const struct
    {
        wxString status;
        StatusWords words;
        int room;
        wxString shown;
    } cases[] = {
        {busy + ", retry at 14:05:32", {0, busy.length()}, 60, busy + ", retry at 14:05:32"},
        {busy + ", retry at 14:05:32", {0, busy.length()}, 30, "421 Too ma" + dots + ", retry at 14:05:32"},
        // A blank where the words are cut goes.
        {busy + ", retry at 14:05:32", {0, busy.length()}, 28, "421 Too" + dots + ", retry at 14:05:32"},
        {busy + zhRetry, {0, busy.length()}, 24, "421 Too" + dots + zhRetry},
        // Words after others: both sides stay.
        {"Stand by: " + busy + ", retry at 14:05:32",
         {10, busy.length()},
         40,
         "Stand by: 421 Too ma" + dots + ", retry at 14:05:32"},
        // No room for a character of the words: the whole text in its middle.
        {busy + ", retry at 14:05:32", {0, busy.length()}, 20, "421 Too m" + dots + "t 14:05:32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status + " in " + std::to_string(c.room));
        const wxString shown = ShownJobStatus(c.status, wxString::npos, c.room, width, c.words);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(width(shown), c.room);
    }
    // A status that names the file's name too keeps that name's number in
    // sight first, as one without the device's words does.
    const wxString ru = wxString::FromUTF8("\xd0\x96");
    EXPECT_EQ(ShownJobStatus("Refused: 550 File name too long, as " + wxString(ru[0], 40) + " (2).jpg", 36, 40, width,
                             StatusWords{9, 22}),
              "Refused: 550 File n" + dots + wxString(ru[0], 12) + " (2).jpg");

    JobRowTable table;
    JobListMessage waiting = Add(1, JOB_QUEUED);
    waiting.status = busy + ", retry at 14:05:32";
    waiting.statusWords = StatusWords{0, busy.length()};
    waiting.holdable = true;
    table.Apply(waiting);
    EXPECT_EQ(table.StatusWordsOf(0).at, 0u);
    EXPECT_EQ(table.StatusWordsOf(0).length, busy.length());
    JobListMessage hold;
    hold.command = JobListMessage::HOLD;
    hold.state = 1;
    hold.status = "Held";
    table.Apply(hold);
    EXPECT_EQ(table.StatusWordsOf(0).at, wxString::npos);
    hold.state = 0;
    table.Apply(hold);
    table.Apply(Update(1, JOB_QUEUED, "Queued", nullptr));
    EXPECT_EQ(table.StatusWordsOf(0).at, wxString::npos) << "a status without the device's words gives none";
}

TEST(JobSelectionTest, KeepsTheOrderOfSelection)
{
    const struct
    {
        std::vector<std::vector<JobId>> steps;   // what the list shows selected, step by step
        std::vector<JobId> record;
    } cases[] = {
        {{{4}, {2, 4}, {2}}, {2}},       // select 4, then 2, deselect 4
        {{{4}, {2, 4}}, {4, 2}},         // order of selection, not of rows
        {{{3}, {1, 2, 3}}, {3, 1, 2}},   // a range: new ones in row order
        {{{1, 2}, {}}, {}},
        {{{5}, {5}, {5}}, {5}},   // each once
    };
    for (const auto& c : cases) {
        JobSelection selection;
        for (const auto& now : c.steps)
            selection.Sync(now);
        EXPECT_EQ(selection.Ids(), c.record);
    }
}

TEST(JobQueueButtonsTest, EnabledBySelectionAndState)
{
    const struct
    {
        std::vector<int> selected;
        size_t finished;
        bool pause, resume, remove, open, clear;
    } cases[] = {
        {{}, 0, false, false, false, false, false},
        {{}, 3, false, false, false, false, true},
        {{JOB_UPLOADING}, 0, true, false, true, true, false},
        {{JOB_QUEUED}, 0, false, false, true, true, false},
        {{JOB_REQUEUED}, 0, false, false, true, true, false},
        {{JOB_ERROR}, 0, false, true, true, true, false},
        {{JOB_PAUSED}, 1, false, true, true, true, true},
        {{JOB_COMPLETED}, 1, false, false, true, true, true},
        {{JOB_QUEUED, JOB_UPLOADING}, 0, true, false, true, false, false},
        {{JOB_PAUSED, JOB_ERROR, JOB_QUEUED}, 0, false, true, true, false, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        const JobQueueButtons on = EnabledJobQueueButtons(c.selected, c.finished);
        EXPECT_EQ(on.pause, c.pause);
        EXPECT_EQ(on.resume, c.resume);
        EXPECT_EQ(on.remove, c.remove);
        EXPECT_EQ(on.openFolder, c.open);
        EXPECT_EQ(on.clear, c.clear);
    }
    // A queued job that waits out a pause after its device refused it: Resume sends it at once.
    EXPECT_TRUE(EnabledJobQueueButtons({JOB_QUEUED}, 0, true).resume);
    EXPECT_TRUE(EnabledJobQueueButtons({JOB_REQUEUED, JOB_UPLOADING}, 0, true).resume);
    EXPECT_FALSE(EnabledJobQueueButtons({JOB_QUEUED}, 0, false).resume);
}

// The job's folder on the device, never with a password in it.
TEST(JobFolderURLTest, FolderOnTheDeviceWithoutPassword)
{
    const struct
    {
        const char* account;
        const char* folder;
        const char* url;
    } cases[] = {
        {"alice", "music/Artist/Album", "smb://alice@192.0.2.21/music/Artist/Album"},
        {"alice", "", "smb://alice@192.0.2.21/"},
        {"al ice", "public/2015-08-31/My Trip", "smb://al%20ice@192.0.2.21/public/2015-08-31/My%20Trip"},
        {"a:b@c", "music/AC_DC/Live_ Part 1_", "smb://a%3Ab%40c@192.0.2.21/music/AC_DC/Live_%20Part%201_"},
        {"alice", "/2015-08-31/Trip", "smb://alice@192.0.2.21//2015-08-31/Trip"},
        {"alice", "photo/50%#?", "smb://alice@192.0.2.21/photo/50%25%23%3F"},
        {"", "public", "smb://192.0.2.21/public"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(JobFolderURL(wxString::FromUTF8(c.account), "192.0.2.21", wxString::FromUTF8(c.folder)), c.url);
    }
}
