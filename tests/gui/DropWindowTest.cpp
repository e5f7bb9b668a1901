// The drop window as a real window under Xvfb, its drop handler called as the
// toolkit calls it on a drop, with the real upload engine behind it uploading
// to a real FTP server on loopback: files are routed by kind, a folder drop
// asks for the share (the real chooser, driven while it is shown), Cancel,
// Escape and closing the chooser refuse the drop, OK without a writable share
// is refused, and batches still waiting at exit become jobs. Also the
// window's own behaviour: the speed sampling, the close request, Escape.
#include "core/KTBSaveProblems.h"
#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "importer/DorvikBucket.h"
#include "importer/DorvikJobQueueDlg.h"
#include "importer/ShareQueryDlg.h"
#include "platform/ResourcePaths.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/LoopbackFtp.h"
#include "tests/gui/WindowFixture.h"
#include "tests/doubles/LogCapture.h"
#include "tests/support/QueueJobs.h"
#include "ui/MessageBox.h"
#include "ui/OpenModalDialogs.h"
#include "ui/ShellHost.h"
#include "upload/AddFileList.h"
#include "upload/DorvikTaskFile.h"
#include "upload/DorvikUploadQueue.h"

#include <gtest/gtest.h>
#include <wx/tooltip.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/process.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <stdio.h>
#include <unistd.h>

namespace
{
using GuiTest::PumpUntil;

const char* const kUser = "uploader";
const char* const kPassword = "s3cret:pw";
const char* const kMAC = "0a:1b:2c:3d:4e:01";

ShareQueryDlg* OpenChooser()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (ShareQueryDlg* chooser = dynamic_cast<ShareQueryDlg*>(window))
            if (chooser->IsModal())
                return chooser;
    return nullptr;
}

void PressEscape(wxDialog& dialog)
{
    wxKeyEvent esc(wxEVT_CHAR_HOOK);
    esc.m_keyCode = WXK_ESCAPE;
    esc.SetEventObject(&dialog);
    dialog.GetEventHandler()->ProcessEvent(esc);
}

void Click(wxButton* button)
{
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

// The share choosers open now, as the user sees them.
std::vector<ShareQueryDlg*> OpenChoosers()
{
    std::vector<ShareQueryDlg*> open;
    for (wxWindow* window : wxTopLevelWindows)
        if (ShareQueryDlg* chooser = dynamic_cast<ShareQueryDlg*>(window))
            if (chooser->IsModal())
                open.push_back(chooser);
    return open;
}

// The application's window for a save that failed, as the program shows it:
// on the main thread, later.
struct SaveProblemWindow : KTBSaveProblemListener
{
    void OnSaveProblem(const wxString& text) override
    {
        wxTheApp->CallAfter([text] { wxMessageBox(text, "Warning", wxOK | wxICON_WARNING); });
    }
};

// Steps run one after the other from a timer, each until it returns true,
// whatever modal loop runs meanwhile (a timer fires in any of them).
struct Steps : wxTimer
{
    explicit Steps(std::vector<std::function<bool()>> steps) : m_steps(std::move(steps)) { Start(20); }
    void Notify() override
    {
        if (m_next < m_steps.size() && m_steps[m_next]())
            ++m_next;
    }
    bool Done() const { return m_next == m_steps.size(); }
    size_t m_next = 0;
    std::vector<std::function<bool()>> m_steps;
};

// The program's gate of the windows that wait for a modal window, as the
// application registers it at start-up.
struct RegisteredGate : OpenModalDialogs
{
    RegisteredGate() { Register(); }
};

// The application's side of the drop window's menu commands.
struct DropHost : GuiTest::TestHost
{
    void RunTrayCommand(int id) override { commands.push_back(id); }
    wxMenu* CreateTrayMenu() override
    {
        if (!offerMenu)
            return nullptr;
        wxMenu* menu = new wxMenu;
        menu->Append(520, "About");
        return menu;
    }
    void SetBucketMenuActive(bool active) override { menuActive.push_back(active); }
    std::vector<int> commands;
    bool offerMenu = false;
    std::vector<bool> menuActive;
};

struct DropWindowFixture : WindowFixture<DropHost>
{
    DropWindowFixture()
        // Only the share chooser is shown for real (and message boxes where a
        // test shows them); any other popup is a fault.
        : WindowFixture(Settings("dropwin", true)),
          popups(wxID_OK, [this](wxDialog* d) {
              return dynamic_cast<ShareQueryDlg*>(d) != nullptr ||
                     (showMessageBoxes && dynamic_cast<MessageBoxDlg*>(d) != nullptr);
          })
    {
        wxFileName::Mkdir(host.home + "/src/Trip/day 2", 0700, wxPATH_MKDIR_FULL);
        wxFileName::Mkdir(host.home + "/served", 0700, wxPATH_MKDIR_FULL);

        NAS nas = TestDevice();
        nas.SetModelID("BR-2");
        nas.SetAccessIP("127.0.0.1");
        wxArrayString shares;
        for (const char* s : {"public,rw", "photo,r", "music,rw", "video,rw"})
            shares.push_back(s);
        nas.SetShareList(shares);
        SelectDevice(nas);

        queueDlg = new DorvikJobQueueDlg(host, nullptr, 8961);
        bucket = new DorvikBucket(host, nullptr, 4369, wxPoint(300, 200), 0);
        bucket->Show();
        GuiTest::Settle();
        Own(bucket);
        Own(queueDlg);
    }
    void TearDown() override
    {
        bucket->StopAddFileThread();
        if (queue)
            queue->StopFTPThread();
        bucket->SetJobQueue(queueDlg, nullptr);
        queueDlg->SetQueue(nullptr);
        queue.reset();
        WindowFixture::TearDown();
        EXPECT_TRUE(popups.shown.empty()) << "a popup appeared: " << popups.shown.front().message;
    }

    // The importer login pointing at `port` on loopback, the engine, the window.
    void Attach(int port, const char* user = kUser)
    {
        KTBLogin login;
        login.username = user;
        login.password = kPassword;
        host.settings->SaveImporterLogin(kMAC, login, "127.0.0.1", (unsigned short)port, "public,rw");
        if (queue)
            return;
        DorvikUploadQueue::Setup setup;
        setup.settings = host.settings.get();
        setup.sink = queueDlg;
        setup.saveProblems = &saveProblems;
        setup.taskFile = taskFile.empty() ? host.home + "/DorvikTask.conf" : taskFile;
        queue.reset(new DorvikUploadQueue(setup));
        queue->PlaceDevice(kMAC, "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        queue->SetIdleWaitMs(50);
        queue->SetDateSource([] { return wxDateTime(31, wxDateTime::Aug, 2015, 12, 0, 0); });
        queueDlg->SetQueue(queue.get());
        bucket->SetJobQueue(queueDlg, queue.get());
    }

    wxString Write(const std::string& relative, size_t bytes)
    {
        const std::string path = (host.home + "/src/").ToStdString() + relative;
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < bytes; ++i)
            out.put((char)('a' + (i * 13 + i / 97) % 26));
        return wxString::FromUTF8(path.c_str());
    }
    static std::string Read(const wxString& path)
    {
        std::ifstream in(path.ToStdString(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool Drop(const wxArrayString& paths) { return bucket->GetFileDropTarget()->OnDropFiles(10, 10, paths); }
    // A drop that opens the share chooser: `act` runs on it while it is shown.
    bool DropWithChooser(const wxArrayString& paths, std::function<void(ShareQueryDlg&)> act)
    {
        bool seen = false;
        bucket->CallAfter([&] {
            ShareQueryDlg* chooser = OpenChooser();
            if (!chooser)
                return;
            seen = true;
            GuiTest::Settle();
            act(*chooser);
        });
        const bool accepted = Drop(paths);
        EXPECT_TRUE(seen) << "the chooser was not shown";
        return accepted;
    }

    std::vector<JobInfo> Jobs() { return QueueJobs(*queue); }
    // The text of a job's row in the queue's window, as it is drawn.
    wxString RowStatus(JobId id)
    {
        GuiTest::Pump();
        const std::vector<JobId> ids = queue->GetJobIds();
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id)
                return queueDlg->GetJobList()->GetItemText((long)i, 0);
        return wxString();
    }
    bool AllCompleted(size_t count)
    {
        return PumpUntil(
            [&] {
                const std::vector<JobInfo> jobs = Jobs();
                if (jobs.size() != count)
                    return false;
                for (const JobInfo& j : jobs)
                    if (j.state != JOB_COMPLETED)
                        return false;
                return true;
            },
            30000);
    }

    bool showMessageBoxes = false;
    // Registered before the capture, so that a popup the capture answers
    // never counts as open.
    RegisteredGate gate;
    GuiTest::ModalCapture popups;
    KTBSaveProblems saveProblems;   // told of failed saves; no window unless a test listens
    wxString taskFile;              // empty: DorvikTask.conf in the home folder
    DorvikJobQueueDlg* queueDlg = nullptr;
    DorvikBucket* bucket = nullptr;
    std::unique_ptr<DorvikUploadQueue> queue;
};

wxArrayString Paths(std::initializer_list<wxString> paths)
{
    wxArrayString out;
    for (const wxString& p : paths)
        out.push_back(p);
    return out;
}
}   // namespace

// A drop of files only: no chooser, each file routed by its kind, with the
// login saved at the moment of the drop; the upload worker starts on the main
// thread and the files arrive byte for byte.
TEST_F(DropWindowFixture, FilesAreRoutedByKindAndUploaded)
{
    LoopbackFtp server((host.home + "/served").ToStdString(), kUser, kPassword);
    ASSERT_TRUE(server.Running());
    Attach(server.Port());
    const wxString photo = Write("beach.JPG", 70000);
    const wxString clip = Write("clip.mp4", 5000);
    const wxString doc = Write("notes.txt", 1200);
    const wxString torrent = Write("linux.torrent", 300);

    ASSERT_TRUE(Drop(Paths({photo, clip, doc, torrent})));
    // A later change of the saved login does not reach the batch already dropped.
    Attach(server.Port(), "someone-else");
    ASSERT_TRUE(PumpUntil([&] { return queue->GetJobCount() == 4; }));
    EXPECT_TRUE(PumpUntil([&] { return queue->IsWorkerRunning(); })) << "the upload worker was started";
    ASSERT_TRUE(AllCompleted(4));

    const std::vector<JobInfo> jobs = Jobs();
    EXPECT_EQ(jobs[0].destination, "photo/2015-08-31/beach.JPG");
    EXPECT_EQ(jobs[1].destination, "video/2015-08-31/clip.mp4");
    EXPECT_EQ(jobs[2].destination, "public/2015-08-31/notes.txt");
    EXPECT_EQ(jobs[3].destination, "admin/download/torrent/linux.torrent");
    for (const JobInfo& job : jobs) {
        EXPECT_EQ(job.account, kUser);
        EXPECT_EQ(job.mac, kMAC);
        EXPECT_EQ(Read(host.home + "/served/" + job.destination), Read(job.fullPath)) << job.destination;
    }
    EXPECT_EQ(bucket->WaitingBatches(), 0u);
    EXPECT_TRUE(bucket->GetImportShare().empty()) << "no chooser, no share chosen";
}

// A folder among the dropped paths: the chooser offers the writable shares,
// OK takes the chosen one for the whole batch, which keeps the folder's
// structure below a dated folder of that share.
TEST_F(DropWindowFixture, FolderDropAsksForTheShare)
{
    LoopbackFtp server((host.home + "/served").ToStdString(), kUser, kPassword);
    ASSERT_TRUE(server.Running());
    Attach(server.Port());
    const wxString a = Write("Trip/a.jpg", 4000);
    const wxString b = Write("Trip/day 2/b.txt", 900);
    const wxString loose = Write("loose.mp3", 2000);

    wxArrayString offered;
    bool okEnabled = false;
    ASSERT_TRUE(DropWithChooser(Paths({loose, host.home + "/src/Trip"}), [&](ShareQueryDlg& chooser) {
        offered = chooser.GetShareCombo()->GetStrings();
        okEnabled = chooser.GetOKButton()->IsEnabled();
        chooser.GetShareCombo()->SetSelection(1);
        Click(chooser.GetOKButton());
    }));
    EXPECT_EQ(offered, Paths({"public", "music", "video"}));
    EXPECT_TRUE(okEnabled);
    EXPECT_EQ(bucket->GetImportShare(), "music");
    ASSERT_TRUE(AllCompleted(3));

    const std::vector<JobInfo> jobs = Jobs();
    EXPECT_EQ(jobs[0].destination, "music/2015-08-31/loose.mp3");
    wxArrayString folderJobs;
    for (size_t i = 1; i < jobs.size(); ++i)
        folderJobs.push_back(jobs[i].destination);
    folderJobs.Sort();
    EXPECT_EQ(folderJobs, Paths({"music/2015-08-31/Trip/a.jpg", "music/2015-08-31/Trip/day 2/b.txt"}));
    EXPECT_EQ(Read(host.home + "/served/music/2015-08-31/Trip/day 2/b.txt"), Read(b));
    EXPECT_EQ(Read(host.home + "/served/music/2015-08-31/Trip/a.jpg"), Read(a));

    // A later drop of files only carries the share chosen last; the routing
    // does not use it.
    ASSERT_TRUE(Drop(Paths({Write("more.txt", 10)})));
    ASSERT_TRUE(AllCompleted(4));
    EXPECT_EQ(Jobs()[3].destination, "public/2015-08-31/more.txt");
}

// The share chooser says in its title what is chosen. While it is open the
// uploads are held, and their rows say why; they go on once it is answered.
// A folder dropped while it is open waits for its answer: one chooser at a
// time, and the batches keep the drop order.
TEST_F(DropWindowFixture, OneShareChooserAtATimeTitledAndHeldRowsSayWhy)
{
    LoopbackFtp server((host.home + "/served").ToStdString(), kUser, kPassword, 300000);
    ASSERT_TRUE(server.Running());
    Attach(server.Port());
    ASSERT_TRUE(Drop(Paths({Write("big.bin", 6000000), Write("next.txt", 100)})));
    ASSERT_TRUE(PumpUntil([&] { return queue->GetJobCount() == 2 && Jobs()[0].state == JOB_UPLOADING; }));
    const std::vector<JobId> ids = queue->GetJobIds();
    wxFileName::Mkdir(host.home + "/src/Other", 0700, 0);
    Write("Trip/a.jpg", 40);
    Write("Trip/day 2/b.txt", 20);
    Write("Other/c.txt", 30);

    ShareQueryDlg* first = nullptr;
    ShareQueryDlg* second = nullptr;
    size_t mostOpen = 0;
    wxString firstTitle, secondTitle, uploadingHeld, queuedHeld;
    bool secondBegan = false, secondAccepted = false, secondEnded = false, heldWhileOpen = false;
    wxTimer later;
    later.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        secondBegan = true;
        secondAccepted = Drop(Paths({host.home + "/src/Other"}));
        secondEnded = true;
    });
    long waited = 0;
    Steps steps({
        [&] {
            const std::vector<ShareQueryDlg*> open = OpenChoosers();
            if (open.size() != 1)
                return false;
            first = open[0];
            firstTitle = first->GetTitle();
            heldWhileOpen = queue->IsWorkerHeld();
            later.StartOnce(1);
            return true;
        },
        [&] {
            // The second drop has come and waits, the rows have had time to say why.
            const std::vector<ShareQueryDlg*> open = OpenChoosers();
            mostOpen = std::max(mostOpen, open.size());
            // A chooser over the first: answered first (Cancel), so that the test ends.
            for (ShareQueryDlg* over : open)
                if (over != first) {
                    Click(over->GetCancelButton());
                    return false;
                }
            if (!secondBegan || ++waited < 25)
                return false;
            uploadingHeld = RowStatus(ids[0]);
            queuedHeld = RowStatus(ids[1]);
            first->GetShareCombo()->SetSelection(0);
            Click(first->GetOKButton());
            return true;
        },
        [&] {
            const std::vector<ShareQueryDlg*> open = OpenChoosers();
            mostOpen = std::max(mostOpen, open.size());
            if (open.size() != 1 || open[0] == first)
                return false;
            second = open[0];
            secondTitle = second->GetTitle();
            second->GetShareCombo()->SetSelection(2);
            Click(second->GetOKButton());
            return true;
        },
    });
    ASSERT_TRUE(Drop(Paths({host.home + "/src/Trip"})));
    // The second drop, held, is answered at once; its chooser shows later.
    ASSERT_TRUE(PumpUntil([&] { return secondEnded && steps.Done(); }));
    EXPECT_TRUE(secondAccepted);
    EXPECT_EQ(mostOpen, 1u) << "a second chooser over the first";
    ASSERT_NE(second, nullptr) << "the folder dropped meanwhile asked for no share";
    EXPECT_EQ(firstTitle, "Share for the dropped folders");
    EXPECT_EQ(secondTitle, firstTitle);
    EXPECT_TRUE(heldWhileOpen);
    EXPECT_EQ(uploadingHeld, "Held while a share is chosen");
    EXPECT_EQ(queuedHeld, "Held while a share is chosen");

    // In the drop order: the first folder's files, then the second's.
    ASSERT_TRUE(PumpUntil([&] { return queue->GetJobCount() == 5; }));
    const std::vector<JobInfo> jobs = Jobs();
    wxArrayString firstFolder;
    for (size_t i = 2; i < 4; ++i)
        firstFolder.push_back(jobs[i].destination);
    firstFolder.Sort();
    EXPECT_EQ(firstFolder, Paths({"public/2015-08-31/Trip/a.jpg", "public/2015-08-31/Trip/day 2/b.txt"}));
    EXPECT_EQ(jobs[4].destination, "video/2015-08-31/Other/c.txt");
    // Answered, the rows no longer say so.
    EXPECT_TRUE(PumpUntil([&] { return RowStatus(ids[0]) != uploadingHeld && RowStatus(ids[1]) != queuedHeld; }))
        << RowStatus(ids[0]) << " / " << RowStatus(ids[1]);
    queue->StopFTPThread();
}

// A drop made while a modal window of the program is open (here the word on
// where passwords are kept, as at start-up) comes in that window's loop: it is
// held. The drag is answered at once (the dragging program waits for no
// window of ours), while nothing of the drop is
// queued and no share chooser shows over the window; a note beside the drop
// window says that the drop waits for that window, by its title. Once the
// window is answered the drop is taken, its folder's chooser shown then, and
// the note goes.
TEST_F(DropWindowFixture, ADropWhileAModalWindowIsOpenIsHeldAndSaysSo)
{
    LoopbackFtp server((host.home + "/served").ToStdString(), kUser, kPassword);
    ASSERT_TRUE(server.Running());
    Attach(server.Port());
    showMessageBoxes = true;
    const wxString file = Write("held.txt", 300);
    Write("Trip/a.jpg", 40);
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "a file");
        const size_t jobsBefore = queue->GetJobCount();
        MessageBoxDlg box(nullptr, "The desktop's secret store could not keep a password.", "Warning", wxICON_WARNING);
        bool dropEnded = false, accepted = false, endedWhileOpen = false, chooserWhileOpen = false;
        bool chooserAfter = false, noteWhileHeld = false;
        wxString noteText;
        size_t queuedWhileOpen = 0;
        int held = 0;
        Steps steps({
            [&] {
                if (!box.IsModal())
                    return false;
                // As the toolkit calls the drop target: from the window's loop.
                box.CallAfter([&] {
                    accepted = Drop(folder ? Paths({host.home + "/src/Trip"}) : Paths({file}));
                    endedWhileOpen = box.IsModal();
                    dropEnded = true;
                });
                return true;
            },
            [&] {
                if (ShareQueryDlg* chooser = OpenChooser()) {
                    chooserWhileOpen = box.IsModal();
                    Click(chooser->GetOKButton());
                }
                queuedWhileOpen = std::max(queuedWhileOpen, queue->GetJobCount() - jobsBefore);
                if (!(dropEnded && bucket->WaitingDrops() == 1 && ++held >= 20))
                    return false;
                noteWhileHeld = bucket->HeldNote() && bucket->HeldNote()->IsShown();
                noteText = bucket->HeldNoteText();
                box.EndModal(wxID_OK);
                return true;
            },
            [&] {
                if (!folder)
                    return true;
                ShareQueryDlg* chooser = OpenChooser();
                if (!chooser)
                    return false;
                chooserAfter = true;
                Click(chooser->GetOKButton());
                return true;
            },
        });
        box.ShowModal();
        ASSERT_TRUE(PumpUntil([&] { return dropEnded && steps.Done(); }));
        EXPECT_TRUE(endedWhileOpen) << "the drag waited for the window's answer";
        EXPECT_TRUE(accepted);
        EXPECT_EQ(queuedWhileOpen, 0u) << "queued while the window was open";
        EXPECT_FALSE(chooserWhileOpen) << "a share chooser over the open window";
        EXPECT_TRUE(noteWhileHeld) << "nothing said that the drop waits";
        EXPECT_EQ(noteText, HeldDropText("Warning"));
        EXPECT_EQ(chooserAfter, folder);
        EXPECT_TRUE(PumpUntil([&] { return queue->GetJobCount() == jobsBefore + 1; })) << queue->GetJobCount();
        EXPECT_EQ(bucket->WaitingDrops(), 0u);
        EXPECT_FALSE(bucket->HeldNote()->IsShown()) << "the note stays once the drop is taken";
    }
    ASSERT_TRUE(AllCompleted(2));
    EXPECT_EQ(Jobs()[0].destination, "public/2015-08-31/held.txt");
    EXPECT_EQ(Jobs()[1].destination, "public/2015-08-31/Trip/a.jpg");
}

// A held drop is taken as the modal window that holds it closes, by the gate
// that shows what waits for that window: ahead of what was asked of the gate
// after it, and once. One still held when the program ends (its modal loops
// ended, then the workers stopped) is not taken, and the log says so.
TEST_F(DropWindowFixture, AHeldDropGoesThroughTheGateOfTheModalWindows)
{
    Attach(2121);
    queue->PauseWorker();
    showMessageBoxes = true;
    for (bool ends : {false, true}) {
        SCOPED_TRACE(ends ? "the program ends" : "the window is answered");
        const size_t jobsBefore = queue->GetJobCount();
        const wxString file = Write(ends ? "lost.txt" : "held.txt", 30);
        MessageBoxDlg box(nullptr, "The desktop's secret store could not keep a password.", "Warning", wxICON_WARNING);
        bool dropEnded = false, accepted = false, released = false;
        size_t heldAtRelease = 99;
        Steps steps({
            [&] {
                if (!box.IsModal())
                    return false;
                box.CallAfter([&] {
                    accepted = Drop(Paths({file}));
                    dropEnded = true;
                });
                return true;
            },
            [&] {
                if (!dropEnded || bucket->WaitingDrops() != 1)
                    return false;
                // Asked of the gate after the drop was held: runs after it.
                OpenModalDialogs::WhenNoModal([&] {
                    released = true;
                    heldAtRelease = bucket->WaitingDrops();
                });
                if (ends)
                    gate.EndAll();
                else
                    box.EndModal(wxID_OK);
                return true;
            },
        });
        box.ShowModal();
        ASSERT_TRUE(PumpUntil([&] { return steps.Done(); }));
        EXPECT_TRUE(accepted);
        if (!ends) {
            ASSERT_TRUE(PumpUntil([&] { return released; })) << "the gate never let go";
            EXPECT_EQ(heldAtRelease, 0u) << "the drop was still held when the gate let go";
            ASSERT_TRUE(PumpUntil([&] { return queue->GetJobCount() == jobsBefore + 1; }));
            EXPECT_FALSE(bucket->HeldNote()->IsShown());
            continue;
        }
        // The exit: the gate dropped what waited for the window.
        LogCapture log;
        bucket->StopAddFileThread();
        EXPECT_NE(log.text.Find("Held drops not taken: 1 "), wxNOT_FOUND) << log.text;
        EXPECT_EQ(bucket->WaitingDrops(), 0u);
        EXPECT_EQ(bucket->WaitingBatches(), 0u);
        EXPECT_FALSE(released);
        EXPECT_FALSE(bucket->HeldNote()->IsShown());
        // Once a later drop has been made into a job, nothing more came of the held one.
        ASSERT_TRUE(Drop(Paths({Write("after.txt", 3)})));
        bucket->StopAddFileThread();
        EXPECT_EQ(queue->GetJobCount(), jobsBefore + 1);
    }
    // Each drop once: held.txt and after.txt.
    const std::vector<JobInfo> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].destination, "public/2015-08-31/held.txt");
    EXPECT_EQ(jobs[1].destination, "public/2015-08-31/after.txt");
    queue->ResumeWorker();
}

// A held drop raises the window that holds it: the user, who sees nothing come
// of the drop, sees what to answer. Here the word lies under another window of
// the program (as a warning under the main screen), with a window manager that
// stacks the windows.
TEST_F(DropWindowFixture, AHeldDropRaisesTheWindowThatHoldsIt)
{
    GuiTest::WindowManager manager;
    if (!manager.Running())
        GTEST_SKIP() << "no window manager on this display";
    LoopbackFtp server((host.home + "/served").ToStdString(), kUser, kPassword);
    ASSERT_TRUE(server.Running());
    Attach(server.Port());
    showMessageBoxes = true;
    const wxString file = Write("held.txt", 300);
    wxFrame* cover = nullptr;
    // Over the drop window (as the word that a drop was not taken is): another
    // window of the program may lie above it then.
    MessageBoxDlg box(bucket, "The desktop's secret store could not keep a password.", "Warning", wxICON_WARNING);
    bool covered = false, raised = false, dropEnded = false, accepted = false;
    const wxLongLong began = wxGetLocalTimeMillis();
    const auto late = [&] { return wxGetLocalTimeMillis() - began > kWaitMs; };
    Steps steps({
        [&] {
            if (!box.IsModal())
                return false;
            cover = new wxFrame(nullptr, wxID_ANY, "cover", wxPoint(0, 0), wxSize(900, 700));
            cover->Show();
            cover->Raise();
            return true;
        },
        [&] {
            covered = GuiTest::StackedAbove("cover", "Warning");
            if (!covered && !late()) {
                // A raise the window manager took before it had mapped the
                // window (a loaded machine) is asked again.
                cover->Raise();
                return false;
            }
            if (covered)
                box.CallAfter([&] {
                    accepted = Drop(Paths({file}));
                    dropEnded = true;
                });
            return true;
        },
        [&] {
            raised = covered && bucket->WaitingDrops() == 1 && GuiTest::StackedAbove("Warning", "cover");
            if (covered && !raised && !late())
                return false;
            box.EndModal(wxID_OK);
            return true;
        },
    });
    box.ShowModal();
    if (cover)
        cover->Destroy();
    ASSERT_TRUE(covered) << "the word never lay under the other window";
    EXPECT_TRUE(raised) << "the word holding the drop stayed under the other window";
    ASSERT_TRUE(PumpUntil([&] { return dropEnded && steps.Done(); }));
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(AllCompleted(1));
}

// Names arrive as the user gave them: "a?.txt" and "a*.txt" of one drop are
// two files of their own names on the server. A dropped link to a folder is
// uploaded as that folder, and a file in it whose name is not UTF-8 is read
// by its real name (its remote name is converted).
TEST_F(DropWindowFixture, NamesArriveAsTheyAreAndALinkedFolderIsUploaded)
{
    LoopbackFtp server((host.home + "/served").ToStdString(), kUser, kPassword);
    ASSERT_TRUE(server.Running());
    Attach(server.Port());
    const std::string served = (host.home + "/served/public/2015-08-31/").ToStdString();
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const wxString question = Write("a?.txt", 110);
    const wxString star = Write("a*.txt", 220);
    ASSERT_TRUE(Drop(Paths({question, star})));
    ASSERT_TRUE(AllCompleted(2));
    EXPECT_EQ(bytesOf(served + "a?.txt"), Read(question));
    EXPECT_EQ(bytesOf(served + "a*.txt"), Read(star));

    const std::string src = (host.home + "/src/").ToStdString();
    wxFileName::Mkdir(host.home + "/src/Real", 0700, 0);
    const wxString inside = Write("Real/in.txt", 300);
    {
        std::ofstream latin1(src + "Real/caf\xE9.txt", std::ios::binary);
        latin1 << "written under a Latin-1 name";
    }
    ASSERT_EQ(symlink((src + "Real").c_str(), (src + "Linked").c_str()), 0);
    ASSERT_TRUE(DropWithChooser(Paths({host.home + "/src/Linked"}), [](ShareQueryDlg& chooser) {
        chooser.GetShareCombo()->SetSelection(0);
        Click(chooser.GetOKButton());
    }));
    ASSERT_TRUE(AllCompleted(4));
    EXPECT_EQ(bytesOf(served + "Linked/in.txt"), Read(inside));
    EXPECT_EQ(bytesOf(served + "Linked/caf\xC3\xA9.txt"), "written under a Latin-1 name");
}

// Cancel, Escape and closing the chooser each refuse the drop: nothing is
// recorded, no worker starts, the import share keeps its value.
TEST_F(DropWindowFixture, CancelEscapeAndCloseRefuseTheDrop)
{
    Attach(2121);
    bucket->SetImportShare("video");
    const wxArrayString paths = Paths({host.home + "/src/Trip"});
    const std::vector<std::pair<const char*, std::function<void(ShareQueryDlg&)>>> ways = {
        {"Cancel", [](ShareQueryDlg& c) { Click(c.GetCancelButton()); }},
        {"Escape", [](ShareQueryDlg& c) { PressEscape(c); }},
        {"close", [](ShareQueryDlg& c) { c.Close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.first);
        EXPECT_FALSE(DropWithChooser(paths, way.second));
        GuiTest::Pump();
        EXPECT_EQ(bucket->WaitingBatches(), 0u);
        EXPECT_FALSE(bucket->IsAddFileThreadRunning());
        EXPECT_EQ(bucket->GetImportShare(), "video");
        EXPECT_EQ(queue->GetJobCount(), 0u);
    }
}

// A device without a writable share, and no device selected at all: the
// chooser offers nothing and refuses OK; only Cancel ends it.
TEST_F(DropWindowFixture, OkWithoutWritableShareIsRefused)
{
    Attach(2121);
    const wxArrayString paths = Paths({host.home + "/src/Trip"});
    NAS* selected = host.controller.GetSelectedNAS();
    wxArrayString readOnly;
    readOnly.push_back("public,r");
    selected->SetShareList(readOnly);
    for (bool deviceSelected : {true, false}) {
        SCOPED_TRACE(deviceSelected ? "read-only shares" : "no device selected");
        host.controller.SetSelectedNAS(deviceSelected ? selected : nullptr);
        bool stillOpen = false;
        bool okEnabled = true;
        EXPECT_FALSE(DropWithChooser(paths, [&](ShareQueryDlg& chooser) {
            EXPECT_EQ(chooser.GetShareCombo()->GetCount(), 0u);
            okEnabled = chooser.GetOKButton()->IsEnabled();
            Click(chooser.GetOKButton());
            stillOpen = chooser.IsModal();
            Click(chooser.GetCancelButton());
        }));
        EXPECT_FALSE(okEnabled);
        EXPECT_TRUE(stillOpen) << "OK ended the chooser without a share";
        EXPECT_EQ(bucket->WaitingBatches(), 0u);
        EXPECT_TRUE(bucket->GetImportShare().empty());
    }
    // Files still drop without a device: they go to the default shares.
    ASSERT_TRUE(Drop(Paths({Write("x.txt", 5)})));
    ASSERT_TRUE(PumpUntil([&] { return queue->GetJobCount() == 1; }));
    EXPECT_EQ(Jobs()[0].destination, "public/2015-08-31/x.txt");
}

// A drop is answered only once its jobs are in the task file, so that a kill
// right after the answer loses none of them: with the saver's pause longer
// than the test, only the drop's own save can have put them there.
TEST_F(DropWindowFixture, ADropIsAnsweredOnceItsJobsAreOnDisk)
{
    Attach(2121);
    queue->PauseWorker();
    queue->SetSaveDelayMs(24 * 3600 * 1000);
    std::set<wxString> dropped;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        wxArrayString paths;
        for (const char* name : {"a.txt", "b.JPG", "c.mp4"})
            paths.push_back(Write(std::to_string(round) + name, 10));
        dropped.insert(paths.begin(), paths.end());
        ASSERT_TRUE(Drop(paths));
        std::set<wxString> saved;
        for (const TaskRecord& r : DorvikTaskFile(host.home + "/DorvikTask.conf", nullptr).Load())
            saved.insert(r.fileName);
        EXPECT_EQ(saved, dropped);
    }
    queue->ResumeWorker();
}

// The task file cannot be written (its folder's place holds a file): the
// drop is refused, nothing of it is queued, shown or uploaded, and a window
// names the folder. Once the folder can be written, a drop is taken and
// uploaded, and it alone.
TEST_F(DropWindowFixture, ADropThatCannotBeSavedIsRefusedAndSaysWhy)
{
    LoopbackFtp server((host.home + "/served").ToStdString(), kUser, kPassword);
    ASSERT_TRUE(server.Running());
    const wxString blocked = host.home + "/KTB";
    std::ofstream(blocked.ToStdString()) << "not a folder";
    taskFile = blocked + "/DorvikTask.conf";
    Attach(server.Port());
    EXPECT_FALSE(Drop(Paths({Write("lost.txt", 500), Write("lost.JPG", 700)}))) << "the drag is answered as taken";
    ASSERT_TRUE(PumpUntil([&] { return !popups.shown.empty(); })) << "no window says why";
    EXPECT_NE(popups.shown[0].message.Find(blocked), wxNOT_FOUND) << popups.shown[0].message;
    EXPECT_EQ(popups.shown[0].parent, bucket) << "shown over another window than the drop window";
    popups.shown.clear();
    EXPECT_EQ(queue->GetJobCount(), 0u);
    GuiTest::Pump();
    EXPECT_EQ(queueDlg->GetJobList()->GetItemCount(), 0) << "rows of a drop that was not kept";

    ASSERT_EQ(::unlink(blocked.fn_str()), 0);
    ASSERT_TRUE(wxFileName::Mkdir(blocked, 0700));
    ASSERT_TRUE(Drop(Paths({Write("kept.txt", 900)})));
    ASSERT_TRUE(AllCompleted(1));
    EXPECT_EQ(Jobs()[0].destination, "public/2015-08-31/kept.txt");
    for (const char* lost : {"public/2015-08-31/lost.txt", "photo/2015-08-31/lost.JPG"})
        EXPECT_FALSE(wxFileExists(host.home + "/served/" + lost)) << lost << " was uploaded";
    EXPECT_EQ(queueDlg->GetJobList()->GetItemCount(), 1);
}

// ~/.KTB cannot be written when a drop comes while an earlier upload waits:
// one window tells of it, over the drop window: nothing of this drop was
// taken; the folder is this computer's, named, said in the program's words
// before the system's; the upload queued before waits. The window for
// settings and uploads that cannot be saved does not come besides it.
TEST_F(DropWindowFixture, ARefusedDropIsOneWindowThatSaysWhatWaits)
{
    SaveProblemWindow saveWindow;
    saveProblems.SetListener(&saveWindow);
    const wxString folder = host.home + "/KTB";
    ASSERT_TRUE(wxFileName::Mkdir(folder, 0700));
    taskFile = folder + "/DorvikTask.conf";
    Attach(2121);
    queue->PauseWorker();   // the earlier upload stays queued
    ASSERT_TRUE(Drop(Paths({Write("waiting.txt", 10)})));
    ASSERT_EQ(::rename(folder.fn_str(), (folder + ".away").fn_str()), 0);
    std::ofstream(folder.ToStdString()) << "not a folder";

    EXPECT_FALSE(Drop(Paths({Write("lost.txt", 500), Write("lost.JPG", 700)})));
    ASSERT_TRUE(PumpUntil([&] { return !popups.shown.empty(); })) << "no window says why";
    PumpUntil([&] { return popups.shown.size() > 1; }, 1000);
    ASSERT_EQ(popups.shown.size(), 1u) << "a second window: " << popups.shown.back().message;
    const GuiTest::Captured& told = popups.shown[0];
    EXPECT_EQ(told.parent, bucket);
    EXPECT_EQ(told.title, "Drop not taken");
    const wxString text = told.message;
    EXPECT_TRUE(text.StartsWith("Nothing of this drop was taken")) << text;
    const int ours = text.Find(" on this computer ");
    EXPECT_NE(ours, wxNOT_FOUND) << "the folder is not said to be this computer's: " << text;
    EXPECT_NE(text.Find(folder), wxNOT_FOUND) << text;
    const int system = text.Find("The system says:");
    EXPECT_GT(system, ours) << "the system's text comes after the program's words: " << text;
    EXPECT_NE(text.Find("Uploads queued before this drop wait"), wxNOT_FOUND) << text;
    EXPECT_EQ(queue->GetJobCount(), 1u);
    popups.shown.clear();
    queue->ResumeWorker();
}

// Batches still waiting when the program ends become jobs (the task file
// keeps them); the upload worker is not started again after that.
TEST_F(DropWindowFixture, BatchesWaitingAtExitAreKept)
{
    Attach(2121);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Drop(Paths({Write("f" + std::to_string(i) + ".txt", 3)})));
    bucket->StopAddFileThread();
    EXPECT_EQ(bucket->WaitingBatches(), 0u);
    EXPECT_EQ(queue->GetJobCount(), 20u);
    GuiTest::Pump();
    EXPECT_FALSE(queue->IsWorkerRunning());
    queue->SaveTasks();
    const std::string saved = Read(host.home + "/DorvikTask.conf");
    EXPECT_NE(saved.find("f19.txt"), std::string::npos);

    // A drop after the exit began is kept in the list for the last hand-over.
    ASSERT_TRUE(Drop(Paths({Write("late.txt", 3)})));
    EXPECT_FALSE(bucket->IsAddFileThreadRunning());
    bucket->StopAddFileThread();
    EXPECT_EQ(queue->GetJobCount(), 21u);
}

// Each second the window samples the engine: idle, nothing is taken from the
// byte counter; uploading, the working picture and the bytes of that second.
TEST_F(DropWindowFixture, TimerSamplesTheUploadSpeed)
{
    LoopbackFtp server((host.home + "/served").ToStdString(), kUser, kPassword, 1000000);
    ASSERT_TRUE(server.Running());
    Attach(server.Port());
    bucket->Tick();
    EXPECT_FALSE(bucket->ShowsWorkingPicture());
    EXPECT_EQ(bucket->Graph().Sample(0), 0);

    ASSERT_TRUE(Drop(Paths({Write("big.bin", 8000000)})));
    ASSERT_TRUE(PumpUntil([&] { return bucket->ShowsWorkingPicture(); }, 20000));
    // The window's own one-second timer takes the bytes of each second; the
    // server lets them through in bursts, so some seconds bring none.
    const SpeedGraph& graph = bucket->Graph();
    const bool sampled = PumpUntil(
        [&] {
            for (int i = 0; i < SpeedGraph::SAMPLES; ++i)
                if (graph.Sample(i) > 0)
                    return true;
            return false;
        },
        30000);
    ASSERT_TRUE(sampled) << "jobs: " << [&] {
        std::string states;
        for (JobId id : queue->GetJobIds()) {
            JobInfo info;
            if (queue->GetJob(id, &info))
                states += std::to_string(info.state) + " at " + info.sent.ToString().ToStdString() + "; ";
        }
        return states;
    }();
    // The largest sample need not be the newest: it is the one drawn full height.
    int largest = 0;
    for (int i = 1; i < SpeedGraph::SAMPLES; ++i)
        if (graph.Sample(i) > graph.Sample(largest))
            largest = i;
    EXPECT_EQ(graph.Height(largest), SpeedGraph::MAX_HEIGHT) << "sample " << largest << " is the largest";
    const wxRect label = bucket->LabelRect(bucket->Graph().Label());
    EXPECT_TRUE(wxRect(bucket->GetClientSize()).Contains(label)) << bucket->Graph().Label();
    bucket->Refresh();
    GuiTest::Settle();
    GuiTest::Screenshot("drop_window_working.png");
    queue->StopFTPThread();
}

// The window's outline is its picture less exactly the pixels of the outline
// colour (red 255, green 3, blue 3).
TEST_F(DropWindowFixture, OutlineLeavesOutTheOutlineColour)
{
    wxImage picture;
    ASSERT_TRUE(picture.LoadFile(ResourcePaths::Resolve(BRAMBLE_BUNDLE_PREFIX "resource/icons/Dorvik/Dorvik.png"),
                                 wxBITMAP_TYPE_PNG));
    const wxRegion& outline = bucket->IdleOutline();
    long outside = 0, wrong = 0;
    for (int y = 0; y < picture.GetHeight(); ++y)
        for (int x = 0; x < picture.GetWidth(); ++x) {
            const bool red = picture.GetRed(x, y) == 255 && picture.GetGreen(x, y) == 3 && picture.GetBlue(x, y) == 3;
            outside += red;
            wrong += (outline.Contains(x, y) == wxInRegion) == red;
        }
    EXPECT_GT(outside, 0) << "the picture has an outline to leave out";
    EXPECT_EQ(wrong, 0) << "pixels in the outline that should not be, or missing from it";
}

// A close request keeps the position and leaves the window open; Escape
// that another window leaves alone hides it; a double click shows the
// upload queue's window, as the window's tool tip says.
TEST_F(DropWindowFixture, CloseEscapeAndDoubleClick)
{
    Attach(2121);
    bucket->Move(123, 145);
    GuiTest::Settle();
    const wxPoint at = bucket->GetPosition();
    bucket->Close(false);
    GuiTest::Pump();
    EXPECT_TRUE(bucket->IsShown());
    EXPECT_TRUE(host.settings->HasDorvikPosition());
    EXPECT_EQ(wxPoint(host.settings->GetDorvikX(), host.settings->GetDorvikY()), at);

    ASSERT_NE(bucket->GetToolTip(), nullptr);
    EXPECT_TRUE(bucket->GetToolTip()->GetTip().StartsWith("Drag files or folders onto this panel to transfer them to "
                                                          "the NAS.\n"))
        << bucket->GetToolTip()->GetTip();
    EXPECT_NE(bucket->GetToolTip()->GetTip().Find("Double-click"), wxNOT_FOUND) << bucket->GetToolTip()->GetTip();
    wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
    bucket->OnLeftDClick(dclick);
    EXPECT_TRUE(queueDlg->IsShown());

    wxFrame* other = new wxFrame(nullptr, wxID_ANY, "other");
    wxKeyEvent esc(wxEVT_KEY_DOWN);
    esc.m_keyCode = WXK_ESCAPE;
    esc.SetEventObject(other);
    other->GetEventHandler()->ProcessEvent(esc);
    EXPECT_FALSE(bucket->IsShown());
    other->Destroy();
}

// Dragging the picture moves the window with the pointer (the pointer
// driven while the window handles its events); the right-click menu's
// commands go to the application; "/Dorvik/StayOnTop" keeps a new drop
// window on top even when it was made without that style.
TEST_F(DropWindowFixture, DragMenuCommandsAndStayOnTop)
{
    bucket->Tick();
    GuiTest::Settle();
    const wxPoint before = bucket->GetPosition();
    const wxPoint from = bucket->ClientToScreen(wxPoint(36, 80));
    wxString steps = wxString::Format("xdotool mousemove %d %d sleep 0.2 mousedown 1 sleep 0.2", from.x, from.y);
    for (int i = 1; i <= 6; ++i)
        steps += wxString::Format(" mousemove %d %d sleep 0.1", from.x + 10 * i, from.y + 5 * i);
    steps += " sleep 0.3 mouseup 1";
    bool ended = false;
    struct Ended : wxProcess
    {
        explicit Ended(bool* flag) : m_flag(flag) {}
        void OnTerminate(int, int) override
        {
            *m_flag = true;
            delete this;
        }
        bool* m_flag;
    };
    Ended* process = new Ended(&ended);
    ASSERT_GT(wxExecute(steps, wxEXEC_ASYNC, process), 0);
    ASSERT_TRUE(PumpUntil([&] { return ended; }, 10000));
    GuiTest::Settle();
    EXPECT_EQ(bucket->GetPosition(), before + wxPoint(60, 30));
    EXPECT_FALSE(bucket->HasCapture());

    for (int id : {515, 519, 521}) {
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(bucket);
        bucket->ProcessWindowEvent(command);
    }
    EXPECT_EQ(host.commands, (std::vector<int>{515, 519, 521}));

    EXPECT_FALSE(bucket->IsStayOnTop());
    host.settings->SetDorvikStayOnTop(true);
    DorvikBucket* onTop = new DorvikBucket(host, nullptr, 4369, wxPoint(500, 200), 0);
    EXPECT_TRUE(onTop->IsStayOnTop());
    onTop->Destroy();
}

// A right click pops the application's menu up over the drop window; the
// application is told the menu is the drop window's while it is open, and
// told again when it has closed. No menu offered: nothing to tell.
TEST_F(DropWindowFixture, RightClickMenuTellsTheApplicationWhileItIsOpen)
{
    bucket->Raise();
    GuiTest::Settle();
    const wxPoint at = bucket->ClientToScreen(wxPoint(36, 80));
    const wxString click = wxString::Format("xdotool mousemove %d %d sleep 0.2 click 3", at.x, at.y);
    wxExecute(click, wxEXEC_SYNC | wxEXEC_NOEVENTS);
    GuiTest::Settle();
    EXPECT_TRUE(host.menuActive.empty()) << "no menu was offered";

    host.offerMenu = true;
    bool activeWhileOpen = false;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (host.menuActive.size() != 1)
            return;
        closer.Stop();
        activeWhileOpen = host.menuActive[0];
        wxExecute("xdotool key Escape", wxEXEC_SYNC | wxEXEC_NOEVENTS);
    });
    closer.Start(100);
    // A click the window does not take (it comes before the window takes input
    // again) is given again, a few times at most.
    for (int tries = 0; tries < 5 && host.menuActive.empty(); ++tries) {
        wxExecute(click, wxEXEC_SYNC | wxEXEC_NOEVENTS);
        PumpUntil([&] { return !host.menuActive.empty(); }, 2000);
    }
    ASSERT_TRUE(PumpUntil([&] { return host.menuActive.size() == 2; }, 10000)) << "the menu did not open and close";
    closer.Stop();
    EXPECT_TRUE(activeWhileOpen);
    EXPECT_EQ(host.menuActive, (std::vector<bool>{true, false}));
}

// The typed mode keeps what was typed: OK with an empty field is ignored,
// blanks are a share name, Cancel keeps nothing.
TEST(ShareChooser, TypedShareIsKeptAsTyped)
{
    const struct
    {
        const char* typed;
        int result;
        const char* kept;
    } cases[] = {{"", 0, ""}, {"   ", 1, "   "}, {"Media Files", 1, "Media Files"}};
    for (const auto& c : cases) {
        ShareQueryDlg chooser(SHAREQUERY_MOUNT);
        EXPECT_EQ(chooser.GetMode(), SHAREQUERY_MOUNT);
        EXPECT_EQ(chooser.GetShareCombo(), nullptr);
        EXPECT_TRUE(chooser.HasFlag(wxSTAY_ON_TOP));
        bool stillOpen = false;
        chooser.CallAfter([&] {
            chooser.GetShareText()->ChangeValue(wxString::FromUTF8(c.typed));
            Click(chooser.GetOKButton());
            stillOpen = chooser.IsModal();
            if (stillOpen)
                Click(chooser.GetCancelButton());
        });
        EXPECT_EQ(chooser.ShowModal(), c.result) << '"' << c.typed << '"';
        EXPECT_EQ(stillOpen, c.result == 0) << '"' << c.typed << '"';
        EXPECT_EQ(chooser.GetShare(), wxString::FromUTF8(c.kept)) << '"' << c.typed << '"';
    }
}
