#include "app/KTBApp.h"

#include "app/OpenPopupMenus.h"
#include "app/WBKTBTaskBarIcon.h"
#include "platform/InstanceLock.h"
#include "platform/MainThread.h"
#include "platform/Opener.h"

#include "core/KTBLanguage.h"
#include "core/KTBLog.h"
#include "core/KTBSettings.h"
#include "device/Adapter.h"
#include "device/NDUPacket.h"
#include "discovery/AskingSchedule.h"
#include "importer/DorvikBucket.h"
#include "importer/DorvikJobQueueDlg.h"
#include "netdrive/KTBMapNetDriveDlg.h"
#include "platform/SecretStore.h"
#include "ui/ClaimChoiceDlg.h"
#include "ui/MessageBox.h"
#include "ui/OpenModalDialogs.h"
#include "ui/WBKTB_MainDlg.h"
#include "ui/WBKTB_SeekerDlg.h"
#include "upload/DorvikTaskFile.h"
#include "upload/DorvikUploadQueue.h"
#include "wizard/WBKTBInitWiz_CheckNet.h"
#include "wizard/WBKTBInitWiz_GoSetup.h"
#include "wizard/WBKTBInitWiz_Passwd.h"
#include "wizard/WBKTBInitWiz_Start.h"
#include "wizard/WizardPages.h"

#include <wx/apptrait.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sysopt.h>
#include <wx/bmpbndl.h>
#include <wx/icon.h>
#include <wx/taskbar.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "resource/app_icon.xpm"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

KTBApp* g_app = nullptr;

wxBEGIN_EVENT_TABLE(KTBApp, wxApp)
    EVT_END_SESSION(KTBApp::OnEndSession)
    EVT_TIMER(ID_APP_TIMER, KTBApp::OnTimer)
    EVT_TIMER(ID_REMEMBERED_WAIT_TIMER, KTBApp::OnRememberedWaitTimer)
    EVT_TIMER(ID_SHUTDOWN_TIMER, KTBApp::OnShutdownTimer)
    EVT_TIMER(ID_WARNING_TIMER, KTBApp::OnWarningTimer)
    EVT_TIMER(ID_LOCK_TIMER, KTBApp::OnLockTimer)
wxEND_EVENT_TABLE()

namespace
{
// A period in milliseconds that tests of the whole program may shorten or
// lengthen through the environment variable `name`; users never set it.
int TestableMs(const char* name, int usual, long most)
{
    if (const char* text = std::getenv(name)) {
        const long ms = std::strtol(text, nullptr, 10);
        if (ms > 0 && ms <= most)
            return (int)ms;
    }
    return usual;
}

// Period of the start-up timer.
int StartupTickInterval()
{
    return TestableMs("BRAMBLE_TEST_TICK_MS", 1000, 1000);
}

// How long start-up waits for the remembered device before its main screen
// shows all the same.
int RememberedWaitMs()
{
    return TestableMs("BRAMBLE_TEST_REMEMBERED_WAIT_MS", 3000, 600000);
}

// The longest interval at which devices whose uploads wait are asked for.
int AskingLongestMs()
{
    return TestableMs("BRAMBLE_TEST_ASKING_MS", AskingSchedule::kLongestMs, AskingSchedule::kLongestMs);
}

// The pause after a device's first refusal of an upload (the longest pause and
// the give-up time keep their proportions to it).
int RefusalPauseMs()
{
    return TestableMs("BRAMBLE_TEST_REFUSAL_PAUSE_MS", UploadJobList::kFirstRefusalPauseMs,
                      UploadJobList::kFirstRefusalPauseMs);
}

// How long the upload worker waits for a connection to a device's FTP server,
// or for one of its replies (0: the FTP client's own, 30 s).
int FtpTimeoutMs()
{
    return TestableMs("BRAMBLE_TEST_FTP_TIMEOUT_MS", 0, 30000);
}

// A request to end the program from outside (the session ending, kill).
void OnTerminateSignal(int signal)
{
    if (!g_app)
        return;
    wxLogMessage("Signal %d: the program ends.", signal);
    g_app->RequestShutdown(true);
}

#ifdef __UNIX__
// SIGTERM and SIGINT reach the main loop through a pipe of the program's own.
// The library's handler (SetSignalHandler) wakes its loop through a pipe too,
// but two signals taken at once on two threads (`timeout` sends one to the
// program and one to its process group; the toolkit's threads take them as
// well as the main thread) both wrote to that pipe, the library asserted, and
// its assertion window held the program open. Here, whichever thread takes
// one, only the first signal not yet read writes to the pipe, with nothing
// but calls safe in a signal handler; the main loop reads it and ends the
// program (OnTerminateSignal).
class TerminateSignals : public wxEventLoopSourceHandler
{
public:
    // The handlers and the pipe's source in the event loop (the caller's):
    // null, and the signals left as they were, when there is no pipe.
    static wxEventLoopSource* Install()
    {
        static TerminateSignals reader;
        if (s_pipe[0] < 0 && pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            wxLogError("No pipe for SIGTERM and SIGINT: %s", wxSysErrorMsg(errno));
            return nullptr;
        }
        struct sigaction action = {};
        action.sa_handler = &TerminateSignals::Take;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGTERM);
        sigaddset(&action.sa_mask, SIGINT);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        return wxEventLoopBase::AddSourceForFD(s_pipe[0], &reader, wxEVENT_SOURCE_INPUT);
    }

    void OnReadWaiting() override
    {
        char bytes[16];
        while (read(s_pipe[0], bytes, sizeof bytes) > 0) {}
        if (const int signal = s_taken.exchange(0))
            OnTerminateSignal(signal);
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

private:
    static void Take(int signal)
    {
        int none = 0;
        if (!s_taken.compare_exchange_strong(none, signal))
            return;   // one is on its way to the main loop already
        const int saved = errno;
        const ssize_t written = write(s_pipe[1], "s", 1);
        (void)written;
        errno = saved;
    }

    static int s_pipe[2];
    static std::atomic<int> s_taken;   // the signal written to the pipe and not read yet
    static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");
};

int TerminateSignals::s_pipe[2] = {-1, -1};
std::atomic<int> TerminateSignals::s_taken{0};
#endif

// The library makes a log target of its own wherever none is set, also during
// its shut-down, after it has removed the program's (windows are destroyed
// then, and what they log as they go is logged there). Its usual one shows
// messages in a window, which the exit would wait on; this one is the
// program's own.
class KTBAppTraits : public wxGUIAppTraits
{
public:
    wxLog* CreateLogTarget() override { return KTBNewLogTarget(); }
};
}

wxAppTraits* KTBApp::CreateTraits()
{
    return new KTBAppTraits;
}

void KTBApp::OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond, const wxChar* msg)
{
    wxLogWarning("Toolkit assertion \"%s\" failed in %s (%s:%d): %s", cond ? cond : wxT(""), func ? func : wxT(""),
                 file ? file : wxT(""), line, msg ? msg : wxT(""));
#ifdef BRAMBLE_TEST_HOOKS
    if (std::getenv("BRAMBLE_TEST_FATAL_ASSERTS")) {
        wxLog::FlushActive();
        std::abort();
    }
#endif
}

KTBApp::KTBApp()
    : m_instanceChecker(nullptr),
      m_bucket(nullptr),
      m_jobQueueDlg(nullptr),
      m_mainDlg(nullptr),
      m_seekerDlg(nullptr),
      m_statusIcon(nullptr),
      m_dockIcon(nullptr),
      m_initializing(true),
      m_language(wxLANGUAGE_ENGLISH),
      m_tickCount(0),
      m_tickLimit(5),
      m_bucketMenuActive(false),
      m_awaitingRemembered(false),
      m_shutdownRequested(false)
{
}

KTBApp::~KTBApp()
{
    m_timer.Stop();
    m_rememberedWait.Stop();
    m_shutdownTimer.Stop();
    m_warningTimer.Stop();
    m_lockTimer.Stop();
    m_controller.SetListener(nullptr);
    m_controller.SetQueries(nullptr);
    m_controller.SetStore(nullptr);
}

void KTBApp::DetectLanguage()
{
    m_language = KTBDetectLanguage(KTBGetExecutableDir(argc > 0 ? wxString(argv[0]) : wxString()) + "/LANG");
}

bool KTBApp::OnInit()
{
    InitLogAndLanguage();
    if (!TakeSingleInstanceLock())
        return false;
    // A copy that was killed may have left a page holding a live session token.
    DesktopOpener::RemoveLeftovers();
    // Only the copy that runs puts its icon up; a second start says so and ends.
    CreateTaskBarIcons();
    if (!wxApp::OnInit())
        return false;

    g_app = &wxGetApp();
    // First, so that SIGTERM/SIGINT during the slower steps below still end the
    // program through its shut-down (the library delivers them from the main
    // loop, once start-up has returned).
    InstallTerminateHandlers();
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxGIFHandler);

    OpenSettings();
    SetBucketMenuActive(false);
    CheckNICNumber();
    WBKTBInitWiz_GoSetup::SetTickInterval(StartupTickInterval());
    CreateWindows();
    // A save that failed is said in a window from now on (one that failed
    // before, at once).
    m_saveProblems.SetListener(this);
    // Made before any device is asked, so start-up's slower steps come before
    // the first request goes out.
    CreateUploadQueue();
    WireController();
    if (m_instanceChecker) {
        m_lockTimer.SetOwner(this, ID_LOCK_TIMER);
        m_lockTimer.Start(2000);
    }
    if (m_settings->HasSelected())
        ContactRememberedDevice();
    else
        StartSearch();
    // From now on, devices whose uploads wait are looked for until found.
    m_controller.GetAskingSchedule().SetLongestMs(AskingLongestMs());
    m_controller.StartAsking();

    CreateDropWindow();
    // Then the saved uploads come back, read on a thread of the queue with
    // their rows filled in as they arrive; the upload worker starts on them
    // once they are all in.
    m_uploadQueue->LoadTasks();

    if (!m_awaitingRemembered && !IsMainScreenShown())
        StartStartupTimer();

    m_initializing = false;
#ifdef BRAMBLE_TEST_HOOKS
    // A toolkit assertion for the tests to see it logged, and no window shown.
    if (std::getenv("BRAMBLE_TEST_ASSERT_AT_START"))
        wxFAIL_MSG("provoked for a test (BRAMBLE_TEST_ASSERT_AT_START)");
#endif
    return true;
}

// Diagnostics go to stderr from the first line on (the user sees no log
// window); the interface language from the "LANG" file beside the program.
void KTBApp::InitLogAndLanguage()
{
    delete wxLog::SetActiveTarget(KTBNewLogTarget());
    DetectLanguage();
    KTBSetCtypeUTF8();
    wxSystemOptions::SetOption("mac.listctrl.always_use_generic", 1);
    KTBInitLocale(m_locale, m_language, KTBGetExecutableDir(argc > 0 ? wxString(argv[0]) : wxString()));
}

// False (after telling the user) when another instance of this user runs,
// or when no lock at all can be taken (then nothing would keep a second
// instance from sending the same uploads). A lock left behind by an instance
// that ended without its shut-down is taken over through the lock itself (see
// InstanceLock); besides the usual file, every start takes a lock in the
// settings folder, where nobody else can put anything in its place.
bool KTBApp::TakeSingleInstanceLock()
{
    if (!UseSingleInstanceCheck())
        return true;
    const wxString path = wxGetHomeDir() + "/" + GetAppName() + "-" + wxGetUserId();
    m_instanceChecker = new SingleInstance;
    const SingleInstance::Outcome outcome = m_instanceChecker->Take(path, KTBSettings(wxGetHomeDir()).GetConfigDir());
    if (outcome == SingleInstance::ALONE)
        return true;
    if (outcome == SingleInstance::OTHER_RUNS)
        ShowToolkitMessage(nullptr, _("Another NAS Bramble Utility exists and is running."), _("Caution!"),
                           wxICON_INFORMATION);
    else
        ShowToolkitMessage(nullptr,
                           wxString::Format(_("NAS Bramble Utility does not start: it cannot make sure that no other "
                                              "copy of it runs, as none of its locks can be taken (%s).\n\nRemove %s, "
                                              "which the program did not make, and start it again."),
                                            m_instanceChecker->Why(), path),
                           _("Caution!"), wxICON_ERROR);
    delete m_instanceChecker;
    m_instanceChecker = nullptr;
    return false;
}

// Settings folder (0700) and file (0600), remembered passwords in the
// desktop's secret store where one is reachable.
void KTBApp::OpenSettings()
{
    // Where the store cannot keep a password, the settings and the upload queue keep it
    // in their files; the user is told once, in plain words.
    m_secrets = SecretStore::TellingFallback(SecretStore::CreateSystem(), [this] {
        PostToMainThread([this] {
            WarnUser(wxString::Format(_("The desktop's secret store could not keep a password. Passwords are kept "
                                        "in the settings folder %s instead, not encrypted, in files only you can "
                                        "read."),
                                      m_configDir));
        });
    });
    m_settings.reset(new KTBSettings(wxGetHomeDir(), m_secrets));
    m_settings->SetSaveProblems(&m_saveProblems);
    m_settings->Open();
    // Each save waits for the disk (a power cut leaves the old or the new
    // file): not on the main thread.
    m_settings->SaveInBackground();
    if (m_settings->SettingsLost())
        WarnDamagedFile(wxString::Format(_("Some settings could not be read from the damaged file %s and are lost."),
                                         m_settings->GetConfigFile()),
                        m_settings->DamagedCopy());
    m_configDir = m_settings->GetConfigDir();
    // The device's admin PIN for the share-list request is a setting, not a constant.
    ShareListPacket::SetAdminPassword(m_settings->GetDeviceAdminPin());
}

// The controller's windows, queries and store: once the upload door exists,
// which takes the disputes the store kept (before any answer is read).
void KTBApp::WireController()
{
    m_controller.SetListener(this);
    m_controller.SetQueries(this);
    m_controllerStore.reset(new WBKTBSettingsStore(*m_settings));
    m_controller.SetStore(m_controllerStore.get());
}

// The main screen; the device list takes it as its parent. Its tool buttons
// keep their logins in the settings file. Both stay hidden. The settings
// dialog is made by the main screen when it is first asked for: its radio
// buttons alone would bring in the theme's SVG renderer at start-up.
void KTBApp::CreateWindows()
{
    m_mainDlg = new WBKTB_MainDlg(*this, nullptr);
    m_mainDlg->GetToolServices().settings = m_settings.get();
    m_mainDlg->m_netDriveDlg = new KTBMapNetDriveDlg(*this, m_mainDlg);   // kept hidden; nothing shows it
    m_seekerDlg = new WBKTB_SeekerDlg(*this, MainWindow(), ID_SEEKERDLG);
}

// The upload queue's window, hidden, and the engine that holds its jobs. The
// window is the engine's message sink, so it exists first.
void KTBApp::CreateUploadQueue()
{
    m_jobQueueDlg = new DorvikJobQueueDlg(*this, MainWindow(), ID_DORVIK_JOBQUEUE);
    DorvikUploadQueue::Setup setup;
    setup.settings = m_settings.get();
    setup.sink = m_jobQueueDlg;
    setup.taskFile = GetConfigDir() + wxFileName::GetPathSeparator() + "DorvikTask.conf";
    setup.secrets = m_secrets;
    setup.saveProblems = &m_saveProblems;
    // The locks are looked at before each save and each transfer's start too:
    // a copy started since they were removed may hold new ones.
    setup.alone = [checker = m_instanceChecker] { return !checker || checker->Keep() != SingleInstance::OTHER_RUNS; };
    setup.damagedTaskFile = [this, file = setup.taskFile](const TaskFileLoadReport& report) {
        if (report.UploadsLost())
            WarnDamagedFile(wxString::Format(_("Some saved uploads could not be read from the damaged file %s and "
                                               "are missing from the queue."),
                                             file),
                            report.copyPath);
    };
    // Files beyond what the queue can give back at the next start are refused in words.
    setup.queueFull = [this](size_t notQueued) {
        WarnUser(wxString::Format(wxPLURAL("The upload queue keeps at most %zu files, so %zu file of this drop was "
                                           "not queued; the log names it. Drop it again once some uploads have "
                                           "finished.",
                                           "The upload queue keeps at most %zu files, so %zu files of this drop were "
                                           "not queued; the log names them. Drop them again once some uploads have "
                                           "finished.",
                                           notQueued),
                                  DorvikTaskFile::MAX_JOBS, notQueued));
    };
    // A login on a new connection waits for the device's answer to a request
    // sent from the main loop; what the worker finds of a device is shown there.
    setup.askDevice = [this](const wxString& mac, const wxString&) {
        CallAfter([this, mac] { m_controller.AskForLogin(mac); });
    };
    setup.doorChanged = [this](const wxString& mac) { CallAfter([this, mac] { m_controller.OnDoorChanged(mac); }); };
    m_uploadQueue.reset(new DorvikUploadQueue(setup));
    m_uploadQueue->SetRefusalPauseMs(RefusalPauseMs());
    m_uploadQueue->SetFtpTimeoutMs(FtpTimeoutMs());
    m_jobQueueDlg->SetQueue(m_uploadQueue.get());
}

// The drop window at its remembered place (above the main screen's own
// windows), shown when an importer login is saved; drops go to the upload queue.
void KTBApp::CreateDropWindow()
{
    wxPoint at(3, 10);
    if (m_settings->HasDorvikPosition())
        at = wxPoint(m_settings->GetDorvikX(), m_settings->GetDorvikY());
    m_bucket = new DorvikBucket(*this, MainWindow(), ID_DORVIK_BUCKET, at,
                                m_settings->GetDorvikStayOnTop() ? wxSTAY_ON_TOP : 0);
    m_bucket->SetJobQueue(m_jobQueueDlg, m_uploadQueue.get());
    m_bucket->Show(m_settings->HasDorvikLogin());
}

// Asks the remembered device for its settings. Its main screen shows as soon
// as the answer is filed (OnSelectedDeviceChanged), at the latest after the wait.
void KTBApp::ContactRememberedDevice()
{
    m_settings->RemoveForeignDorvikLogin();
    unsigned char mac[6];
    m_settings->GetSelectedMACBytes(mac);
    m_awaitingRemembered = true;
    m_rememberedWait.SetOwner(this, ID_REMEMBERED_WAIT_TIMER);
    m_rememberedWait.StartOnce(RememberedWaitMs());
    m_controller.ContactRemembered(mac, m_settings->GetSelectedModelID(), RememberedWaitMs());
}

void KTBApp::StartSearch()
{
    // A "/Selected" group whose MAC is not a MAC text names no device:
    // drop it so that every reader agrees nothing is remembered.
    if (m_settings->HasRememberedDevice())
        m_controller.ClearSelected();
    m_controller.StartDiscovery();
}

// Shows the device list on the sixth tick unless the main screen appeared before.
void KTBApp::StartStartupTimer()
{
    m_timer.SetOwner(this, ID_APP_TIMER);
    m_tickCount = 0;
    m_tickLimit = 5;
    m_timer.Start(StartupTickInterval(), wxTIMER_CONTINUOUS);
}

void KTBApp::InstallTerminateHandlers()
{
    m_modals.reset(new OpenModalDialogs);
    m_modals->Register();
    m_popups.reset(new OpenPopupMenus);
    m_shutdownTimer.SetOwner(this, ID_SHUTDOWN_TIMER);
#ifdef __UNIX__
    // Told on the main thread, from whatever event loop runs.
    m_signalSource.reset(TerminateSignals::Install());
#endif
}

void KTBApp::ShowRememberedMainScreen()
{
    if (!m_awaitingRemembered)
        return;
    m_awaitingRemembered = false;
    m_rememberedWait.Stop();
    OpenModalDialogs::WhenNoModal([this] {
        if (wxWindow* main = MainWindow()) {
            main->Show(true);
            SetTopWindow(main);
        }
    });
}

void KTBApp::OnRememberedWaitTimer(wxTimerEvent& WXUNUSED(event))
{
    // The controller decides first whether the device moved, so that the main
    // screen shows it where it is now (or the device list opens instead).
    m_controller.EndRememberedWait();
    ShowRememberedMainScreen();
}

void KTBApp::OnTimer(wxTimerEvent& WXUNUSED(event))
{
    if (IsMainScreenShown()) {
        m_timer.Stop();
        return;
    }
    if (++m_tickCount > m_tickLimit) {
        m_timer.Stop();
        OpenModalDialogs::WhenNoModal([this] {
            if (m_seekerDlg && !IsMainScreenShown())
                m_seekerDlg->Show(true);
        });
    }
}

void KTBApp::RequestShutdown(bool fromOutside)
{
    m_shutdownRequested = true;
    m_endAskedFromOutside = m_endAskedFromOutside || fromOutside;
    // The last word at exit is not waited for once the end is asked again.
    if (m_exitWarning && m_exitWarning->IsModal())
        m_exitWarning->EndModal(wxID_OK);
    // The loops of open popups and popup menus end first; the main loop is
    // left from the main loop itself, once control is back there.
    if (m_popups)
        m_popups->EndAll();
    if (m_modals)
        m_modals->EndAll();
    if (!m_shutdownTimer.IsRunning())
        m_shutdownTimer.Start(20, wxTIMER_CONTINUOUS);
}

void KTBApp::OnShutdownTimer(wxTimerEvent& WXUNUSED(event))
{
    if ((m_modals && !m_modals->Empty()) || wxEventLoopBase::GetActive() != GetMainLoop())
        return;
    m_shutdownTimer.Stop();
    ExitMainLoop();
}

void KTBApp::CheckNICNumber()
{
    const std::vector<Adapter>& adapters = m_controller.GetAdapters();
    for (size_t i = 0; i < adapters.size(); ++i) {
        const wxString ip = adapters[i].GetIP();
        if (ip == "0.0.0.0" || ip == "127.0.0.1")
            continue;
        if (m_controller.SelectAdapter((int)i) != 0)
            wxLogError("Network socket initialization failed. (%s)", adapters[i].GetDisplayName());
        return;
    }
    wxLogError("Active NIC is 0");
}

// The menu-bar icon; a dock exists on macOS only. They offer no menu until
// start-up has finished (m_initializing).
void KTBApp::CreateTaskBarIcons()
{
    const wxIcon icon(app_icon);
#ifdef __WXOSX__
    m_statusIcon = new WBKTBTaskBarIcon(*this, wxTBI_CUSTOM_STATUSITEM);
    m_statusIcon->SetIcon(icon, "SORBEL_NAS_TOOL");
    m_dockIcon = new WBKTBTaskBarIcon(*this, wxTBI_DOCK);
    m_dockIcon->SetIcon(icon, "SORBEL_NAS_TOOL");
#else
    m_statusIcon = new WBKTBTaskBarIcon(*this, wxTBI_DEFAULT_TYPE);
    m_statusIcon->SetIcon(icon, "SORBEL_NAS_TOOL");
#endif
}

void KTBApp::ExitFromMenu()
{
    // The same shut-down as from outside: what the windows keep is saved on
    // the way out (OnExit), whichever way the end was asked for.
    wxLogMessage("Exit chosen in the icon's menu: the program ends.");
    RequestShutdown();
}

void KTBApp::UserClosedWindow()
{
    if (wxTaskBarIcon::IsAvailable())
        return;
    wxLogMessage("A window was closed and no tray holds the program's icon: the program ends.");
    RequestShutdown();
}

wxMenu* KTBApp::CreateTrayMenu()
{
    return WBKTBTaskBarIcon::CreateMenu(*this);
}

void KTBApp::RunTrayCommand(int id)
{
    WBKTBTaskBarIcon::RunMenuCommand(*this, id);
}

void KTBApp::StopWorkerThreads()
{
    // The add-file worker first: the batches still waiting become jobs, kept
    // by the task file. A queue command under way ends next; then the upload
    // worker, whose job in hand is left paused. A load of the task file still
    // under way ends first: what it has not read stays in the file.
    if (m_uploadQueue)
        m_uploadQueue->StopLoad();
    if (m_bucket)
        m_bucket->StopAddFileThread();
    if (m_jobQueueDlg)
        m_jobQueueDlg->WaitForCommand();
    if (m_uploadQueue)
        m_uploadQueue->StopFTPThread();
}

int KTBApp::OnExit()
{
    m_timer.Stop();
    m_rememberedWait.Stop();
    m_shutdownTimer.Stop();
    m_warningTimer.Stop();
    m_lockTimer.Stop();
    if (m_modals)
        m_modals->Unregister();
    m_popups.reset();
    m_signalSource.reset();
    // Saves that fail from here on are logged; no window would show.
    m_saveProblems.SetListener(nullptr);

    // Workers first: they read the job list and the settings.
    StopWorkerThreads();
    // The drop window's close keeps its position for the next start: asked
    // here, before the settings are written, it is kept however the end came.
    if (wxTopLevelWindow* drop = DropWindow())
        drop->Close(false);
    // Then the unfinished uploads go to the task file (after a load still
    // under way, and only when it lacks a change), before the settings the
    // engine reads are flushed and closed.
    if (m_uploadQueue) {
        if (!m_uploadQueue->FlushTasks() && !m_otherCopyRuns) {
            wxLogError("The unfinished uploads could not be saved in %s: they are not kept for the next start.",
                       m_configDir);
            TellExitSaveFailed(wxString::Format(
                _("The unfinished uploads cannot be saved in %s, so they are not kept for the next start."),
                m_configDir));
        }
        if (m_bucket)
            m_bucket->SetJobQueue(m_jobQueueDlg, nullptr);
        if (m_jobQueueDlg)
            m_jobQueueDlg->SetQueue(nullptr);
        m_uploadQueue.reset();
    }

    m_controller.SetListener(nullptr);
    m_controller.SetQueries(nullptr);
    m_controller.SetStore(nullptr);
    m_controllerStore.reset();
    if (m_settings) {
        const bool saved = m_settings->Flush(true);
        if (!saved)
            TellExitSaveFailed(wxString::Format(_("The settings cannot be saved in %s, so what was changed in them "
                                                  "while the program ran is lost."),
                                                m_settings->GetConfigFile()));
        m_settings->Close();
        m_settings.reset();
    }
    delete m_instanceChecker;
    m_instanceChecker = nullptr;
    for (WBKTBTaskBarIcon** icon : {&m_statusIcon, &m_dockIcon}) {
        if (*icon)
            (*icon)->RemoveIcon();
        delete *icon;
        *icon = nullptr;
    }

    return wxApp::OnExit();
}

void KTBApp::TellExitSaveFailed(const wxString& text)
{
    // Shown before the program ends, as other failed saves are; the modal
    // hook no longer refuses it. Nobody may be there to close it when the
    // end came from outside: then it closes by itself.
    MessageBoxDlg box(nullptr, text, _("Warning"), wxICON_WARNING);
    if (m_endAskedFromOutside)
        box.CloseAfter(5000);
    m_exitWarning = &box;
    box.ShowModal();
    m_exitWarning = nullptr;
}

void KTBApp::OnEndSession(wxCloseEvent& WXUNUSED(event))
{
    wxLogMessage("The desktop session ends: the program ends.");
    m_endAskedFromOutside = true;
    Exit();
}

wxString KTBApp::GetConfigDir()
{
    return m_configDir;
}

wxWindow* KTBApp::MainWindow()
{
    return m_mainDlg;
}

wxDialog* KTBApp::CreateWizardPages(WBKTB_MainDlg* mainDlg)
{
    return mainDlg ? ::CreateWizardPages(*mainDlg) : nullptr;
}

wxTopLevelWindow* KTBApp::DropWindow()
{
    if (!m_mainDlg)
        return nullptr;
    for (wxWindow* child : m_mainDlg->GetChildren())
        if (child->GetId() == ID_DORVIK_BUCKET)
            return dynamic_cast<wxTopLevelWindow*>(child);
    return nullptr;
}

void KTBApp::OnSetupProgress(int percent)
{
    if (WizardPages().goSetup)
        WizardPages().goSetup->SetProgress(percent);
}

void KTBApp::OnSetupStep(const wxString& text)
{
    if (WizardPages().goSetup)
        WizardPages().goSetup->SetStatusText(text);
}

void KTBApp::OnSetupReportHeard()
{
    if (WizardPages().goSetup)
        WizardPages().goSetup->ResetTimeout();
}

const KTBWizardPages& KTBApp::WizardPages()
{
    static const KTBWizardPages none;
    return m_mainDlg ? m_mainDlg->GetWizardPages() : none;
}

void KTBApp::UploadLoginSaved()
{
    if (m_uploadQueue)
        m_uploadQueue->NewLogin();
}

bool KTBApp::IsMainScreenShown()
{
    wxWindow* main = MainWindow();
    return main && main->IsShown();
}

void KTBApp::OnDeviceListChanged()
{
    if (m_seekerDlg)
        m_seekerDlg->UpdateList();
}

bool KTBApp::MayAutoSelect()
{
    return m_seekerDlg && m_seekerDlg->m_autoSelect;
}

void KTBApp::OnSelectedDeviceChanged()
{
    if (m_mainDlg)
        m_mainDlg->RefreshInfo();
    // The controller refreshes the main screen once it has filed an answer
    // of the selected device: the remembered device has answered.
    ShowRememberedMainScreen();
}

void KTBApp::ShowMainScreen()
{
    if (MainWindow()) {
        OnSelectedDeviceChanged();
        OpenModalDialogs::WhenNoModal([this] {
            if (wxWindow* main = MainWindow())
                main->Show(true);
        });
    }
}

void KTBApp::OnNetworkSettingsDone(const NAS& answer)
{
    if (WizardPages().checkNet)
        WizardPages().checkNet->OnConfigDone(answer);
}

void KTBApp::OnNetworkSettingsFailed()
{
    if (WizardPages().checkNet)
        WizardPages().checkNet->OnConfigFailed();
}

std::vector<wxString> KTBApp::DevicesUploadsWaitFor()
{
    return m_uploadQueue ? m_uploadQueue->DevicesWaitedFor() : std::vector<wxString>();
}

bool KTBApp::IsAdminPasswordEntered()
{
    return WizardPages().passwd && WizardPages().passwd->IsPasswordEntered();
}

void KTBApp::OnDeviceClaimed(const DeviceClaim& WXUNUSED(claim))
{
    // A storm of claims makes one look at them after the receive path has returned; the
    // controller keeps each claimed device's latest claim, so nothing piles up here.
    if (m_claimsPosted)
        return;
    m_claimsPosted = true;
    PostToMainThread([this]() {
        m_claimsPosted = false;
        ShowWarnings();
    });
}

void KTBApp::OnSelectionWithdrawn()
{
    OpenModalDialogs::WhenNoModal([this] {
        if (wxWindow* main = MainWindow())
            main->Hide();
        if (m_seekerDlg)
            m_seekerDlg->ShowSeeker(false);
    });
}

void KTBApp::OnRememberedDeviceDisputed(const wxString& WXUNUSED(mac), const std::vector<wxString>& WXUNUSED(addresses),
                                        size_t WXUNUSED(more))
{
    // Nobody is taken for the device, and its uploads wait: the claim window,
    // over the device list, names every sender and lets the user take one.
    m_awaitingRemembered = false;
    m_rememberedWait.Stop();
    OpenModalDialogs::WhenNoModal([this] {
        if (wxWindow* main = MainWindow())
            main->Show(false);
        if (m_seekerDlg)
            m_seekerDlg->Show(true);
    });
}

void KTBApp::WarnUser(const wxString& text)
{
    // Any thread: kept on the main thread, and shown once a window is there.
    PostToMainThread([this, text]() {
        m_warnings.push_back(text);
        ShowWarnings();
    });
}

// Over the window the user sees first: at start-up a warning waits until the
// main screen or the device list shows, so that no window covers it.
void KTBApp::ShowWarnings()
{
    if (m_showingWarnings || m_shutdownRequested)
        return;
    // Not above a modal window: once it is answered (the warnings' own come one
    // at a time below).
    if (OpenModalDialogs::IsModalOpen()) {
        if (!m_warningsWaitForModal) {
            m_warningsWaitForModal = true;
            OpenModalDialogs::WhenNoModal([this] {
                m_warningsWaitForModal = false;
                ShowWarnings();
            });
        }
        return;
    }
    wxWindow* over = IsMainScreenShown() ? MainWindow() : m_seekerDlg && m_seekerDlg->IsShown() ? m_seekerDlg : nullptr;
    if (!over) {
        m_warningTimer.SetOwner(this, ID_WARNING_TIMER);
        if (!m_warningTimer.IsRunning())
            m_warningTimer.StartOnce(200);
        return;
    }
    // One window at a time; claims that came while one showed are shown after it.
    m_showingWarnings = true;
    ShowWarningWindows(
        m_controller, &m_warnings, over, [this] { return m_shutdownRequested; }, &m_toldClaims,
        [this] { return m_seekerDlg && m_seekerDlg->IsShown(); });
    m_showingWarnings = false;
}

void KTBApp::OnLockTimer(wxTimerEvent& WXUNUSED(event))
{
    const bool otherRuns = m_instanceChecker && m_instanceChecker->Keep() == SingleInstance::OTHER_RUNS;
    if (otherRuns == m_otherCopyRuns || !m_uploadQueue)
        return;
    m_otherCopyRuns = otherRuns;
    if (otherRuns) {
        // The transfer under way ends now (its job is left paused): the
        // other copy uploads the same queue. Nothing starts or is saved
        // meanwhile (Setup::alone).
        wxLogWarning("Another copy of the program took the single-instance locks: uploads stop in this one.");
        m_uploadQueue->StopFTPThread();
        WarnUser(_("Another NAS Bramble Utility exists and is running."));
    } else {
        wxLogMessage("The other copy of the program has ended: uploads go on in this one.");
        m_uploadQueue->StartFTPThread();
    }
}

void KTBApp::OnWarningTimer(wxTimerEvent& WXUNUSED(event))
{
    ShowWarnings();
}

void KTBApp::OnSaveProblem(const wxString& text)
{
    WarnUser(text);
}

void KTBApp::WarnDamagedFile(const wxString& lost, const wxString& copy)
{
    WarnUser(copy.empty() ? lost : lost + "\n" + wxString::Format(_("The file as it was is kept as %s."), copy));
}

bool KTBApp::IsUsersDevice(const wxString& mac)
{
    return m_uploadQueue && m_uploadQueue->IsUsersDevice(mac);
}

bool KTBApp::KnowsUsersDevices()
{
    // Asked from the main loop only, after start-up began the restore.
    return m_uploadQueue && !m_uploadQueue->IsLoading();
}

wxString KTBApp::DeviceHome(const wxString& mac, std::vector<wxString>* hosts)
{
    if (m_uploadQueue)
        return m_uploadQueue->DeviceHome(mac, hosts);
    if (hosts)
        hosts->clear();
    return wxString();
}

std::vector<KTBDispute> KTBApp::OpenDisputes()
{
    return m_uploadQueue ? m_uploadQueue->DeviceDisputes() : std::vector<KTBDispute>();
}

KTBApp::DoorWait KTBApp::DeviceDoorWait(const wxString& mac)
{
    if (!m_uploadQueue)
        return DoorWait::None;
    // As the upload queue's rows say it (UploadJobList::RowStatusText).
    switch (m_uploadQueue->DeviceState(mac)) {
    case UploadDoor::State::NotPlaced:
        return DoorWait::Looking;
    case UploadDoor::State::Heard:
        return DoorWait::Checking;
    default:
        return DoorWait::None;
    }
}

PlacementWaits::Outcome KTBApp::OnDevicePlaced(const wxString& mac, const wxString& address, bool chosen)
{
    if (!m_uploadQueue)
        return PlacementWaits::Outcome::Placed;
    // Where it was placed in this run, reached there since or not.
    wxString before;
    m_uploadQueue->DeviceState(mac, &before);
    const UploadDoor::State now =
        m_uploadQueue->PlaceDevice(mac, address, chosen ? UploadDoor::By::Choice : UploadDoor::By::Wait);
    if (now == UploadDoor::State::Placed)
        m_toldDisputed.erase(mac);
    else if (!chosen && now == UploadDoor::State::Disputed && !before.empty() && m_controller.IsUsersDevice(mac) &&
             m_toldDisputed.insert(mac).second) {
        // No claim window tells of this one: a single host answers, at
        // another address than where the device was placed in this run (also
        // when it could not be reached there since). Only the user can tell a
        // device that moved from another host. The device by the name its
        // answer gave, where it gave one, and by its MAC.
        const wxString name = m_controller.HostNameAt(mac, address);
        const wxString device = name.empty() ? mac : wxString::Format("%s (%s)", name, mac);
        WarnUser(wxString::Format(_("The device %s now answers alone from %s, but its uploads went to %s before. "
                                    "They wait until you choose: if %s is your device's address (as the device or "
                                    "your router shows it), open DER Edider and connect to the device there."),
                                  device, address, before, address));
    }
    return m_uploadQueue->PlacedAs(mac, address, before);
}

void KTBApp::OnDeviceHeard(const wxString& mac)
{
    if (m_uploadQueue)
        m_uploadQueue->DeviceHeard(mac);
}

void KTBApp::OnDeviceUnheard(const wxString& mac)
{
    if (m_uploadQueue)
        m_uploadQueue->DeviceUnheard(mac);
}

void KTBApp::OnDeviceAnswered(const wxString& mac, const wxString& address)
{
    if (m_uploadQueue)
        m_uploadQueue->DeviceAnswered(mac, address);
}

void KTBApp::OnDeviceAway(const wxString& mac, const wxString& host)
{
    if (m_uploadQueue)
        m_uploadQueue->DeviceAway(mac, host);
}

void KTBApp::OnDisputeKept(const KTBDispute& dispute)
{
    if (m_uploadQueue)
        m_uploadQueue->KeepDevice(dispute.mac, dispute.home, dispute.hosts);
}

void KTBApp::OnDisputeDropped(const wxString& mac)
{
    if (m_uploadQueue)
        m_uploadQueue->DropDispute(mac);
}

void KTBApp::OnDeviceDisputed(const wxString& mac)
{
    if (m_uploadQueue)
        m_uploadQueue->DisputeDevice(mac);
}

void KTBApp::OnDeviceRekeyed(const wxString& mac)
{
    m_toldDisputed.erase(mac);
    if (m_uploadQueue)
        m_uploadQueue->RekeyDevice(mac);
}
