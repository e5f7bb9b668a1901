#include "upload/DorvikUploadQueue.h"

#include "core/KTBSettings.h"
#include "platform/Utf8Text.h"

#include "tests/doubles/LogCapture.h"
#include "tests/support/Catalogue.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UploadTestSupport.h"
#include "tests/support/TaskFileWriter.h"
#include "tests/support/UploadQueueTestAccess.h"
#include "upload/UploadJobList.h"
#include "upload/UploadTransfer.h"
#include "upload/UploadWorker.h"

#include <gtest/gtest.h>
#include <wx/datetime.h>
#include <wx/time.h>

#include <functional>

namespace
{
struct QueueFixture : public ::testing::Test
{
    QueueFixture()
    {
        DorvikUploadQueue::Setup setup;
        setup.sink = &sink;
        setup.tags = std::make_shared<FixedTagReader>();
        queue.reset(new DorvikUploadQueue(setup));
        queue->SetRestartPauseMs(0);
        // The jobs' device has answered alone.
        login.mac = "02:00:00:00:00:01";
        queue->PlaceDevice(login.mac, "192.0.2.10", UploadDoor::By::Wait);
    }

    JobId Add(const std::string& name, int state)
    {
        const JobId id =
            queue->AppendMiscToList(wxFileName(folder.Write(name, 10)), "public", false, wxString(), login);
        std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(*queue));
        UploadQueueTestAccess::SetStateLocked(*queue, id, state);
        return id;
    }

    int StateOf(JobId id)
    {
        JobInfo info;
        return queue->GetJob(id, &info) ? info.state : -1;
    }

    TempFolder folder;
    RecordingSink sink;
    std::unique_ptr<DorvikUploadQueue> queue;
    DorvikLogin login;
};
}

namespace
{
// A job list whose one device is placed, and the rows it sent.
struct PlacedJobList
{
    PlacedJobList() { door.Place(mac, "192.0.2.10", UploadDoor::By::Wait); }
    // A new job of the device in state, placed, not yet in the list.
    std::unique_ptr<FTPListElement> Job(int state) const
    {
        std::unique_ptr<FTPListElement> job(new FTPListElement);
        job->mac = mac;
        job->door = UploadDoor::State::Placed;
        job->state.SetUnlisted(state);
        return job;
    }
    const wxString mac = "02:00:00:00:00:0a";
    UploadDoor door;
    RecordingSink sink;
    UploadJobList list{&sink, door};
};
}   // namespace

// A row's percentage is cut, never rounded up, and written alike whether the
// row was made or the upload moved it on, so that every row's figure lines up
// with the others'. A file found missing on the device after its transfer is
// not there at all: its row shows none of it sent, whatever the transfer counted.
TEST(JobRowText, StatusPercentageAndProgressTexts)
{
    struct Case
    {
        int state;
        int failure;
        unsigned long long sent, size;
        const char* status;
        const char* percentage;
    } cases[] = {
        {JOB_QUEUED, JOB_FAILED_OTHER, 0, 100, "Queued", "0%"},
        {JOB_UPLOADING, JOB_FAILED_OTHER, 29, 100, "Uploading", "28%"},
        {JOB_UPLOADING, JOB_FAILED_OTHER, 995, 1000, "Uploading", "99%"},
        {JOB_COMPLETED, JOB_FAILED_OTHER, 1500, 1000, "Completed", "150%"},
        {JOB_UPLOADING, JOB_FAILED_OTHER, 0, 0, "Uploading", "0%"},
        {JOB_COMPLETED, JOB_FAILED_OTHER, 0, 0, "Completed", "100%"},
        {JOB_ERROR, JOB_FAILED_OTHER, 10, 40, "Error", "25%"},
        {JOB_ERROR, JOB_FAILED_NO_REPLY, 40, 40, "Error", "100%"},
        {JOB_ERROR, JOB_FAILED_NOT_THERE, 40, 40, "Error", "0%"},
        {JOB_ERROR, JOB_FAILED_NOT_THERE, 0, 0, "Error", "0%"},
        {JOB_REQUEUED, JOB_FAILED_OTHER, 0, 1, "Queued", "0%"},
        {JOB_PAUSED, JOB_FAILED_OTHER, 1, 3, "Paused", "33%"},
        {JOB_NONE, JOB_FAILED_OTHER, 0, 0, "", "0%"},
        {-1, JOB_FAILED_OTHER, 0, 0, "Unknown status", "0%"},
        {7, JOB_FAILED_OTHER, 0, 0, "Unknown status", "0%"},
    };
    for (const Case& c : cases) {
        FTPListElement job;
        job.door = UploadDoor::State::Placed;
        job.state.SetUnlisted(c.state);
        job.failure = c.failure;
        job.sent = c.sent;
        job.size = c.size;
        SCOPED_TRACE(testing::Message() << "state " << c.state << " failure " << c.failure << " sent " << c.sent
                                        << " size " << c.size);
        EXPECT_EQ(UploadJobList::StatusText(c.state), c.status);
        EXPECT_EQ(UploadJobList::PercentageText(job).utf8_string(), c.percentage);
        EXPECT_EQ(UploadJobList::ProgressText(job).utf8_string(), c.percentage);
    }
}

// A row's percentage is written as the interface language writes it: German
// and Russian set the sign apart, by a space that does not break.
TEST(JobRowText, APercentageAsTheInterfaceLanguageWritesIt)
{
    const struct
    {
        const char* code;   // "": English, no catalogue
        unsigned long long sent;
        const char* text;
    } cases[] = {
        {"", 40, "100%"}, {"", 11, "27%"}, {"de", 40, "100\u00a0%"}, {"de", 11, "27\u00a0%"}, {"ru", 40, "100\u00a0%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.text);
        TestCatalogue catalogue(BRAMBLE_TEST_BUNDLE_DIR, c.code);
        if (*c.code && !catalogue.Loaded())
            GTEST_SKIP() << "no catalogues in this build";
        FTPListElement job;
        job.door = UploadDoor::State::Placed;
        job.state.SetUnlisted(c.sent == 40 ? JOB_COMPLETED : JOB_UPLOADING);
        job.size = 40;
        job.sent = c.sent;
        EXPECT_EQ(UploadJobList::PercentageText(job).utf8_string(), c.text);
        EXPECT_EQ(UploadJobList::ProgressText(job).utf8_string(), c.text);
    }
}

// While the copy on the device is read back and compared with the local file
// (before a transfer, or to continue one), the row says so, with the share of
// the copy compared (cut, as a percentage is), whatever was sent before; once
// the comparison ended, the row says what it said before it.
TEST(JobRowText, AComparisonWithTheCopyOnTheDeviceShowsItsShareDone)
{
    const unsigned long long GiB = 1ULL << 30;
    struct Case
    {
        const char* what;
        unsigned long long compare, compared;   // compare 0: no comparison runs
        unsigned long long sent, size;
        const char* status;
        const char* percentage;
        int waitCause = JOB_FAILED_OTHER;
        const char* remoteName = "";
    } cases[] = {
        {"under way", 1000, 429, 0, 1000, "Comparing with the copy on the device", "42%"},
        {"begun", 1000, 0, 0, 1000, "Comparing with the copy on the device", "0%"},
        {"every byte compared", 1000, 1000, 0, 1000, "Comparing with the copy on the device", "100%"},
        {"a begun transfer's head, sent before", 600, 150, 600, 1000, "Comparing with the copy on the device", "25%"},
        {"beyond 4 GiB", 5 * GiB, 2 * GiB, 0, 5 * GiB, "Comparing with the copy on the device", "40%"},
        {"tried again after a refusal", 1000, 500, 0, 1000, "Comparing with the copy on the device", "50%",
         JOB_FAILED_NO_GREETING},
        {"under a name it chose", 1000, 500, 0, 1000, "Comparing with the copy on the device", "50%", JOB_FAILED_OTHER,
         "t (2).txt"},
        {"ended", 0, 1000, 300, 1000, "Queued", "30%"},
        {"ended, tried again after a refusal", 0, 1000, 0, 1000, "FTP server not answering, trying again", "0%",
         JOB_FAILED_NO_GREETING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FTPListElement job;
        job.door = UploadDoor::State::Placed;
        job.state.SetUnlisted(JOB_UPLOADING);
        job.connecting = true;
        job.destination = "public/t.txt";
        job.deviceName = DeviceName{c.remoteName, false};
        job.waitCause = c.waitCause;
        job.compareBytes = c.compare;
        job.comparedBytes = c.compared;
        job.sent = c.sent;
        job.size = c.size;
        EXPECT_EQ(UploadJobList::RowStatusText(job), c.status);
        EXPECT_EQ(UploadJobList::PercentageText(job).utf8_string(), c.percentage);
        EXPECT_EQ(UploadJobList::ProgressText(job).utf8_string(), c.percentage);
    }
}

// A failed job's row names the failure only while the job stands failed;
// a refusal names its own reason. A job failed for a refusal that its row
// named while it waited says that it stopped. A job taken to be sent says
// "Uploading" only once its transfer began: while its device is connected to,
// its row says what it said while it waited.
TEST(JobRowText, AFailureIsNamedWhileTheJobStandsFailed)
{
    struct Case
    {
        int state;
        int refused;
        int failure;
        const char* status;
        bool connecting = false;
        int waitCause = JOB_FAILED_OTHER;
        UploadDoor::State door = UploadDoor::State::Placed;
    } cases[] = {
        {JOB_ERROR, JOB_REFUSED_NOT, JOB_FAILED_NO_REPLY, "No reply"},
        {JOB_ERROR, JOB_REFUSED_NOT, JOB_FAILED_OTHER, "Error"},
        {JOB_ERROR, JOB_REFUSED_NOT, JOB_FAILED_NOT_THERE, "Missing on the device"},
        {JOB_ERROR, JOB_REFUSED_NOT, JOB_FAILED_FTP_REFUSED, "Stopped: FTP connection refused"},
        {JOB_ERROR, JOB_REFUSED_NOT, JOB_FAILED_DATA_REFUSED, "Stopped: Data connection failed"},
        {JOB_ERROR, JOB_REFUSED_NOT, JOB_FAILED_FTP_CLOSED, "Stopped: FTP connection closed"},
        {JOB_ERROR, JOB_REFUSED_NOT, JOB_FAILED_NO_GREETING, "Stopped: FTP server not answering"},
        {JOB_ERROR, JOB_REFUSED_NOT, JOB_FAILED_NO_LOGIN, "Login refused: log in again with Dorvik"},
        {JOB_REQUEUED, JOB_REFUSED_NOT, JOB_FAILED_NO_LOGIN, "Queued"},
        {JOB_ERROR, JOB_REFUSED_NOT_REGULAR, JOB_FAILED_NO_REPLY, "Special file"},
        {JOB_REQUEUED, JOB_REFUSED_NOT, JOB_FAILED_NO_REPLY, "Queued"},
        {JOB_UPLOADING, JOB_REFUSED_NOT, JOB_FAILED_NO_REPLY, "Uploading"},
        {JOB_UPLOADING, JOB_REFUSED_NOT, JOB_FAILED_OTHER, "Queued", true},
        {JOB_UPLOADING, JOB_REFUSED_NOT, JOB_FAILED_OTHER, "FTP server not answering, trying again", true,
         JOB_FAILED_NO_GREETING},
        {JOB_REQUEUED, JOB_REFUSED_NOT, JOB_FAILED_OTHER, "FTP connection refused, retry at 14:05:32", false,
         JOB_FAILED_FTP_REFUSED},
        {JOB_QUEUED, JOB_REFUSED_NOT, JOB_FAILED_OTHER, "Data connection failed, retry at 14:05:32", false,
         JOB_FAILED_DATA_REFUSED},
        // Its device is looked for: it is tried again once found.
        {JOB_QUEUED, JOB_REFUSED_NOT, JOB_FAILED_OTHER, "Data connection failed", false, JOB_FAILED_DATA_REFUSED,
         UploadDoor::State::NotPlaced},
        {JOB_UPLOADING, JOB_REFUSED_NOT, JOB_FAILED_OTHER, "Uploading", false, JOB_FAILED_NO_GREETING},
        {JOB_PAUSED, JOB_REFUSED_NOT, JOB_FAILED_NO_REPLY, "Paused"},
        {JOB_COMPLETED, JOB_REFUSED_NOT, JOB_FAILED_NO_REPLY, "Completed"},
    };
    for (const Case& c : cases) {
        FTPListElement job;
        job.door = c.door;
        job.state.SetUnlisted(c.state);
        job.refused = c.refused;
        job.failure = c.failure;
        job.connecting = c.connecting;
        job.waitCause = c.waitCause;
        job.retryAt = wxDateTime::Today().SetHour(14).SetMinute(5).SetSecond(32).GetTicks();
        SCOPED_TRACE(testing::Message() << "state " << c.state << " refused " << c.refused << " failure " << c.failure
                                        << " connecting " << c.connecting);
        EXPECT_EQ(UploadJobList::RowStatusText(job), c.status);
        // Only the row of a refused login has more to say, in its tool tip: what to do.
        EXPECT_EQ(UploadJobList::RowHint(job).Contains("Press the Dorvik button on the main screen and log in again"),
                  c.state == JOB_ERROR && c.failure == JOB_FAILED_NO_LOGIN);
    }
}

// A STOR the device refused: for want of room (452, 552) its row says that the
// device's disk is full and what to do; any other refusal gives the server's
// own words, on one line, without control characters, cut to a bounded length,
// a sentence's last full stop left out (the row may go on: ", as <name>").
// The words go with the failure: the job's next state says its own.
TEST(JobRowText, ARefusedStorIsNamedByTheDevicesReply)
{
    const wxString diskFull = "Device disk full: make room, then Resume";
    const struct Case
    {
        int code;
        wxString reply;
        wxString status;
        wxString taken = wxString();   // the name it took on the device, when not its own
    } cases[] = {
        {452, "452 Transfer aborted. No space left on device.", diskFull},
        {552, "552 Requested file action aborted. Exceeded storage allocation.", diskFull},
        {550, "550 Permission denied.", "Refused: 550 Permission denied"},
        {550, "550 File name too long.", "Refused: 550 File name too long, as IMG_0001 (2).JPG", "IMG_0001 (2).JPG"},
        {552, "552 Quota exceeded.", diskFull + ", as IMG_0001 (2).JPG", "IMG_0001 (2).JPG"},
        {451, "451-Write failed\r\n451 \x1b[2JTry\tlater\x7f", "Refused: 451-Write failed 451 [2JTry later"},
        {553,
         wxString::FromUTF8("553 \xe2\x80\xae"
                            "gpj.exe \xc2\x85next"),
         "Refused: 553 gpj.exe next"},
        {550, "550 " + wxString('a', 300), "Refused: 550 " + wxString('a', 115) + wxString::FromUTF8("\xe2\x80\xa6")},
        // The server closed the connection: Resume tries again.
        {421, "421 Service not available, closing control connection.",
         "Refused: 421 Service not available, closing control connection"},
    };
    PlacedJobList placed;
    UploadJobList& list = placed.list;
    RecordingSink& sink = placed.sink;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        std::unique_ptr<FTPListElement> job = placed.Job(JOB_UPLOADING);
        job->size = 600000;
        job->sent = 250000;   // what the device holds of it
        job->destination = "public/IMG_0001.JPG";
        if (!c.taken.empty())
            job->deviceName = DeviceName{c.taken, true};
        const wxString as = c.taken.empty() ? wxString() : ", as " + c.taken;
        const JobId id = list.Append(std::move(job));
        list.SetState(id, JOB_ERROR, StorRefusalFailure(c.code), c.reply);
        const JobListMessage row = sink.Messages().back();
        EXPECT_EQ(row.id, id);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.percentage, "41%");
        EXPECT_TRUE(row.red);
        // Its tool tip says it in full: room made on the device, Resume goes
        // on; closed by the server, Resume tries again.
        EXPECT_EQ(row.hint.Contains("press Resume"), c.status.StartsWith(diskFull) || c.code == 421) << row.hint;
        list.Requeue({id});
        EXPECT_EQ(sink.Messages().back().status, "Queued" + as);
        list.SetState(id, JOB_ERROR);
        EXPECT_EQ(sink.Messages().back().status, "Error" + as);
    }
}

// A row that names where the file went says where in its text that name
// begins, so that a view without room for all of it shortens the name in its
// middle and keeps its number in sight; other rows name none.
TEST(JobRowText, ARowSaysWhereTheNameItWentToBegins)
{
    const wxString name = wxString::FromUTF8("\xd0\x96\xd1\x83\xd1\x80\xd0\xbd\xd0\xb0\xd0\xbb (2).jpg");
    const struct
    {
        int state;
        int failure;
        const char* words;
        bool taken;
        wxString status;
    } cases[] = {
        {JOB_COMPLETED, JOB_FAILED_OTHER, "", false, "Completed, as " + name},
        {JOB_ERROR, JOB_FAILED_STOR_REFUSED, "550 File name too long", true,
         "Refused: 550 File name too long, as " + name},
        {JOB_PAUSED, JOB_FAILED_OTHER, "", true, "Paused, as " + name},
        {JOB_PAUSED, JOB_FAILED_OTHER, "", false, "Paused"},
        {JOB_QUEUED, JOB_FAILED_OTHER, "", false, "Queued"},
    };
    PlacedJobList placed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        std::unique_ptr<FTPListElement> job = placed.Job(c.state);
        job->failure = c.failure;
        job->failureWords = c.words;
        job->destination = wxString::FromUTF8("public/\xd0\x96\xd1\x83\xd1\x80\xd0\xbd\xd0\xb0\xd0\xbb.jpg");
        job->deviceName = DeviceName{c.state == JOB_QUEUED ? wxString() : name, c.taken};
        size_t at = 0;
        EXPECT_EQ(UploadJobList::RowStatusText(*job, &at), c.status);
        const size_t expected = c.status.EndsWith(name) ? c.status.length() - name.length() : wxString::npos;
        EXPECT_EQ(at, expected);
        placed.list.Append(std::move(job));
        EXPECT_EQ(placed.sink.Messages().back().status, c.status);
        EXPECT_EQ(placed.sink.Messages().back().statusNameAt, expected);
    }
}

// A row that names the device's own words as the cause of its wait or its
// failure says where they stand in its text, so that a view without room for
// all of it shortens those words and keeps the rest (the time of the next
// try) in sight; a cause in the program's own words gives none.
TEST(JobRowText, ARowSaysWhereTheDevicesWordsStand)
{
    const wxString busy = "421 Too many connections (8) from this IP";
    const struct
    {
        int state;
        int waitCause;
        bool connecting;
        UploadDoor::State door;
        wxString status;
        bool words;
    } cases[] = {
        {JOB_REQUEUED, JOB_FAILED_SERVICE_CUT, false, UploadDoor::State::Placed, busy + ", retry at 14:05:32", true},
        {JOB_QUEUED, JOB_FAILED_STOR_CUT, false, UploadDoor::State::Placed, busy + ", retry at 14:05:32", true},
        {JOB_UPLOADING, JOB_FAILED_SERVICE_CUT, true, UploadDoor::State::Placed, busy + ", trying again", true},
        {JOB_QUEUED, JOB_FAILED_SERVICE_CUT, false, UploadDoor::State::NotPlaced, busy, true},
        {JOB_REQUEUED, JOB_FAILED_FTP_REFUSED, false, UploadDoor::State::Placed,
         "FTP connection refused, retry at 14:05:32", false},
    };
    PlacedJobList placed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        std::unique_ptr<FTPListElement> job = placed.Job(c.state);
        job->door = c.door;
        job->waitCause = c.waitCause;
        job->failureWords = busy;
        job->connecting = c.connecting;
        job->retryAt = wxDateTime::Today().SetHour(14).SetMinute(5).SetSecond(32).GetTicks();
        StatusWords words;
        EXPECT_EQ(UploadJobList::RowStatusText(*job, nullptr, &words), c.status);
        EXPECT_EQ(words.at, c.words ? 0u : wxString::npos);
        EXPECT_EQ(words.length, c.words ? busy.length() : 0u);
    }
    // The row's message carries it, a stopped job's too.
    std::unique_ptr<FTPListElement> job = placed.Job(JOB_QUEUED);
    const JobId id = placed.list.Append(std::move(job));
    placed.list.NoteRefusal(placed.mac, "192.0.2.10", JOB_FAILED_SERVICE_CUT, -1, busy + ".");
    JobListMessage row = placed.sink.Messages().back();
    ASSERT_EQ(row.id, id);
    EXPECT_EQ(row.status.Mid(row.statusWords.at, row.statusWords.length), busy);
    EXPECT_TRUE(row.status.EndsWith(row.status.Mid(row.statusWords.at + row.statusWords.length)));
    placed.list.SetState(id, JOB_ERROR, JOB_FAILED_SERVICE_CUT, busy);
    row = placed.sink.Messages().back();
    EXPECT_EQ(row.status, "Stopped: " + busy);
    EXPECT_EQ(row.status.Mid(row.statusWords.at, row.statusWords.length), busy);
    placed.list.SetState(id, JOB_ERROR, JOB_FAILED_STOR_REFUSED, "550 Permission denied.");
    row = placed.sink.Messages().back();
    EXPECT_EQ(row.status, "Refused: 550 Permission denied");
    EXPECT_EQ(row.status.Mid(row.statusWords.at, row.statusWords.length), "550 Permission denied");
    placed.list.SetState(id, JOB_ERROR, JOB_FAILED_NO_REPLY);
    EXPECT_EQ(placed.sink.Messages().back().statusWords.at, wxString::npos);
}

TEST_F(QueueFixture, NewJobsAreAnnouncedByIdInListOrder)
{
    const JobId a = Add("a.txt", JOB_QUEUED);
    const JobId b = Add("b.txt", JOB_QUEUED);
    EXPECT_NE(a, b);
    const std::vector<JobListMessage> m = sink.Messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].command, JobListMessage::ADD_ITEM);
    EXPECT_EQ(m[0].id, a);
    EXPECT_EQ(m[0].fileName, "a.txt");
    EXPECT_EQ(m[0].status, "Queued");
    EXPECT_EQ(m[0].percentage, "0%");
    EXPECT_FALSE(m[0].red);
    EXPECT_EQ(m[1].id, b);
    EXPECT_EQ(queue->GetJobIds(), (std::vector<JobId>{a, b}));
}

TEST_F(QueueFixture, RemoveTakesTheSelectedJobsWhateverTheirOrder)
{
    std::vector<JobId> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(Add("f" + std::to_string(i), JOB_QUEUED));
    queue->Remove({ids[1], ids[3], ids[2]});
    EXPECT_EQ(queue->GetJobIds(), (std::vector<JobId>{ids[0], ids[4]}));
    std::vector<JobId> removed;
    for (const JobListMessage& m : sink.Messages())
        if (m.command == JobListMessage::REMOVE_ITEM)
            removed.push_back(m.id);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<JobId>{ids[1], ids[2], ids[3]}));
    // Nothing was uploading: the worker was neither stopped nor started.
    EXPECT_FALSE(queue->IsWorkerRunning());
    // A job removed while waiting is gone for good.
    JobInfo info;
    EXPECT_FALSE(queue->GetJob(ids[2], &info));
    queue->Remove({});
    EXPECT_EQ(queue->GetJobCount(), 2u);
}

TEST_F(QueueFixture, ClearCompletedAndResumeTouchOnlyTheirStates)
{
    struct Case
    {
        int state;
        bool keptByClear;
        int afterResume;
    } cases[] = {
        {JOB_NONE, false, JOB_NONE},     {JOB_COMPLETED, false, JOB_COMPLETED}, {JOB_REQUEUED, true, JOB_REQUEUED},
        {JOB_ERROR, true, JOB_REQUEUED}, {JOB_QUEUED, true, JOB_QUEUED},        {JOB_PAUSED, true, JOB_REQUEUED},
    };
    std::vector<JobId> ids;
    for (const Case& c : cases)
        ids.push_back(Add("job" + std::to_string(c.state), c.state));
    queue->Resume(ids);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(StateOf(ids[i]), cases[i].afterResume) << "state " << cases[i].state;
    // A resumed job that was red is shown black again.
    bool erroredRowUpdated = false;
    for (const JobListMessage& m : sink.Messages())
        if (m.command == JobListMessage::UPDATE_ITEM && m.id == ids[3]) {
            erroredRowUpdated = true;
            EXPECT_FALSE(m.red);
            EXPECT_EQ(m.status, "Queued");
        }
    EXPECT_TRUE(erroredRowUpdated);

    queue->ClearCompleted();
    std::vector<JobId> kept;
    for (size_t i = 0; i < ids.size(); ++i)
        if (cases[i].keptByClear)
            kept.push_back(ids[i]);
    EXPECT_EQ(queue->GetJobIds(), kept);
}

TEST_F(QueueFixture, DestinationFolderIsThePathWithoutItsFileName)
{
    struct Case
    {
        const char* base;
        bool dated;
        const char* folder;
    } cases[] = {
        {"music/Artist/Album", false, "music/Artist/Album"},
        {"admin/download/torrent", false, "admin/download/torrent"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        const JobId id = queue->AppendMiscToList(wxFileName(folder.Write("track.mp3", 1)), c.base, c.dated, wxString(),
                                                 DorvikLogin());
        wxString account, dest;
        ASSERT_TRUE(queue->GetDestinationFolder(id, &account, &dest));
        EXPECT_EQ(dest, c.folder);
    }
    wxString account, dest;
    EXPECT_FALSE(queue->GetDestinationFolder(999999, &account, &dest));
}

TEST_F(QueueFixture, EachNewJobIsLoggedOnOneLineWithoutItsPassword)
{
    DorvikLogin login;
    login.account = "anna";
    login.password = "s3cret-pw";
    login.ip = "192.0.2.7";
    login.mac = "0a:1b:2c:3d:4e:07";
    login.port = 2121;
    queue->PlaceDevice(login.mac, login.ip, UploadDoor::By::Wait);   // the device answered alone
    LogCapture log;
    wxArrayString files;
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        files.push_back(folder.Write(name, 5));
    const long long before = wxGetUTCTimeMillis().GetValue();
    queue->AddBatch(files, false, wxString(), wxArrayString(), login);
    const long long after = wxGetUTCTimeMillis().GetValue();
    for (long long t : log.times) {
        EXPECT_GE(t, before) << "logged with the time the lines were made";
        EXPECT_LE(t, after);
    }
    const wxArrayString lines = wxSplit(log.text.BeforeLast('\n'), '\n', '\0');
    ASSERT_EQ(lines.size(), files.size()) << log.text;
    for (size_t i = 0; i < files.size(); ++i) {
        for (const wxString& part : {files[i], wxString("5 bytes"), wxString("anna"), wxString("192.0.2.7:2121")})
            EXPECT_NE(lines[i].Find(part), wxNOT_FOUND) << lines[i] << " lacks " << part;
    }
    EXPECT_EQ(log.text.Find("s3cret-pw"), wxNOT_FOUND);
}

// The door's word on a device touches its jobs alone: until the device is placed its
// waiting jobs, and the one its change paused, say what they wait for (the program
// looks for the device, then checks it once it answered, then the user's choice once
// another host answers as it), and only those go on once it is placed; a job the
// user paused stays paused, a failed one stays failed.
// A device with a dispute kept from an earlier run is disputed from the start: its
// jobs say so as they come back, and once it answers it is not said to be placed
// once its wait ends: only a lone answer where it was placed does that. Its dispute
// dropped, its jobs look for it.
TEST_F(QueueFixture, ADisputedDeviceHeardIsSaidToStayDisputed)
{
    LogCapture log;
    EXPECT_EQ(queue->KeepDevice("02:00:00:00:00:0a", "192.0.2.10", {"192.0.2.66"}), UploadDoor::State::Disputed);
    EXPECT_TRUE(log.text.Contains("Uploads to 02:00:00:00:00:0a: disputed.")) << log.text;
    DorvikLogin login;
    login.mac = "02:00:00:00:00:0a";
    const JobId id = queue->AppendMiscToList(wxFileName(folder.Write("kept", 1)), "public", false, wxString(), login);
    const auto rowStatus = [&] {
        std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(*queue));
        return UploadJobList::RowStatusText(*UploadQueueTestAccess::FindJobLocked(*queue, id));
    };
    EXPECT_EQ(rowStatus(), "Disputed: choose its address");
    EXPECT_EQ(queue->DeviceHeard("02:00:00:00:00:0a"), UploadDoor::State::Disputed);
    EXPECT_FALSE(log.text.Contains("placed once its wait ends")) << log.text;
    EXPECT_EQ(rowStatus(), "Disputed: choose its address");
    EXPECT_EQ(queue->DropDispute("02:00:00:00:00:0a"), UploadDoor::State::NotPlaced);
    EXPECT_EQ(rowStatus(), "Looking for the device");
}

TEST_F(QueueFixture, TheDoorHoldsTheWaitingJobsOfADeviceUntilItIsPlaced)
{
    struct Case
    {
        const char* mac;
        int state;
        bool resumeWhenPlaced;
        const char* notPlaced;
        const char* heard;
        const char* disputed;
        int afterPlaced;
    } cases[] = {
        {"02:00:00:00:00:0a", JOB_QUEUED, false, "Looking for the device", "Checking the device",
         "Disputed: choose its address", JOB_QUEUED},
        {"02:00:00:00:00:0A", JOB_REQUEUED, false, "Looking for the device", "Checking the device",
         "Disputed: choose its address", JOB_REQUEUED},
        {"02:00:00:00:00:0a", JOB_PAUSED, true, "Looking for the device", "Checking the device",
         "Disputed: choose its address", JOB_REQUEUED},
        {"02:00:00:00:00:0a", JOB_PAUSED, false, "Paused", "Paused", "Paused", JOB_PAUSED},
        {"02:00:00:00:00:0a", JOB_ERROR, false, "Error", "Error", "Error", JOB_ERROR},
        {"02:00:00:00:00:0a", JOB_COMPLETED, false, "Completed", "Completed", "Completed", JOB_COMPLETED},
        {"02:00:00:00:00:0b", JOB_QUEUED, false, "Looking for the device", "Looking for the device", "Queued",
         JOB_QUEUED},
        // A job that names no device: nobody looks for it.
        {"", JOB_QUEUED, false, "Waiting for the device", "Waiting for the device", "Waiting for the device",
         JOB_QUEUED},
    };
    std::vector<JobId> ids;
    for (const Case& c : cases) {
        DorvikLogin login;
        login.mac = c.mac;
        const JobId id = queue->AppendMiscToList(wxFileName(folder.Write("w" + std::to_string(ids.size()), 1)),
                                                 "public", false, wxString(), login);
        std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(*queue));
        UploadQueueTestAccess::SetStateLocked(*queue, id, c.state);
        FTPListElement* job = UploadQueueTestAccess::FindJobLocked(*queue, id);
        job->resumeWhenPlaced = c.resumeWhenPlaced;
        ids.push_back(id);
    }
    const auto rowStatus = [&](JobId id) {
        std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(*queue));
        return UploadJobList::RowStatusText(*UploadQueueTestAccess::FindJobLocked(*queue, id));
    };
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(rowStatus(ids[i]), cases[i].notPlaced) << i;
    // The devices the program is to look for: those whose waiting jobs name them.
    EXPECT_EQ(queue->DevicesWaitedFor(), (std::vector<wxString>{"02:00:00:00:00:0a", "02:00:00:00:00:0b"}));

    EXPECT_EQ(queue->DeviceHeard("02:00:00:00:00:0A"), UploadDoor::State::Heard);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(rowStatus(ids[i]), cases[i].heard) << i;
    EXPECT_EQ(queue->DevicesWaitedFor(), std::vector<wxString>{"02:00:00:00:00:0b"});

    EXPECT_EQ(queue->PlaceDevice("02:00:00:00:00:0B", "192.0.2.11", UploadDoor::By::Wait), UploadDoor::State::Placed);
    EXPECT_EQ(queue->DisputeDevice("02:00:00:00:00:0A"), UploadDoor::State::Disputed);
    EXPECT_EQ(queue->DisputeDevice(""), UploadDoor::State::NotPlaced);   // names no device
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rowStatus(ids[i]), cases[i].disputed);
        EXPECT_EQ(StateOf(ids[i]), cases[i].state);
    }
    // A new job of the device waits as well.
    DorvikLogin login;
    login.mac = "02:00:00:00:00:0a";
    const JobId late = queue->AppendMiscToList(wxFileName(folder.Write("late", 1)), "public", false, wxString(), login);
    EXPECT_EQ(rowStatus(late), "Disputed: choose its address");
    EXPECT_TRUE(queue->DevicesWaitedFor().empty());

    // A wait that heard one host alone does not place a disputed device; the user's choice does.
    EXPECT_EQ(queue->PlaceDevice("02:00:00:00:00:0a", "192.0.2.10", UploadDoor::By::Wait), UploadDoor::State::Disputed);
    EXPECT_EQ(rowStatus(late), "Disputed: choose its address");
    EXPECT_EQ(queue->PlaceDevice("02:00:00:00:00:0a", "192.0.2.10", UploadDoor::By::Choice), UploadDoor::State::Placed);
    for (size_t i = 0; i < ids.size() - 1; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(StateOf(ids[i]), cases[i].afterPlaced);
        EXPECT_NE(rowStatus(ids[i]), "Disputed: choose its address");
    }
    EXPECT_EQ(rowStatus(late), "Queued");
    // The rows that changed were told.
    std::vector<wxString> told;
    for (const JobListMessage& m : sink.Messages())
        if (m.command == JobListMessage::UPDATE_ITEM && m.id == ids[2])
            told.push_back(m.status);
    EXPECT_EQ(told, (std::vector<wxString>{"Checking the device", "Disputed: choose its address", "Queued"}));
}

// Which devices the jobs name (in any state), and which of those the program is to
// look for, follow the jobs as they come and go: restored from the task file,
// dropped, their device heard, placed or disputed, their state changed, removed,
// cleared; whatever case a MAC is written in.
// A job moved from every state to every other, a plain one and a refused one:
// the count of the jobs the task file keeps matches a walk of the list, and
// the job the worker takes next is the one a walk chooses: the first put back
// in line, else the first queued, of a device the door places whose pause
// after a refusal has run out.
TEST(JobIndex, EveryChangeOfStateKeepsTheCountAndTheChoiceOfTheNextJob)
{
    const wxString placed = "02:00:00:00:00:0a", refusing = "02:00:00:00:00:0b", away = "02:00:00:00:00:0c";
    UploadDoor door;
    door.Place(placed, "192.0.2.10", UploadDoor::By::Wait);
    door.Place(refusing, "192.0.2.11", UploadDoor::By::Wait);
    RecordingSink sink;
    UploadJobList list(&sink, door);
    list.SetClock([] { return 1000000LL; });
    const auto add = [&](const wxString& mac, int state, int refused = JOB_REFUSED_NOT) {
        std::unique_ptr<FTPListElement> job(new FTPListElement);
        job->mac = mac;
        job->state.SetUnlisted(state);
        job->refused = refused;
        return list.Append(std::move(job));
    };
    const JobId plain = add(placed, JOB_QUEUED);
    add(away, JOB_REQUEUED);
    add(refusing, JOB_REQUEUED);
    add(placed, JOB_QUEUED);
    const JobId refused = add(placed, JOB_ERROR, JOB_REFUSED_NAME);
    add(placed, JOB_COMPLETED);
    ASSERT_FALSE(list.NoteRefusal(refusing, "192.0.2.11", JOB_FAILED_FTP_REFUSED).GivenUp());
    const auto check = [&] {
        std::lock_guard<std::mutex> lock(list.Lock());
        size_t kept = 0;
        int first[2] = {-1, -1};   // the first that may go, put back in line and queued
        const UploadJobList::Jobs& jobs = list.JobsLocked();
        for (size_t i = 0; i < jobs.size(); ++i) {
            const FTPListElement& job = *jobs[i];
            kept += job.KeptInTaskFile();
            const int which = job.state == JOB_REQUEUED ? 0 : job.state == JOB_QUEUED ? 1 : -1;
            if (which >= 0 && first[which] < 0 && job.door == UploadDoor::State::Placed && job.mac != refusing)
                first[which] = (int)i;
        }
        EXPECT_EQ(list.KeptCountLocked(), kept);
        return first[0] >= 0 ? first[0] : first[1];
    };
    const int states[] = {JOB_NONE, JOB_COMPLETED, JOB_REQUEUED, JOB_UPLOADING, JOB_ERROR, JOB_QUEUED, JOB_PAUSED};
    for (JobId moved : {plain, refused})
        for (int from : states)
            for (int to : states) {
                SCOPED_TRACE("job " + std::to_string(moved) + ": " + std::to_string(from) + " to " +
                             std::to_string(to));
                list.SetState(moved, from);
                EXPECT_EQ(list.NextWaiting(), check());
                list.SetState(moved, to);
                EXPECT_EQ(list.NextWaiting(), check());
            }
    // The device found: its job put back in line goes first.
    door.Place(away, "192.0.2.12", UploadDoor::By::Wait);
    {
        std::lock_guard<std::mutex> lock(list.Lock());
        list.DoorChangedLocked(away);
    }
    EXPECT_EQ(list.NextWaiting(), 1);
    EXPECT_EQ(list.NextWaiting(), check());
}

TEST(JobIndex, TheDevicesTheJobsNameFollowTheJobs)
{
    TempFolder folder;
    const wxString task = folder.Path() + "/DorvikTask.conf";
    {
        std::vector<TaskRecord> records;
        for (const char* mac : {"02:00:00:00:00:0A", "02:00:00:00:00:0b", "02:00:00:00:00:0b", ""}) {
            TaskRecord r;
            r.fileName = folder.Write("restored" + std::to_string(records.size()), 1);
            r.account = "admin";
            r.destination = "public/restored" + std::to_string(records.size());
            r.ip = "192.0.2.10";
            r.mac = mac;
            r.port = 21;
            records.push_back(r);
        }
        ASSERT_TRUE(TaskFileWriter(task, nullptr).Save(records));
    }
    RecordingSink sink;
    DorvikUploadQueue::Setup setup;
    setup.sink = &sink;
    setup.tags = std::make_shared<FixedTagReader>();
    setup.taskFile = task;
    DorvikUploadQueue queue(setup);
    queue.PauseWorker();   // nothing is sent: only the list is looked at

    const auto jobsOf = [&](const char* mac) {
        std::vector<JobId> ids;
        for (JobId id : queue.GetJobIds()) {
            JobInfo info;
            if (queue.GetJob(id, &info) && info.mac.CmpNoCase(mac) == 0)
                ids.push_back(id);
        }
        return ids;
    };
    const auto setState = [&](const char* mac, int state) {
        const std::vector<JobId> ids = jobsOf(mac);
        std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(queue));
        for (JobId id : ids)
            UploadQueueTestAccess::SetStateLocked(queue, id, state);
    };
    int dropped = 0;
    const auto drop = [&](const char* mac) {
        DorvikLogin login;
        login.mac = mac;
        queue.AppendMiscToList(wxFileName(folder.Write("dropped" + std::to_string(++dropped), 1)), "public", false,
                               wxString(), login);
    };
    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::set<wxString> named;          // the devices the jobs name (lower case)
        std::vector<wxString> waitedFor;   // those the program is to look for
    } steps[] = {
        {"restored",
         [&] {
             queue.LoadTasks();
             queue.WaitForLoad();
         },
         {"02:00:00:00:00:0a", "02:00:00:00:00:0b"},
         {"02:00:00:00:00:0a", "02:00:00:00:00:0b"}},
        {"dropped",
         [&] {
             drop("02:00:00:00:00:0C");
             drop("02:00:00:00:00:0a");
             drop("");
         },
         {"02:00:00:00:00:0a", "02:00:00:00:00:0b", "02:00:00:00:00:0c"},
         {"02:00:00:00:00:0a", "02:00:00:00:00:0b", "02:00:00:00:00:0c"}},
        {"heard",
         [&] { queue.DeviceHeard("02:00:00:00:00:0c"); },
         {"02:00:00:00:00:0a", "02:00:00:00:00:0b", "02:00:00:00:00:0c"},
         {"02:00:00:00:00:0a", "02:00:00:00:00:0b"}},
        {"placed",
         [&] { queue.PlaceDevice("02:00:00:00:00:0B", "192.0.2.11", UploadDoor::By::Wait); },
         {"02:00:00:00:00:0a", "02:00:00:00:00:0b", "02:00:00:00:00:0c"},
         {"02:00:00:00:00:0a"}},
        {"disputed",
         [&] { queue.DisputeDevice("02:00:00:00:00:0C"); },
         {"02:00:00:00:00:0a", "02:00:00:00:00:0b", "02:00:00:00:00:0c"},
         {"02:00:00:00:00:0a"}},
        {"failed",
         [&] { setState("02:00:00:00:00:0a", JOB_ERROR); },
         {"02:00:00:00:00:0a", "02:00:00:00:00:0b", "02:00:00:00:00:0c"},
         {}},
        {"paused to go on when placed",
         [&] {
             const JobId last = jobsOf("02:00:00:00:00:0a").back();
             std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(queue));
             UploadQueueTestAccess::SetStateLocked(queue, last, JOB_PAUSED);
             FTPListElement* job = UploadQueueTestAccess::FindJobLocked(queue, last);
             job->resumeWhenPlaced = true;
         },
         {"02:00:00:00:00:0a", "02:00:00:00:00:0b", "02:00:00:00:00:0c"},
         {"02:00:00:00:00:0a"}},
        {"removed",
         [&] { queue.Remove(jobsOf("02:00:00:00:00:0c")); },
         {"02:00:00:00:00:0a", "02:00:00:00:00:0b"},
         {"02:00:00:00:00:0a"}},
        {"cleared",
         [&] {
             setState("02:00:00:00:00:0a", JOB_COMPLETED);
             queue.ClearCompleted();
         },
         {"02:00:00:00:00:0b"},
         {}},
        {"dropped again",
         [&] { drop("02:00:00:00:00:0A"); },
         {"02:00:00:00:00:0a", "02:00:00:00:00:0b"},
         {"02:00:00:00:00:0a"}},
        {"all removed", [&] { queue.Remove(queue.GetJobIds()); }, {}, {}},
    };
    const char* const asked[] = {"02:00:00:00:00:0a", "02:00:00:00:00:0A", "02:00:00:00:00:0b", "02:00:00:00:00:0B",
                                 "02:00:00:00:00:0c", "02:00:00:00:00:0C", "02:00:00:00:00:0d", ""};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(queue.DevicesWaitedFor(), step.waitedFor);
        for (const char* mac : asked) {
            SCOPED_TRACE(mac);
            // What the jobs themselves say.
            EXPECT_EQ(queue.NamesDevice(mac), *mac && !jobsOf(mac).empty());
            EXPECT_EQ(queue.NamesDevice(mac), step.named.count(wxString(mac).Lower()) != 0);
        }
    }
}

namespace
{
std::string Repeated(const char* text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}
}

// The name a job takes where another file has its own: the number before the
// extension, and where that would pass the device's 255 bytes, the stem cut
// short on whole characters (never a part of one: a Chinese character is 3
// bytes of UTF-8, a Cyrillic letter 2, an emoji 4), the extension kept.
TEST(NumberedName, ANumberedNameFitsIn255Bytes)
{
    const char* const zh = "\xe8\xa7\x86";          // 视
    const char* const ru = "\xd0\xb6";              // ж
    const char* const emoji = "\xf0\x9f\x93\xb7";   // 📷
    const struct
    {
        std::string name;
        int n;
        std::string numbered;
    } cases[] = {
        // Short names: the number alone.
        {"IMG_0001.JPG", 2, "IMG_0001 (2).JPG"},
        {"notes", 3, "notes (3)"},
        {".profile", 2, ".profile (2)"},
        {Repeated(zh, 10) + ".JPG", 12, Repeated(zh, 10) + " (12).JPG"},
        // 255 bytes with the number: as it is.
        {std::string(247, 'a') + ".JPG", 2, std::string(247, 'a') + " (2).JPG"},
        {std::string(248, 'a') + ".JPG", 2, std::string(247, 'a') + " (2).JPG"},
        // 253, 254 and 252 bytes with an extension.
        {Repeated(zh, 83) + ".JPG", 2, Repeated(zh, 82) + " (2).JPG"},
        {Repeated(ru, 125) + ".JPG", 2, Repeated(ru, 123) + " (2).JPG"},
        {Repeated(emoji, 62) + ".JPG", 2, Repeated(emoji, 61) + " (2).JPG"},
        {Repeated(emoji, 62) + ".JPG", 10, Repeated(emoji, 61) + " (10).JPG"},
        {Repeated(emoji, 62) + ".JPG", 100, Repeated(emoji, 61) + " (100).JPG"},
        // 255, 254 and 255 bytes without one.
        {Repeated(zh, 85), 2, Repeated(zh, 83) + " (2)"},
        {Repeated(ru, 127), 2, Repeated(ru, 125) + " (2)"},
        {"abc" + Repeated(emoji, 63), 2, "abc" + Repeated(emoji, 62) + " (2)"},
        {"abc" + Repeated(emoji, 63), 10, "abc" + Repeated(emoji, 61) + " (10)"},
        // An extension too long to leave a character of the stem: the whole
        // name is cut, as one without an extension.
        {"x." + Repeated(emoji, 63), 2, "x." + Repeated(emoji, 62) + " (2)"},
    };
    for (const auto& c : cases) {
        const std::string numbered = TextToFileName(NumberedName(FileNameToText(c.name.data(), c.name.size()), c.n));
        EXPECT_EQ(numbered, c.numbered) << c.name << ", " << c.n;
        EXPECT_LE(numbered.size(), 255u) << c.name;
    }
}

// The names the jobs hold on their devices are one record of each job, set
// in one place, and the list's index of them follows every road a job takes:
// restored with a name chosen or taken (or begun under an older journal line
// that named none: the destination's own), a name chosen, taken, given up or
// changed, a job completed (it holds its name while it is in the list),
// removed or cleared. At each step the index answers as a walk over the jobs
// would, for every name asked, in any case of the MAC, for each job asking.
TEST(JobIndex, TheNamesTheJobsHoldFollowTheJobs)
{
    TempFolder folder;
    const wxString task = folder.Path() + "/DorvikTask.conf";
    const char* const macA = "02:00:00:00:00:0a";
    const char* const macB = "02:00:00:00:00:0b";
    {
        std::vector<TaskRecord> records;
        const auto add = [&](const char* mac, const char* destination, const char* name, bool taken, bool started) {
            TaskRecord r;
            r.fileName = folder.Write("restored" + std::to_string(records.size()), 1);
            r.account = "admin";
            r.destination = destination;
            r.ip = "192.0.2.10";
            r.mac = mac;
            r.remoteName = name;
            r.remoteNameTaken = taken;
            r.started = started;
            r.startedSize = 1;
            records.push_back(r);
        };
        add(macA, "photo/IMG.JPG", "IMG (2).JPG", false, false);   // chosen
        add(macA, "photo/IMG.JPG", "IMG (3).JPG", true, true);     // taken
        add(macA, "photo/IMG.JPG", "", false, true);               // begun under an older line: its own
        add(macB, "photo/IMG.JPG", "IMG (2).JPG", true, true);     // another device
        add(macA, "music/IMG.JPG", "", false, false);              // no name yet
        ASSERT_TRUE(TaskFileWriter(task, nullptr).Save(records));
    }
    DorvikUploadQueue::Setup setup;
    setup.tags = std::make_shared<FixedTagReader>();
    setup.taskFile = task;
    DorvikUploadQueue queue(setup);
    queue.PauseWorker();
    queue.LoadTasks();
    queue.WaitForLoad();
    UploadJobList& list = UploadQueueTestAccess::JobList(queue);
    std::vector<JobId> ids = queue.GetJobIds();
    ASSERT_EQ(ids.size(), 5u);

    // What a walk over the jobs says.
    const auto walk = [&](const wxString& mac, const wxString& folderName, const wxString& name, JobId except) {
        std::lock_guard<std::mutex> lock(list.Lock());
        for (const auto& job : list.JobsLocked())
            if (job->id != except && job->mac.CmpNoCase(mac) == 0 && job->deviceName.name == name &&
                job->destination.BeforeLast('/') == folderName && !name.empty())
                return true;
        return false;
    };
    const auto setName = [&](JobId id, const DeviceName& name) {
        std::lock_guard<std::mutex> lock(list.Lock());
        list.SetDeviceNameLocked(*list.FindLocked(id), name);
    };
    const auto setState = [&](JobId id, int state) {
        std::lock_guard<std::mutex> lock(list.Lock());
        list.SetStateLocked(*list.FindLocked(id), state);
    };
    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::vector<std::pair<const char*, const char*>> held;   // (folder, name) held on device A
    } steps[] = {
        {"restored", [] {}, {{"photo", "IMG (2).JPG"}, {"photo", "IMG (3).JPG"}, {"photo", "IMG.JPG"}}},
        {"a name chosen",
         [&] {
             setName(ids[4], DeviceName{"IMG (9).JPG", false});
         },
         {{"photo", "IMG (2).JPG"}, {"photo", "IMG (3).JPG"}, {"photo", "IMG.JPG"}, {"music", "IMG (9).JPG"}}},
        {"the chosen name taken",
         [&] {
             setName(ids[4], DeviceName{"IMG (9).JPG", true});
         },
         {{"photo", "IMG (2).JPG"}, {"photo", "IMG (3).JPG"}, {"photo", "IMG.JPG"}, {"music", "IMG (9).JPG"}}},
        {"a taken name given up for another",
         [&] {
             setName(ids[1], DeviceName{"IMG (4).JPG", false});
         },
         {{"photo", "IMG (2).JPG"}, {"photo", "IMG (4).JPG"}, {"photo", "IMG.JPG"}, {"music", "IMG (9).JPG"}}},
        {"completed: still held",
         [&] { setState(ids[0], JOB_COMPLETED); },
         {{"photo", "IMG (2).JPG"}, {"photo", "IMG (4).JPG"}, {"photo", "IMG.JPG"}, {"music", "IMG (9).JPG"}}},
        {"a second job on one name",
         [&] {
             setName(ids[2], DeviceName{"IMG (2).JPG", false});
         },
         {{"photo", "IMG (2).JPG"}, {"photo", "IMG (4).JPG"}, {"music", "IMG (9).JPG"}}},
        {"cleared",
         [&] { queue.ClearCompleted(); },
         {{"photo", "IMG (2).JPG"}, {"photo", "IMG (4).JPG"}, {"music", "IMG (9).JPG"}}},
        {"removed", [&] { queue.Remove({ids[2]}); }, {{"photo", "IMG (4).JPG"}, {"music", "IMG (9).JPG"}}},
        {"a name given up", [&] { setName(ids[4], DeviceName()); }, {{"photo", "IMG (4).JPG"}}},
        {"all removed", [&] { queue.Remove(queue.GetJobIds()); }, {}},
    };
    const char* const folders[] = {"photo", "music", ""};
    const char* const names[] = {"IMG.JPG", "IMG (2).JPG", "IMG (3).JPG", "IMG (4).JPG", "IMG (9).JPG", ""};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        std::vector<JobId> askers = queue.GetJobIds();
        askers.push_back(0);
        for (const char* f : folders)
            for (const char* n : names) {
                SCOPED_TRACE(std::string(f) + "/" + n);
                const bool held =
                    std::find(step.held.begin(), step.held.end(), std::make_pair(f, n)) != step.held.end();
                EXPECT_EQ(list.NameHeldByOther("02:00:00:00:00:0A", f, n, 0), held);
                for (JobId asker : askers)
                    EXPECT_EQ(list.NameHeldByOther(macA, f, n, asker), walk(macA, f, n, asker)) << asker;
            }
        // The other device's job holds its name there alone.
        EXPECT_EQ(list.NameHeldByOther(macB, "photo", "IMG (2).JPG", 0), std::string(step.what) != "all removed");
    }
}

// A device that answers but refuses is counted where it refuses: its waiting
// jobs wait out a pause, their rows naming the cause, while other devices' jobs
// go; a refusal at another address counts from one again; once the refusals
// at one address have gone on for the give-up time, the next ends its waiting
// jobs in error with the cause. Resume, or a transfer that went through,
// starts the count again.
TEST(JobRefusals, ADeviceThatRefusesIsTriedAtOneAddressUntilTheGiveUpTime)
{
    const wxString mac = "02:00:00:00:00:0a", other = "02:00:00:00:00:0b";
    UploadDoor door;
    door.Place(mac, "192.0.2.10", UploadDoor::By::Wait);
    door.Place(other, "192.0.2.11", UploadDoor::By::Wait);
    RecordingSink sink;
    UploadJobList list(&sink, door);
    long long now = 1000000;   // no try comes during the test but where it moves the clock
    list.SetClock([&now] { return now; });
    const auto add = [&](const wxString& device, int state) {
        std::unique_ptr<FTPListElement> job(new FTPListElement);
        job->mac = device;
        job->state.SetUnlisted(state);
        return list.Append(std::move(job));
    };
    const JobId first = add(mac.Upper(), JOB_REQUEUED), second = add(mac, JOB_QUEUED), paused = add(mac, JOB_PAUSED),
                elsewhere = add(other, JOB_QUEUED);
    const auto row = [&](JobId id) {
        std::lock_guard<std::mutex> lock(list.Lock());
        return UploadJobList::RowStatusText(*list.FindLocked(id));
    };
    const auto next = [&] { return list.IdAt(list.NextWaiting()); };
    // Refusals at address, each as its pause ends, until the one that gives
    // up; their count.
    const auto refuseUntilGivenUp = [&](const wxString& address, int cause) {
        for (int tries = 1; tries < 100; ++tries) {
            const UploadJobList::RefusalOutcome outcome = list.NoteRefusal(mac, address, cause);
            if (outcome.GivenUp())
                return tries;
            now += outcome.pauseMs;
        }
        return 0;
    };
    // The devices the program keeps asking for: a placed one only while its
    // jobs wait out a pause, so that it answers before their next try.
    const std::vector<wxString> none, refusing = {mac};
    ASSERT_EQ(next(), first);
    EXPECT_EQ(list.UnplacedWaitedFor(), none);

    EXPECT_FALSE(list.NoteRefusal(mac, "192.0.2.10", JOB_FAILED_FTP_REFUSED).GivenUp());
    EXPECT_TRUE(SaysRetry(row(first), "FTP connection refused")) << row(first);
    EXPECT_TRUE(SaysRetry(row(second), "FTP connection refused")) << row(second);
    EXPECT_EQ(row(paused), "Paused");
    EXPECT_EQ(next(), elsewhere);   // the device's jobs wait out the pause
    EXPECT_EQ(list.UnplacedWaitedFor(), refusing);
    // Found elsewhere and refused there: the count starts there.
    EXPECT_FALSE(list.NoteRefusal(mac, "192.0.2.20", JOB_FAILED_DATA_REFUSED).GivenUp());
    EXPECT_TRUE(SaysRetry(row(second), "Data connection failed")) << row(second);
    EXPECT_EQ(refuseUntilGivenUp("192.0.2.20", JOB_FAILED_DATA_REFUSED), 8);
    JobInfo info;
    for (JobId id : {first, second}) {
        ASSERT_TRUE(list.Get(id, &info));
        EXPECT_EQ(info.state, JOB_ERROR) << id;
        EXPECT_EQ(row(id), "Stopped: Data connection failed") << id;
    }
    ASSERT_TRUE(list.Get(paused, &info));
    EXPECT_EQ(info.state, JOB_PAUSED);
    ASSERT_TRUE(list.Get(elsewhere, &info));
    EXPECT_EQ(info.state, JOB_QUEUED);
    const JobListMessage last = sink.Messages().back();
    EXPECT_EQ(last.status, "Stopped: Data connection failed");
    EXPECT_TRUE(last.red);
    EXPECT_EQ(list.UnplacedWaitedFor(), none);   // none of its jobs waits

    // Resumed: tried at once, with the count from its start.
    list.Requeue({first});
    EXPECT_EQ(row(first), "Queued");
    EXPECT_EQ(next(), first);
    EXPECT_FALSE(list.NoteRefusal(mac, "192.0.2.20", JOB_FAILED_FTP_REFUSED).GivenUp());
    EXPECT_FALSE(list.NoteRefusal(mac, "192.0.2.20", JOB_FAILED_FTP_REFUSED).GivenUp());
    EXPECT_TRUE(SaysRetry(row(first), "FTP connection refused")) << row(first);
    EXPECT_EQ(list.UnplacedWaitedFor(), refusing);
    // A transfer that went through: the count starts again, and the row names no refusal.
    list.ForgetRefusals(mac.Upper());
    EXPECT_EQ(row(first), "Queued");
    EXPECT_EQ(list.UnplacedWaitedFor(), none);
    EXPECT_EQ(next(), first);
    EXPECT_EQ(refuseUntilGivenUp("192.0.2.20", JOB_FAILED_FTP_REFUSED), 9);
}

// The count holds only time the device spent refusing, or cutting uploads
// whose data connections took no bytes: never the transfer before a cut, and
// a cut of a transfer that took bytes starts it again, whatever came before.
// Each step is a try on a clock: its refusal (or cut) after `lasts` s, of
// which the transfer its cut ended took `transfer` s; then the pause it was
// given.
TEST(JobRefusals, ACutTransferIsNoTimeSpentRefusing)
{
    struct Try
    {
        int cause;
        long long lasts, transfer;   // s
        bool tookBytes;
    };
    const Try refused{JOB_FAILED_FTP_REFUSED, 1, 0, false}, busy{JOB_FAILED_SERVICE_CUT, 1, 0, false};
    const auto cut = [](long long transfer) { return Try{JOB_FAILED_STOR_CUT, transfer + 1, transfer, false}; };
    const auto cutAfterProgress = [](long long transfer) {
        return Try{JOB_FAILED_STOR_CUT, transfer + 1, transfer, true};
    };
    const struct Row
    {
        const char* what;
        std::vector<Try> tries;
        long long counted;     // s, after the last try; -1: it gave up there
        int inARow;            // the tries the count holds then
        bool cuts, refusals;   // among them
    } rows[] = {
        {"one cut of a transfer longer than the give-up time", {cut(600)}, 0, 1, true, false},
        {"a cut after a minute of refusals",
         {busy, busy, busy, busy, cut(400)},
         1 + 5 + 1 + 10 + 1 + 20 + 1 + 40 + 1,
         5,
         true,
         true},
        {"a cut after progress, after four minutes of refusals: the count starts there",
         {busy, busy, busy, busy, busy, busy, busy, cutAfterProgress(400)},
         0,
         1,
         true,
         false},
        {"and counts on from there",
         {busy, busy, busy, busy, busy, busy, busy, cutAfterProgress(1), busy},
         5 + 1,
         2,
         true,
         true},
        {"a cut after progress, its try's pause and login longer than the give-up time",
         {busy, busy, Try{JOB_FAILED_STOR_CUT, 400, 1, true}},
         0,
         1,
         true,
         false},
        {"cuts after progress, one after another, never end",
         {cutAfterProgress(0), cutAfterProgress(0), cutAfterProgress(0), cutAfterProgress(0), cutAfterProgress(0),
          cutAfterProgress(0), cutAfterProgress(0), cutAfterProgress(0), cutAfterProgress(0), cutAfterProgress(0)},
         0,
         1,
         true,
         false},
        {"cuts with no progress: their pauses and the tries before their transfers",
         {cut(100), cut(100), cut(100)},
         5 + 1 + 10 + 1,
         3,
         true,
         false},
        {"cuts at once, until the give-up time",
         {cut(0), cut(0), cut(0), cut(0), cut(0), cut(0), cut(0), cut(0), cut(0)},
         -1,
         9,
         true,
         false},
        {"refusals: the whole of each try", {refused, refused, refused}, 1 + 5 + 1 + 10 + 1, 3, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const wxString mac = "02:00:00:00:00:0a";
        UploadDoor door;
        door.Place(mac, "192.0.2.10", UploadDoor::By::Wait);
        UploadJobList list(nullptr, door);
        long long now = 1000000;
        list.SetClock([&now] { return now; });
        std::unique_ptr<FTPListElement> job(new FTPListElement);
        job->mac = mac;
        job->state.SetUnlisted(JOB_QUEUED);
        list.Append(std::move(job));
        UploadJobList::RefusalOutcome outcome;
        for (const Try& t : row.tries) {
            ASSERT_FALSE(outcome.GivenUp());
            now += outcome.pauseMs;
            const long long began = now;
            now += t.lasts * 1000;
            outcome = list.NoteRefusal(mac, "192.0.2.10", t.cause, began, "421 Connection lost.",
                                       t.transfer > 0 || t.cause == JOB_FAILED_STOR_CUT ? now - t.transfer * 1000 : -1,
                                       t.tookBytes);
        }
        if (row.counted < 0) {
            EXPECT_TRUE(outcome.GivenUp()) << outcome.refusingMs;
        } else {
            EXPECT_FALSE(outcome.GivenUp());
            EXPECT_EQ(outcome.refusingMs, row.counted * 1000);
        }
        EXPECT_EQ(outcome.tries, row.inARow);
        EXPECT_EQ(outcome.cuts, row.cuts);
        EXPECT_EQ(outcome.refusals, row.refusals);
    }
}

// The rules of the refusal count (UploadJobList.h), one row each, on a clock
// the test moves: each try is a real transfer (UploadTransfer, to ports of
// 127.0.0.1) ended by its own End, each refusal comes as soon as the job may go
// again, and the row's checks fail when its rule is broken.
TEST(JobRefusals, TheRulesOfTheRefusalCount)
{
    const wxString mac = "02:00:00:00:00:0a", here = "127.0.0.1", elsewhere = "127.0.0.2";
    using bramble::ftptest::DroppingPort;
    using bramble::ftptest::RefusingPort;
    using bramble::ftptest::ServedPort;
    const RefusingPort refusing;   // at either address: nothing listens there
    const DroppingPort dropping;   // answers no opening at all
    ServedPort server;             // takes the login, refuses every folder
    ASSERT_NE(refusing.port, 0);
    ASSERT_NE(dropping.port, 0);
    ASSERT_TRUE(server.Listen([](int peer, const std::atomic<bool>& stop) {
        const auto say = [peer](const std::string& line) { ::send(peer, line.data(), line.size(), MSG_NOSIGNAL); };
        say("220 ready\r\n");
        std::string in;
        char buf[512];
        while (!stop) {
            pollfd p{peer, POLLIN, 0};
            if (::poll(&p, 1, 25) != 1)
                continue;
            const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            in.append(buf, (size_t)n);
            for (size_t end; (end = in.find("\r\n")) != std::string::npos; in.erase(0, end + 2)) {
                const std::string verb = in.substr(0, std::min(end, in.find(' ')));
                if (verb == "QUIT")
                    return say("221 bye\r\n");
                say(verb == "USER"                   ? "331 password\r\n"
                    : verb == "PASS"                 ? "230 in\r\n"
                    : verb == "PWD"                  ? "257 \"/\"\r\n"
                    : verb == "CWD" || verb == "MKD" ? "550 no such folder\r\n"
                                                     : "200 ok\r\n");
            }
        }
    }));
    TempFolder folder;
    const std::string file = folder.Write("x.bin", 10);
    const wxString refused = "FTP connection refused", silent = "FTP server not answering";
    // Steps, each a try of the job (but u and w): r refused here, e refused
    // at the other address (where the user placed the device), d no connection
    // in time where the device answered since the last try, D the same with
    // the try lasting 30 s (the connection's time-out) on the clock, t no
    // connection in time where it did not (the device away: a try that
    // reached nothing, the device heard there again 10 minutes after it), u
    // Resume of the device's other job (failed earlier), U Resume of the job
    // itself, w a transfer of the device's third job whose FTP server answered
    // the login (and refused its folder).
    struct Row
    {
        const char* rule;
        const char* steps;
        int state;                 // the job's state after the steps
        long long pauseMs;         // then, the pause before it may go (-1: none, it failed; 0: it goes at once)
        std::vector<int> pauses;   // s, the pauses after the first refusals (checked when given)
    } rows[] = {
        {"the pause grows from 5 s", "rrrr", JOB_REQUEUED, 40000, {5, 10, 20, 40}},
        {"the pause stops growing at a minute", "rrrrrrr", JOB_REQUEUED, 60000, {5, 10, 20, 40, 60, 60, 60}},
        {"no error before the refusals went on for 5 minutes", "rrrrrrrr", JOB_REQUEUED, 60000, {}},
        {"an error once they went on for 5 minutes", "rrrrrrrrr", JOB_ERROR, -1, {}},
        {"Resume starts the count again", "rrrrrrrrur", JOB_REQUEUED, 5000, {}},
        {"Resume of the waiting job sends it at once", "rrrU", JOB_REQUEUED, 0, {}},
        {"Resume of the waiting job starts the count again", "rrrrrrrrUr", JOB_REQUEUED, 5000, {}},
        {"a transfer that went through starts it again", "rrrrrrrrwr", JOB_REQUEUED, 5000, {}},
        {"a try that reached nothing does not", "rrrrrrrrtr", JOB_ERROR, -1, {}},
        {"a refusal at another address starts it again", "rrrrrrrre", JOB_REQUEUED, 5000, {}},
        {"a port that takes no connection where the device answers counts",
         "dddd",
         JOB_REQUEUED,
         40000,
         {5, 10, 20, 40}},
        {"and ends in error once they went on for 5 minutes", "rrrrrrrrd", JOB_ERROR, -1, {}},
        {"its time-outs count: no error before 5 minutes from its first try", "DDDDD", JOB_REQUEUED, 60000, {}},
        {"its time-outs count: an error 5 minutes from its first try", "DDDDDD", JOB_ERROR, -1, {}},
        {"one where the device did not answer since is no refusal, nor its time away", "rtd", JOB_REQUEUED, 10000, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        UploadDoor door;
        door.Place(mac, here, UploadDoor::By::Wait);
        UploadJobList list(nullptr, door);
        long long now = 1000000, tryLasts = 0;
        // A try that lasts moves the clock on once it has begun: its first
        // reading of the clock begins it.
        list.SetClock([&now, &tryLasts] {
            const long long at = now;
            now += tryLasts;
            tryLasts = 0;
            return at;
        });
        // The door changed its word on the device: the list is told.
        const auto told = [&] {
            std::lock_guard<std::mutex> lock(list.Lock());
            list.DoorChangedLocked(mac);
        };
        UploadWorker::Hooks hooks;
        hooks.jobsChanged = [] {};
        hooks.unreached = [&](const wxString& device, const wxString& address) {
            if (door.Unreached(device, address))
                told();
        };
        UploadWorker worker(list, hooks, nullptr, nullptr);
        worker.SetFtpTimeoutMs(200);
        DorvikFTPThread thread(&worker);
        const auto add = [&](int state) {
            std::unique_ptr<FTPListElement> made(new FTPListElement);
            made->mac = mac;
            made->state.SetUnlisted(state);
            made->file = wxFileName(file);
            made->account = "admin";
            made->password = "admin";
            made->destination = "public/x.bin";
            return list.Append(std::move(made));
        };
        const JobId job = add(JOB_REQUEUED), failed = add(JOB_ERROR), other = add(JOB_ERROR);
        // A try of id at port, ended by the transfer itself.
        const auto tryJob = [&](JobId id, int port) {
            list.WithJob(id, [port](FTPListElement& j) { j.port = port; });
            UploadTransfer transfer(worker, &thread, id);
            transfer.End(transfer.Run());
        };
        const auto goes = [&] { return list.IdAt(list.NextWaiting()) == job; };
        const auto text = [&] {
            std::lock_guard<std::mutex> lock(list.Lock());
            return UploadJobList::RowStatusText(*list.FindLocked(job));
        };
        const auto state = [&] {
            JobInfo info;
            return list.Get(job, &info) ? info.state : -1;
        };
        // The job's pause from now: the ms until it may go (0: at once; -1
        // when it does not within ten minutes); the clock then stands there.
        const auto pause = [&]() -> long long {
            if (goes())
                return 0;
            const long long from = now;
            while (!goes() && now - from <= 600000)
                now += 1000;
            if (!goes())
                return -1;
            --now;   // not a moment earlier
            const bool early = goes();
            ++now;
            return early ? -2 : now - from;
        };
        std::vector<int> pauses;
        for (const char* step = row.steps; *step; ++step) {
            SCOPED_TRACE(std::string("step ") + std::to_string(step - row.steps));
            const bool last = !step[1];
            switch (*step) {
            case 'e':
                door.Place(mac, elsewhere, UploadDoor::By::Choice);
                told();
                [[fallthrough]];
            case 'r':
            case 'd':
            case 'D': {
                const bool drops = *step != 'r' && *step != 'e';
                if (drops) {   // a wait heard it alone where it is placed
                    door.Place(mac, here, UploadDoor::By::Wait);
                    told();
                }
                if (*step == 'D')
                    tryLasts = 30000;
                tryJob(job, drops ? dropping.port : refusing.port);
                // Its row names the cause while it waits, and when it is
                // tried again, and says that it stopped once it failed.
                const wxString cause = drops ? silent : refused;
                if (state() == JOB_ERROR)
                    EXPECT_EQ(text(), "Stopped: " + cause);
                else
                    EXPECT_TRUE(SaysRetry(text(), cause)) << text();
                // Resume comes while it waits out its pause.
                if (!last && step[1] != 'U' && state() != JOB_ERROR)
                    pauses.push_back((int)(pause() / 1000));
                break;
            }
            case 'u':
                list.Requeue({failed});
                break;
            case 'U':
                list.Requeue({job});
                break;
            case 'w':
                list.WithJob(other, [&](FTPListElement& j) { list.SetStateLocked(j, JOB_REQUEUED); });
                tryJob(other, server.port);
                break;
            case 't': {
                tryJob(job, dropping.port);
                EXPECT_EQ(door.StateOf(mac), UploadDoor::State::NotPlaced);
                now += 600000;
                door.Place(mac, here, UploadDoor::By::Wait);
                told();
                break;
            }
            }
        }
        EXPECT_EQ(state(), row.state);
        if (!row.pauses.empty()) {
            pauses.push_back((int)(pause() / 1000));
            EXPECT_EQ(pauses, row.pauses);
        } else {
            EXPECT_EQ(pause(), row.pauseMs);
        }
    }
}

// However many other devices are placed or disputed, the door keeps the devices the
// jobs name where they are: a placed one's jobs go on, a disputed one's keep waiting
// for the user.
TEST_F(QueueFixture, AFloodOfOtherDevicesLeavesTheJobsDevicesWhereTheyAre)
{
    LogCapture log;
    const JobId placed = Add("placed", JOB_QUEUED);
    DorvikLogin disputedLogin = login;
    disputedLogin.mac = "02:00:00:00:00:02";
    const JobId disputed =
        queue->AppendMiscToList(wxFileName(folder.Write("disputed", 10)), "public", false, wxString(), disputedLogin);
    queue->DisputeDevice(disputedLogin.mac);
    for (size_t i = 0; i < 2 * UploadDoor::kMaxDevices; ++i) {
        const wxString mac = wxString::Format("02:66:00:00:%02x:%02x", (unsigned)(i / 256), (unsigned)(i % 256));
        if (i % 2)
            queue->DisputeDevice(mac);
        else
            queue->PlaceDevice(mac, "192.0.2.66", UploadDoor::By::Wait);
    }
    wxString address;
    EXPECT_EQ(UploadDoor::State::Placed, queue->DeviceState(login.mac, &address));
    EXPECT_EQ("192.0.2.10", address);
    EXPECT_EQ(UploadDoor::State::Disputed, queue->DeviceState(disputedLogin.mac));
    // A lone answer for the disputed device places nothing.
    queue->PlaceDevice(disputedLogin.mac, "192.0.2.66", UploadDoor::By::Wait);
    EXPECT_EQ(UploadDoor::State::Disputed, queue->DeviceState(disputedLogin.mac));
    std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(*queue));
    EXPECT_EQ("Queued", UploadJobList::RowStatusText(*UploadQueueTestAccess::FindJobLocked(*queue, placed)));
    EXPECT_EQ("Disputed: choose its address",
              UploadJobList::RowStatusText(*UploadQueueTestAccess::FindJobLocked(*queue, disputed)));
    // The others that made room are said, the jobs' devices never.
    EXPECT_TRUE(log.text.Contains("Uploads to 02:66:00:00:00:00: forgotten"));
    EXPECT_FALSE(log.text.Contains("Uploads to 02:00:00:00:00:01: forgotten"));
    EXPECT_FALSE(log.text.Contains("Uploads to 02:00:00:00:00:02: forgotten"));
}

// A new login for the device and account reaches the job being tried with
// the old one. Whichever comes first, the device's refusal of the old
// password or the new login, the job goes again with the new login once both
// came; a waiting job of another account keeps its own login, and the
// refusal does not end it.
TEST(JobLogins, ANewLoginAndARefusalOfTheOldOneInEitherOrder)
{
    for (const bool refusedFirst : {true, false}) {
        SCOPED_TRACE(refusedFirst ? "refused, then the new login" : "the new login, then refused");
        TempFolder home;
        KTBSettings settings(wxString::FromUTF8(home.Path().c_str()));
        settings.Open();
        const wxString mac = "02:00:00:00:00:01";
        const auto saveLogin = [&](const char* password) {
            settings.SaveImporterLogin(mac, {wxString("admin"), wxString(password), true}, "192.0.2.10", 21, "");
        };
        saveLogin("old");
        DorvikUploadQueue::Setup setup;
        setup.settings = &settings;
        setup.tags = std::make_shared<FixedTagReader>();
        DorvikUploadQueue queue(setup);
        DorvikLogin guest = queue.ReadLogin();
        guest.account = "guest";
        guest.password = "guest";
        const JobId tried =
            queue.AppendMiscToList(wxFileName(home.Write("tried", 10)), "public", false, wxString(), queue.ReadLogin());
        const JobId other =
            queue.AppendMiscToList(wxFileName(home.Write("other", 10)), "public", false, wxString(), guest);
        std::mutex& lock = UploadQueueTestAccess::JobListLock(queue);
        // The worker takes the job, with its login as it stands.
        unsigned loginsGiven = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            UploadQueueTestAccess::SetStateLocked(queue, tried, JOB_UPLOADING);
            FTPListElement* job = UploadQueueTestAccess::FindJobLocked(queue, tried);
            loginsGiven = job->loginsGiven;
        }
        const auto refused = [&] {
            EXPECT_TRUE(
                UploadQueueTestAccess::JobList(queue).LoginRefused(mac, "admin", "old", loginsGiven, tried).empty());
        };
        const auto newLogin = [&] {
            saveLogin("new");
            queue.NewLogin();
        };
        if (refusedFirst) {
            refused();
            newLogin();
        } else {
            newLogin();
            refused();
        }
        std::lock_guard<std::mutex> hold(lock);
        const FTPListElement* job = UploadQueueTestAccess::FindJobLocked(queue, tried);
        EXPECT_EQ(job->state, JOB_REQUEUED);
        EXPECT_EQ(job->password, "new");
        EXPECT_EQ(job->passwordUnread, PASSWORD_READ);
        const FTPListElement* kept = UploadQueueTestAccess::FindJobLocked(queue, other);
        EXPECT_EQ(kept->state, JOB_QUEUED);
        EXPECT_EQ(kept->account, "guest");
        EXPECT_EQ(kept->password, "guest");
    }
}
