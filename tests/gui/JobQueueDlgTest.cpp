// The upload-queue window as a real window under Xvfb, with the real upload
// engine behind it uploading to a real FTP server on loopback: the list fills
// from the engine's messages, the buttons follow the selection and the jobs'
// states, Pause, Resume and Remove act on the selected jobs and no others,
// Open Destination Folder hands over a URL without the password, Escape and
// the close box hide the window. No popup may appear (all are captured).
#include "core/KTBSettings.h"
#include "core/TextWrap.h"
#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "importer/DorvikJobQueueDlg.h"
#include "tests/doubles/RecordingOpener.h"
#include "tests/doubles/RecordingShareMounter.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/LanguageCase.h"
#include "tests/gui/LoopbackFtp.h"
#include "tests/gui/WindowFixture.h"
#include "tests/support/LoopbackPorts.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_MainDlg.h"
#include "upload/DorvikUploadQueue.h"

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace
{
using GuiTest::PumpUntil;
using GuiTest::Settle;

const char* const kUser = "uploader";
const char* const kPassword = "s3cret:pw";

struct JobQueueFixture : WindowFixture<GuiTest::TestHost>
{
    JobQueueFixture() : WindowFixture(Settings("jobqueue", true))
    {
        wxFileName::Mkdir(host.home + "/src", 0700, wxPATH_MKDIR_FULL);
        wxFileName::Mkdir(host.home + "/served", 0700, wxPATH_MKDIR_FULL);

        NAS nas = TestDevice();
        nas.SetModelID("BR-2");
        nas.SetAccessIP("192.0.2.20");
        SelectDevice(nas);

        dlg = new DorvikJobQueueDlg(host, nullptr, 8961);
        dlg->SetOpener(&opener);
        dlg->Move(40, 40);
        Own(dlg);
        Own(mainDlg);   // after the window, which may be its child
    }
    void TearDown() override
    {
        Detach();
        WindowFixture::TearDown();
        EXPECT_TRUE(popups.shown.empty()) << "a popup appeared: " << popups.shown.front().message;
    }

    // The engine with the importer login pointing at `port` on loopback.
    void Attach(int port, int restartPauseMs = 50)
    {
        KTBLogin login;
        login.username = kUser;
        login.password = kPassword;
        host.settings->SaveImporterLogin("0a:1b:2c:3d:4e:01", login, "127.0.0.1", (unsigned short)port, "public,rw");
        DorvikUploadQueue::Setup setup;
        setup.settings = host.settings.get();
        setup.sink = dlg;
        setup.taskFile = host.home + "/DorvikTask.conf";
        queue.reset(new DorvikUploadQueue(setup));
        queue->PlaceDevice("0a:1b:2c:3d:4e:01", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        queue->SetRestartPauseMs(restartPauseMs);
        queue->SetIdleWaitMs(50);
        dlg->SetQueue(queue.get());
    }
    void Detach()
    {
        dlg->WaitForCommand();
        if (queue)
            queue->StopFTPThread();
        dlg->SetQueue(nullptr);
        queue.reset();
    }

    // A local file of `bytes` bytes; returns its job's id.
    JobId AddJob(const std::string& name, size_t bytes, const wxString& base = "public")
    {
        const std::string path = (host.home + "/src/").ToStdString() + name;
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < bytes; ++i)
            out.put((char)('a' + (i * 7 + i / 251) % 26));
        out.close();
        return queue->AppendMiscToList(wxFileName(wxString::FromUTF8(path.c_str())), base, false, wxString(),
                                       queue->ReadLogin());
    }

    long Row(JobId id) const { return dlg->Rows().IndexOf(id); }
    int State(JobId id) const
    {
        const long row = Row(id);
        return row < 0 ? -1 : dlg->Rows().At((size_t)row).state;
    }
    wxString Cell(JobId id, int column) const { return dlg->GetJobList()->GetItemText(Row(id), column); }
    bool Red(JobId id) const { return Row(id) >= 0 && dlg->Rows().At((size_t)Row(id)).red; }
    // The tool tip the user sees with the mouse resting on a job's cell.
    wxString TipAt(JobId id, int column)
    {
        dlg->Raise();
        Settle();
        wxListCtrl* list = dlg->GetJobList();
        wxRect rect;
        list->GetSubItemRect(Row(id), column, rect);
        const wxPoint at = list->ClientToScreen(wxPoint(rect.x + 20, rect.y + rect.height / 2));
        wxUIActionSimulator mouse;
        mouse.MouseMove(at + wxPoint(1, 0));
        Settle();
        mouse.MouseMove(at);
        Settle();
        wxWindow* under = wxFindWindowAtPoint(at);
        return under ? under->GetToolTipText() : wxString();
    }
    bool WaitState(JobId id, int state, int ms = kWaitMs)
    {
        return PumpUntil([&] { return State(id) == state; }, ms);
    }

    // Selects exactly these jobs' rows, as clicks would, in this order.
    void Select(std::initializer_list<JobId> ids)
    {
        wxListCtrl* list = dlg->GetJobList();
        list->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        GuiTest::Pump();
        for (JobId id : ids) {
            list->SetItemState(Row(id), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            GuiTest::Pump();
        }
    }
    void Press(wxButton* button)
    {
        ASSERT_TRUE(button->IsEnabled()) << button->GetId();
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
        EXPECT_TRUE(PumpUntil([&] { return !dlg->IsCommandRunning(); }, 20000));
    }
    std::string Served(const std::string& name) const
    {
        std::ifstream in((host.home + "/served/public/").ToStdString() + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Source(const std::string& name) const
    {
        std::ifstream in((host.home + "/src/").ToStdString() + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    DorvikJobQueueDlg* dlg = nullptr;
    std::unique_ptr<DorvikUploadQueue> queue;
    RecordingOpener opener;
    WBKTB_MainDlg* mainDlg = nullptr;   // the main screen, when a test puts the window under it
    GuiTest::ModalCapture popups;
};
}   // namespace

// Until it is first shown the window holds no controls (start-up pays for
// none of them); its rows follow the engine all the same and are all there
// when it opens.
TEST_F(JobQueueFixture, AWindowNotYetShownHasNoControlsButEveryRow)
{
    LoopbackFtp server((host.home + "/served").ToStdString(), kUser, kPassword);
    ASSERT_TRUE(server.Running());
    Attach(server.Port());
    const JobId a = AddJob("a.txt", 1000);
    AddJob("b.txt", 0);
    AddJob("c.txt", 2000);
    ASSERT_TRUE(PumpUntil([&] { return dlg->Rows().Size() == 3; }));
    EXPECT_TRUE(dlg->GetChildren().empty()) << "controls made for a hidden window";

    dlg->Show();
    Settle();
    EXPECT_FALSE(dlg->GetChildren().empty());
    EXPECT_EQ(3, dlg->GetJobList()->GetItemCount());
    EXPECT_EQ(Cell(a, 1), "a.txt");
}

// The list fills from the engine's messages; the buttons follow what is
// selected and the state of those jobs; finished jobs leave with Clear Completed.
TEST_F(JobQueueFixture, ListAndButtonsFollowJobsAndSelection)
{
    LoopbackFtp server((host.home + "/served").ToStdString(), kUser, kPassword);
    ASSERT_TRUE(server.Running());
    Attach(server.Port());
    dlg->Show();
    const JobId a = AddJob("a.txt", 1000);
    const JobId b = AddJob("b|c.txt", 0);
    const JobId c = AddJob("c.txt", 2000);
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetJobList()->GetItemCount() == 3; }));
    EXPECT_EQ(Cell(a, 0), "Queued");
    EXPECT_EQ(Cell(b, 1), "b|c.txt");
    EXPECT_EQ(Cell(c, 2), "0%");
    for (wxButton* button : {dlg->GetPauseButton(), dlg->GetResumeButton(), dlg->GetRemoveButton(),
                             dlg->GetOpenFolderButton(), dlg->GetClearButton()})
        EXPECT_FALSE(button->IsEnabled()) << "nothing selected, nothing finished: " << button->GetId();

    Select({b});
    EXPECT_TRUE(dlg->GetRemoveButton()->IsEnabled());
    EXPECT_TRUE(dlg->GetOpenFolderButton()->IsEnabled());
    EXPECT_FALSE(dlg->GetPauseButton()->IsEnabled()) << "a queued job is not uploading";
    EXPECT_FALSE(dlg->GetResumeButton()->IsEnabled()) << "a queued job is in line already";
    Select({b, c});
    EXPECT_FALSE(dlg->GetOpenFolderButton()->IsEnabled()) << "one folder at a time";
    EXPECT_EQ(dlg->Selection().Ids(), (std::vector<JobId>{b, c}));

    queue->StartFTPThread();
    ASSERT_TRUE(WaitState(a, JOB_COMPLETED) && WaitState(b, JOB_COMPLETED) && WaitState(c, JOB_COMPLETED));
    EXPECT_EQ(Cell(a, 0), "Completed");
    EXPECT_EQ(Cell(a, 2), "100%");
    EXPECT_EQ(Cell(b, 2), "100%") << "an empty file is complete too";
    EXPECT_EQ(Served("c.txt"), Source("c.txt"));
    EXPECT_TRUE(dlg->GetClearButton()->IsEnabled());
    EXPECT_FALSE(dlg->GetResumeButton()->IsEnabled());
    Press(dlg->GetClearButton());
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetJobList()->GetItemCount() == 0; }));
    EXPECT_TRUE(dlg->Selection().Empty());
    EXPECT_FALSE(dlg->GetClearButton()->IsEnabled());
    EXPECT_FALSE(dlg->GetRemoveButton()->IsEnabled());
}

// A job that fails is red and can be resumed; Resume touches only the
// selected failed job.
TEST_F(JobQueueFixture, FailedJobsAreRedAndResumeTakesOnlyTheSelected)
{
    LoopbackFtp refusing((host.home + "/served").ToStdString(), kUser, "another password");
    ASSERT_TRUE(refusing.Running());
    Attach(refusing.Port());
    const JobId a = AddJob("a.txt", 10);
    const JobId b = AddJob("b.txt", 10);
    queue->StartFTPThread();
    ASSERT_TRUE(WaitState(a, JOB_ERROR) && WaitState(b, JOB_ERROR));
    EXPECT_EQ(Cell(a, 0), "Login refused: log in again with Dorvik");
    EXPECT_EQ(Cell(b, 0), "Login refused: log in again with Dorvik");
    EXPECT_TRUE(dlg->Rows().At((size_t)Row(a)).red);
    queue->StopFTPThread();

    Select({b});
    EXPECT_TRUE(dlg->GetResumeButton()->IsEnabled());
    EXPECT_FALSE(dlg->GetPauseButton()->IsEnabled());
    Press(dlg->GetResumeButton());
    ASSERT_TRUE(WaitState(b, JOB_REQUEUED));
    EXPECT_EQ(Cell(b, 0), "Queued");
    EXPECT_FALSE(dlg->Rows().At((size_t)Row(b)).red);
    EXPECT_EQ(State(a), JOB_ERROR) << "the job that was not selected stays as it was";
}

// A job whose device answers but whose FTP port refuses waits out a pause,
// its row naming the cause. Resume can be pressed on it, and sends it at
// once: once the device's FTP server is up, the job completes long before its
// pause would have ended.
TEST_F(JobQueueFixture, ResumeSendsAJobWaitingOutARefusalPauseAtOnce)
{
    LoopbackFtp server((host.home + "/served").ToStdString(), kUser, kPassword);
    ASSERT_TRUE(server.Running());
    bramble::ftptest::ServedPort device;   // refuses connections until it listens
    ASSERT_NE(device.port, 0);
    Attach(device.port);
    queue->SetRefusalPauseMs(600000);   // the first pause: 10 minutes
    dlg->Show();
    const JobId a = AddJob("a.txt", 1000);
    queue->StartFTPThread();
    ASSERT_TRUE(PumpUntil([&] { return Row(a) >= 0 && Cell(a, 0).StartsWith("FTP connection refused, retry at "); }));
    EXPECT_TRUE(State(a) == JOB_QUEUED || State(a) == JOB_REQUEUED) << "it waits out the pause";

    Select({a});
    EXPECT_TRUE(dlg->GetResumeButton()->IsEnabled()) << "a job that waits out a pause can be sent at once";
    ASSERT_TRUE(device.Listen(bramble::ftptest::ServedPort::RelayTo(server.Port())));
    Press(dlg->GetResumeButton());
    ASSERT_TRUE(WaitState(a, JOB_COMPLETED));
    EXPECT_EQ(Served("a.txt"), Source("a.txt"));
}

// Rows selected with the mouse as a user does, by a click and a shift-click
// (a range the list reports without a selection event for each row), then a
// control-click that takes one row out: Resume puts every failed job of the
// selection back in line, and only those.
TEST_F(JobQueueFixture, ResumeTakesEveryRowSelectedWithTheMouse)
{
    Attach(1);
    std::vector<JobId> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(AddJob("f" + std::to_string(i) + ".txt", 10));
    // Their files gone: every upload fails at once.
    for (int i = 0; i < 5; ++i)
        wxRemoveFile(host.home + "/src/f" + std::to_string(i) + ".txt");
    queue->StartFTPThread();
    for (JobId id : ids)
        ASSERT_TRUE(WaitState(id, JOB_ERROR));
    queue->StopFTPThread();

    dlg->Show();
    dlg->Raise();
    Settle();
    wxListCtrl* list = dlg->GetJobList();
    auto rowAt = [&](JobId id) {
        wxRect rect;
        list->GetItemRect(Row(id), rect);
        return list->ClientToScreen(wxPoint(rect.x + 150, rect.y + rect.height / 2));
    };
    wxUIActionSimulator mouse;
    auto click = [&](JobId id, int modifier) {
        mouse.MouseMove(rowAt(id));
        Settle();
        if (modifier)
            mouse.KeyDown(0, modifier);
        mouse.MouseClick();
        if (modifier)
            mouse.KeyUp(0, modifier);
        Settle();
    };
    click(ids[0], 0);
    click(ids[3], wxMOD_SHIFT);
    ASSERT_EQ(list->GetSelectedItemCount(), 4);
    ASSERT_TRUE(PumpUntil([&] { return dlg->Selection().Ids().size() == 4; }))
        << "the window's record holds " << dlg->Selection().Ids().size() << " of the 4 selected rows";
    click(ids[2], wxMOD_CONTROL);
    ASSERT_EQ(list->GetSelectedItemCount(), 3);
    ASSERT_TRUE(PumpUntil([&] { return dlg->Selection().Ids().size() == 3; }))
        << "the window's record holds " << dlg->Selection().Ids().size() << " of the 3 selected rows";

    Press(dlg->GetResumeButton());
    for (JobId id : {ids[0], ids[1], ids[3]})
        EXPECT_TRUE(WaitState(id, JOB_REQUEUED)) << "row " << Row(id);
    EXPECT_EQ(State(ids[2]), JOB_ERROR) << "the row taken out of the selection";
    EXPECT_EQ(State(ids[4]), JOB_ERROR) << "the row never selected";
}

// Remove and Pause act on the selected jobs only, whatever the worker takes
// meanwhile; rows keep naming their own jobs when earlier rows go.
TEST_F(JobQueueFixture, PauseResumeAndRemoveActOnTheSelectedJobsOnly)
{
    // A slow server: the big file takes about sixteen seconds.
    LoopbackFtp server((host.home + "/served").ToStdString(), kUser, kPassword, 256 * 1024);
    ASSERT_TRUE(server.Running());
    Attach(server.Port());
    dlg->Show();
    const JobId big = AddJob("big.bin", 4 * 1024 * 1024);
    const JobId q1 = AddJob("q1.bin", 1024 * 1024);
    const JobId q2 = AddJob("q2.bin", 1000);
    const JobId q3 = AddJob("q3.bin", 1000);
    queue->StartFTPThread();
    ASSERT_TRUE(WaitState(big, JOB_UPLOADING));

    // Remove two queued jobs, the later rows first in the selection.
    Select({q3, q1});
    EXPECT_FALSE(dlg->GetPauseButton()->IsEnabled()) << "no selected job is uploading";
    Press(dlg->GetRemoveButton());
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetJobList()->GetItemCount() == 2; }));
    EXPECT_EQ(Row(big), 0);
    EXPECT_EQ(Row(q2), 1);
    EXPECT_EQ(Row(q1), -1);
    EXPECT_EQ(Row(q3), -1);
    EXPECT_EQ(Cell(q2, 1), "q2.bin");
    EXPECT_EQ(State(big), JOB_UPLOADING) << "removing waiting jobs leaves the upload alone";

    // Pause the uploading job: it alone is paused; the worker goes on with the next.
    Select({big});
    ASSERT_TRUE(dlg->GetPauseButton()->IsEnabled());
    Press(dlg->GetPauseButton());
    EXPECT_EQ(State(big), JOB_PAUSED);
    EXPECT_EQ(Cell(big, 0), "Paused");
    ASSERT_TRUE(WaitState(q2, JOB_COMPLETED)) << "the job that was not selected is never left paused";
    EXPECT_TRUE(dlg->GetResumeButton()->IsEnabled());
    EXPECT_FALSE(dlg->GetPauseButton()->IsEnabled());

    // Resume: the paused upload continues and ends byte-identical.
    Press(dlg->GetResumeButton());
    ASSERT_TRUE(WaitState(big, JOB_COMPLETED, 60000));
    EXPECT_EQ(Served("big.bin"), Source("big.bin"));
    EXPECT_TRUE(Served("q1.bin").empty() && Served("q3.bin").empty()) << "removed jobs were never uploaded";
}

// The folder of the one selected job, at the device selected now, without the password.
TEST_F(JobQueueFixture, OpenDestinationFolderHandsOverNoPassword)
{
    Attach(1);
    const JobId a = AddJob("song.mp3", 10, "music/Some Band/First Album");
    const JobId b = AddJob("x.jpg", 10, "photo");
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetJobList()->GetItemCount() == 2; }));
    Select({a});
    Press(dlg->GetOpenFolderButton());
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], "smb://uploader@192.0.2.20/music/Some%20Band/First%20Album");
    EXPECT_EQ(opener.opened[0].Find("s3cret"), wxNOT_FOUND);
    Select({a, b});
    wxCommandEvent click(wxEVT_BUTTON, ID_JOBQUEUE_OPENFOLDER);
    dlg->OnOpenDestination(click);
    EXPECT_EQ(opener.opened.size(), 1u) << "two folders at once open nothing";
}

// Under the main screen, the folder of the selected job opens only once its share is
// mounted, with the share login, as Shared Folder mounts it; no smb:// address goes
// to a handler that may not know it.
TEST_F(JobQueueFixture, OpenDestinationFolderMountsTheShareFirst)
{
    mainDlg = new WBKTB_MainDlg(host, nullptr);
    RecordingShareMounter mounter;
    RecordingOpener folders;
    KTBToolContext& tools = mainDlg->GetToolServices();
    tools.settings = host.settings.get();
    tools.opener = &folders;
    tools.mounter = &mounter;
    tools.homeDir = host.home;
    int logins = 0;
    tools.loginPopup = [&logins](KTBLoginPrompt& prompt) {
        ++logins;
        prompt.user = "uploader";
        prompt.password = "s3cret";
        return 0;
    };
    host.controller.GetSelectedNAS()->SetShareList(wxSplit("public,rw music,r", ' '));
    dlg->Destroy();
    dlg = new DorvikJobQueueDlg(host, mainDlg, 8961);
    dlg->SetOpener(&opener);
    Attach(1);
    const JobId a = AddJob("song.mp3", 10, "music/Some Band/First Album");
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetJobList()->GetItemCount() == 1; }));
    Select({a});
    Press(dlg->GetOpenFolderButton());
    ASSERT_TRUE(PumpUntil([&] { return !mainDlg->IsToolRunning(); }));

    EXPECT_EQ(logins, 1);
    ASSERT_EQ(mounter.requests.size(), 1u) << "the share is mounted first";
    EXPECT_EQ(mounter.requests[0].share, "music");
    EXPECT_EQ(mounter.requests[0].host, "192.0.2.20");
    EXPECT_EQ(mounter.requests[0].mountPoint, host.home + "/192.0.2.20/music");
    EXPECT_TRUE(opener.opened.empty()) << "no smb:// address handed over: " << opener.opened.front();
    // The job's folder is not in the (simulated) mount: the share's top opens, and the
    // user is told so.
    EXPECT_EQ(folders.opened, std::vector<wxString>{"file://" + host.home + "/192.0.2.20/music"});
    ASSERT_EQ(popups.shown.size(), 1u);
    EXPECT_NE(popups.shown[0].message.Find("is no longer on the device"), wxNOT_FOUND) << popups.shown[0].message;
    popups.shown.clear();
}

// Escape and the close box hide the window; the jobs stay. A close request
// hides it and forgets the selection. Dragging the picture moves the window.
TEST_F(JobQueueFixture, EscapeAndCloseHideDragMoves)
{
    Attach(1);
    const JobId a = AddJob("a.txt", 10);
    dlg->Show();
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetJobList()->GetItemCount() == 1; }));
    Select({a});
    dlg->Raise();
    dlg->GetJobList()->SetFocus();
    Settle();
    wxUIActionSimulator keys;
    keys.Char(WXK_ESCAPE);
    ASSERT_TRUE(PumpUntil([&] { return !dlg->IsShown(); }));
    EXPECT_EQ(dlg->GetJobList()->GetItemCount(), 1);
    EXPECT_EQ(dlg->Selection().Ids(), (std::vector<JobId>{a}));

    dlg->Show();
    Settle();
    wxCommandEvent close(wxEVT_BUTTON, ID_JOBQUEUE_CLOSE);
    close.SetEventObject(dlg->GetCloseButton());
    dlg->GetCloseButton()->ProcessWindowEvent(close);
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_EQ(dlg->Selection().Ids(), (std::vector<JobId>{a}));

    dlg->Show();
    Settle();
    dlg->Close();
    GuiTest::Pump();
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_TRUE(dlg->Selection().Empty());
    EXPECT_EQ(dlg->GetJobList()->GetSelectedItemCount(), 0);
    EXPECT_FALSE(dlg->GetRemoveButton()->IsEnabled());

    dlg->Show();
    dlg->Raise();
    Settle();
    const wxPoint before = dlg->GetPosition();
    wxUIActionSimulator mouse;
    const wxPoint start = dlg->ClientToScreen(wxPoint(300, 30));   // the painted header
    mouse.MouseMove(start);
    Settle();
    mouse.MouseDown();
    Settle();
    for (int step = 1; step <= 4; ++step) {
        mouse.MouseMove(start + wxPoint(15 * step, 10 * step));
        Settle();
    }
    mouse.MouseUp();
    Settle();
    EXPECT_EQ(before + wxPoint(60, 40), dlg->GetPosition());
    EXPECT_FALSE(dlg->HasCapture());
}

// Ctrl+A selects every row, from the list or from another control of the
// window; the selection keeps the rows chosen before it first, and the
// buttons follow it.
TEST_F(JobQueueFixture, CtrlASelectsEveryRow)
{
    Attach(1);
    const JobId a = AddJob("a.txt", 10);
    const JobId b = AddJob("b.txt", 10);
    const JobId c = AddJob("c.txt", 10);
    dlg->Show();
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetJobList()->GetItemCount() == 3; }));
    wxListCtrl* list = dlg->GetJobList();
    for (wxWindow* focus : {(wxWindow*)list, (wxWindow*)dlg->GetCloseButton()}) {
        SCOPED_TRACE(focus == list ? "the list" : "the close button");
        Select({b});
        dlg->Raise();
        focus->SetFocus();
        Settle();
        ASSERT_TRUE(dlg->GetOpenFolderButton()->IsEnabled()) << "one row selected";
        wxUIActionSimulator keys;
        keys.Char('a', wxMOD_CONTROL);
        EXPECT_TRUE(PumpUntil([&] { return dlg->Selection().Ids().size() == 3; }));
        EXPECT_EQ(dlg->Selection().Ids(), (std::vector<JobId>{b, a, c}));
        EXPECT_EQ(list->GetSelectedItemCount(), 3);
        EXPECT_TRUE(dlg->GetRemoveButton()->IsEnabled());
        EXPECT_FALSE(dlg->GetOpenFolderButton()->IsEnabled()) << "one folder at a time";
        EXPECT_TRUE(dlg->IsShown());
    }
}

// The window's title bar, as the desktop's window list and switcher show it,
// says the caption painted on the window, and follows the selected device.
TEST_F(JobQueueFixture, TheTitleBarSaysTheCaption)
{
    // What the desktop reads as the window's name.
    const auto titled = [](const std::string& title) {
        return std::system(("xdotool search --name '^" + title + "$' >/dev/null").c_str()) == 0;
    };
    dlg->Show();
    Settle();
    EXPECT_EQ(dlg->GetTitleText().utf8_string(), "BR-2 Dorvik File Importer Status");
    EXPECT_EQ(dlg->GetTitle().utf8_string(), dlg->GetTitleText().utf8_string());
    EXPECT_TRUE(PumpUntil([&] { return titled("BR-2 Dorvik File Importer Status"); }));

    NAS other = TestDevice(0x02);
    other.SetModelID("BR-4");
    SelectDevice(other);
    dlg->Refresh();
    EXPECT_TRUE(PumpUntil([&] { return titled("BR-4 Dorvik File Importer Status"); }));
    EXPECT_EQ(dlg->GetTitle().utf8_string(), "BR-4 Dorvik File Importer Status");
}

// A text cut at the edge of its column is shown whole in the row's tool tip.
TEST_F(JobQueueFixture, ACutTextIsShownWholeInTheRowsToolTip)
{
    Attach(1);
    const std::string name = "A long name of a holiday picture, taken on the second day by the sea, late.jpg";
    const JobId a = AddJob(name, 10);
    const JobId b = AddJob("b.txt", 10);
    dlg->Show();
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetJobList()->GetItemCount() == 2; }));
    ASSERT_GT(dlg->GetJobList()->GetTextExtent(name).x, dlg->GetJobList()->GetColumnWidth(1));
    EXPECT_TRUE(PumpUntil([&] { return TipAt(a, 1).Find(name) != wxNOT_FOUND; })) << TipAt(a, 1);
    EXPECT_TRUE(PumpUntil([&] { return TipAt(b, 1).empty(); })) << "a row shown whole has no tip: " << TipAt(b, 1);
}

// A long name written with decomposed marks (as a Mac writes names: an accent
// after its letter, a kana's sound mark after the kana, a Korean syllable as
// its letters) is cut to its column on whole characters, ending in "\u2026";
// its tool tip says it whole.
TEST_F(JobQueueFixture, ANameWithDecomposedMarksIsCutWithDotsOnWholeCharacters)
{
    Attach(1);
    std::string name;
    for (int i = 0; i < 8; ++i)
        name += "Cafe\xcc\x81 \xe3\x83\x8f\xe3\x82\x9a\xe3\x83\xaa "                           // Café パリ
                "\xe1\x84\x8b\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x82\xe1\x85\xa7\xe1\x86\xbc ";   // 안녕
    name += "end.jpg";
    const JobId a = AddJob(name, 10);
    dlg->Show();
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetJobList()->GetItemCount() == 1; }));
    wxListCtrl* list = dlg->GetJobList();
    const wxString whole = wxString::FromUTF8(name.c_str());
    ASSERT_GT(list->GetTextExtent(whole).x, list->GetColumnWidth(1));
    const wxString dots = wxString::FromUTF8("\xe2\x80\xa6");
    const wxString shown = Cell(a, 1);
    ASSERT_TRUE(shown.EndsWith(dots)) << shown;
    const wxString kept = shown.Left(shown.length() - dots.length());
    EXPECT_TRUE(whole.StartsWith(kept)) << shown;
    EXPECT_GT(kept.length(), 10u) << shown;
    EXPECT_TRUE(IsCharacterBoundary(whole, kept.length())) << "a letter cut from its mark: " << shown;
    EXPECT_LE(list->GetTextExtent(shown).x, list->GetColumnWidth(1) - 8) << shown;
    EXPECT_TRUE(PumpUntil([&] { return TipAt(a, 1).Find(whole) != wxNOT_FOUND; })) << TipAt(a, 1);
}

// A row that says under which long name the file went ("Completed, as ...")
// shows the name's start and end, shortened in its middle, so that the number
// it took is in sight; it fits its column, and its tool tip says it whole.
TEST_F(JobQueueFixture, ARowNamingALongNameKeepsItsNumberInSight)
{
    LoopbackFtp server((host.home + "/served").ToStdString(), kUser, kPassword);
    ASSERT_TRUE(server.Running());
    Attach(server.Port());
    std::string stem;
    for (int i = 0; i < 12; ++i)
        stem += "\xd0\x96\xd1\x83\xd1\x80\xd0\xbd\xd0\xb0\xd0\xbb";   // Журнал
    wxFileName::Mkdir(host.home + "/served/public", 0700, wxPATH_MKDIR_FULL);
    std::ofstream((host.home + "/served/public/").ToStdString() + stem + ".jpg") << "another file";
    dlg->Show();
    const JobId a = AddJob(stem + ".jpg", 10);
    queue->StartFTPThread();
    ASSERT_TRUE(PumpUntil([&] { return State(a) == JOB_COMPLETED || State(a) == JOB_ERROR; }));
    queue->StopFTPThread();
    ASSERT_EQ(State(a), JOB_COMPLETED);
    EXPECT_EQ(Served(stem + " (2).jpg"), Source(stem + ".jpg"));
    const wxString whole = "Completed, as " + wxString::FromUTF8((stem + " (2).jpg").c_str());
    wxListCtrl* list = dlg->GetJobList();
    ASSERT_EQ(list->GetColumnWidth(0) + list->GetColumnWidth(1), 500);
    ASSERT_GT(list->GetTextExtent(whole).x, list->GetColumnWidth(0));
    const wxString shown = Cell(a, 0);
    EXPECT_TRUE(shown.StartsWith(wxString::FromUTF8("Completed, as \xd0\x96\xd1\x83\xd1\x80"))) << shown;
    EXPECT_TRUE(shown.EndsWith(wxString::FromUTF8("\xd0\xb0\xd0\xbb (2).jpg"))) << shown;
    EXPECT_NE(shown.Find(wxString::FromUTF8("\xe2\x80\xa6")), wxNOT_FOUND) << shown;
    EXPECT_LE(list->GetTextExtent(shown).x, list->GetColumnWidth(0) - 8) << shown;
    EXPECT_TRUE(PumpUntil([&] { return TipAt(a, 0).Find(whole) != wxNOT_FOUND; })) << TipAt(a, 0);
}

// While the list shows its last row, new rows stay in sight: one at a time past
// the bottom of the window, and a drop of several pages at once. Scrolled up to
// read earlier rows, the user is left there; back at the end, it follows again.
TEST_F(JobQueueFixture, NewRowsStayInSightWhileTheListShowsItsEnd)
{
    dlg->Show();
    Settle();
    wxListCtrl* list = dlg->GetJobList();
    JobId next = 1;
    const auto add = [&](int count) {
        for (int i = 0; i < count; ++i, ++next) {
            JobListMessage row;
            row.id = next;
            row.state = JOB_QUEUED;
            row.status = "Queued";
            row.fileName = wxString::Format("/src/file %d.txt", (int)next);
            row.percentage = "0%";
            dlg->PostJobListMessage(row);
        }
        EXPECT_TRUE(PumpUntil([&] { return list->GetItemCount() == (int)next - 1; })) << list->GetItemCount();
        Settle();
    };
    const auto lastInSight = [&] { return list->GetTopItem() + list->GetCountPerPage() >= list->GetItemCount(); };
    add(1);
    const int page = list->GetCountPerPage();
    ASSERT_GT(page, 2);
    for (int count : {page - 1, 1, 1, 3 * page}) {
        SCOPED_TRACE(count);
        add(count);
        EXPECT_TRUE(lastInSight()) << "top row " << list->GetTopItem() << " of " << list->GetItemCount();
    }

    list->EnsureVisible(0);
    Settle();
    ASSERT_EQ(list->GetTopItem(), 0);
    add(2);
    EXPECT_EQ(list->GetTopItem(), 0) << "the list moved away from the rows the user reads";

    list->EnsureVisible(list->GetItemCount() - 1);
    Settle();
    add(1);
    EXPECT_TRUE(lastInSight()) << "top row " << list->GetTopItem() << " of " << list->GetItemCount();
}

namespace
{
// The window in one language of the interface, with its catalogue.
struct JobQueueLanguages : JobQueueFixture, ::testing::WithParamInterface<LanguageCase>
{
    JobQueueLanguages() : inForce(GetParam()), language(GetParam()) {}
    void SetUp() override
    {
        if (!HasCatalogue(GetParam()))
            GTEST_SKIP() << "no catalogue for " << GetParam().code << " yet";
        ASSERT_TRUE(IsEnglish(GetParam()) || language.Loaded()) << GetParam().code << " catalogue missing";
    }
    // The language's own words for a text of the program.
    wxString Said(const char* text) const
    {
        const wxString said = wxGetTranslation(text);
        EXPECT_TRUE(IsEnglish(GetParam()) || said != text) << "not translated: " << text;
        return said;
    }
    // The row's status is shown whole: its text is narrower than its column.
    void ExpectShownWhole(JobId id)
    {
        wxListCtrl* list = dlg->GetJobList();
        EXPECT_LT(list->GetTextExtent(Cell(id, 0)).x, list->GetColumnWidth(0) - 4) << Cell(id, 0);
    }
    InterfaceLanguage inForce;
    Language language;
};
}   // namespace

// The device refused the upload login: the row says what to do, log in again
// with the Dorvik button, shown whole in every language; its tool tip says it
// in full.
TEST_P(JobQueueLanguages, ALoginRefusedRowSaysToLogInAgainWithTheDorvikButton)
{
    LoopbackFtp refusing((host.home + "/served").ToStdString(), kUser, "another password");
    ASSERT_TRUE(refusing.Running());
    Attach(refusing.Port());
    dlg->Show();
    const JobId a = AddJob("a.txt", 10);
    queue->StartFTPThread();
    ASSERT_TRUE(WaitState(a, JOB_ERROR));
    queue->StopFTPThread();
    EXPECT_EQ(Cell(a, 0), Said("Login refused: log in again with Dorvik"));
    EXPECT_NE(Cell(a, 0).Find("Dorvik"), wxNOT_FOUND) << Cell(a, 0);
    EXPECT_TRUE(Red(a));
    ExpectShownWhole(a);
    const wxString tip = Said("The device refused the upload login. Press the Dorvik button on the main screen and "
                              "log in again: these uploads then go on.");
    EXPECT_TRUE(PumpUntil([&] { return TipAt(a, 0).Find(tip) != wxNOT_FOUND; })) << TipAt(a, 0);
}

// An upload whose device answers but whose FTP port refuses waits out a
// pause: its row names the cause and says when it is tried again, in black,
// never that it stopped; shown whole in every language.
TEST_P(JobQueueLanguages, ARowWaitingOutARefusalPauseSaysWhenItIsTriedAgain)
{
    bramble::ftptest::ServedPort device;   // refuses connections: it never listens
    ASSERT_NE(device.port, 0);
    Attach(device.port);
    const int pauseS = 600;
    queue->SetRefusalPauseMs(pauseS * 1000);
    dlg->Show();
    const wxString cause = Said("FTP connection refused");
    const wxString retry = Said("%s, retry at %s");
    const wxDateTime before = wxDateTime::Now();
    const JobId a = AddJob("a.txt", 1000);
    queue->StartFTPThread();
    ASSERT_TRUE(PumpUntil([&] { return Row(a) >= 0 && Cell(a, 0).StartsWith(cause); })) << Cell(a, 0);
    const wxDateTime after = wxDateTime::Now();
    bool when = false;
    for (wxDateTime t = before + wxTimeSpan::Seconds(pauseS - 1); t <= after + wxTimeSpan::Seconds(pauseS + 1);
         t += wxTimeSpan::Seconds(1))
        when = when || Cell(a, 0) == wxString::Format(retry, cause, t.Format("%H:%M:%S"));
    EXPECT_TRUE(when) << Cell(a, 0) << " (the try " << pauseS << " s after " << before.FormatISOTime() << " to "
                      << after.FormatISOTime() << ")";
    EXPECT_FALSE(Red(a));
    EXPECT_EQ(Cell(a, 0).Find(wxString(wxGetTranslation("Stopped: %s")).BeforeFirst('%')), wxNOT_FOUND);
    ExpectShownWhole(a);
}

INSTANTIATE_TEST_SUITE_P(Languages, JobQueueLanguages, ::testing::ValuesIn(AllLanguages()));
