// The application object: owns the discovery controller, the settings, the
// single-instance checker and every long-lived window; runs start-up and
// shut-down. Windows reach it through the ShellHost they are given, the
// menu-bar icon through its TrayHost, the signal handler through g_app.
#ifndef BRAMBLE_APP_KTBAPP_H
#define BRAMBLE_APP_KTBAPP_H

#include "core/KTBSaveProblems.h"
#include "discovery/WBKTBController.h"
#include "discovery/WBKTBControllerListener.h"
#include "discovery/WBKTBControllerQueries.h"
#include "discovery/WBKTBSettingsStore.h"
#include "app/TrayHost.h"
#include "ui/ShellHost.h"

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/timer.h>

#include <memory>
#include <set>
#include <vector>

class KTBSettings;
class SecretStore;
class DorvikUploadQueue;
class SingleInstance;
class wxTopLevelWindow;
class wxWindow;
class MessageBoxDlg;
class wxDialog;
class WBKTB_SeekerDlg;

// Long-lived windows that later parts of the program provide. Until a window
// exists its pointer stays null and start-up goes on without it.
class WBKTB_MainDlg;
class DorvikJobQueueDlg;
class DorvikBucket;
class WBKTBTaskBarIcon;

#define ID_CONFIG_DLG 8449
#define ID_DORVIK_JOBQUEUE 8961
#define ID_DORVIK_BUCKET 4369
#define ID_APP_TIMER 6528
#define ID_REMEMBERED_WAIT_TIMER 6529
#define ID_SHUTDOWN_TIMER 6530
#define ID_WARNING_TIMER 6531
#define ID_LOCK_TIMER 6532

class OpenModalDialogs;
class OpenPopupMenus;
class wxEventLoopSource;

struct KTBWizardPages;

class KTBApp : public wxApp,
               public WBKTBControllerListener,
               public WBKTBControllerQueries,
               public ShellHost,
               public TrayHost,
               public KTBSaveProblemListener
{
public:
    KTBApp();
    virtual ~KTBApp();

    bool OnInit() override;
    int OnExit() override;
    // Traits whose log target (made whenever none is set, also during the
    // library's shut-down) writes to stderr: nothing logged opens a window.
    wxAppTraits* CreateTraits() override;
    // A toolkit assertion is logged, and the program goes on: a window of its
    // own would hold the program open (an exit asked by a signal too) until
    // someone answered it. The test builds' program ends at one instead when
    // BRAMBLE_TEST_FATAL_ASSERTS is set, so that a test fails on it.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override;

    void OnEndSession(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnRememberedWaitTimer(wxTimerEvent& event);
    void OnShutdownTimer(wxTimerEvent& event);
    void OnWarningTimer(wxTimerEvent& event);
    // Every few seconds: whether the single-instance locks are still this
    // copy's (SingleInstance::Keep); while another copy holds them, this one
    // uploads nothing.
    void OnLockTimer(wxTimerEvent& event);

    // SIGTERM/SIGINT (on the main thread): ends every modal loop and then the
    // main loop, so that OnExit runs as for the program's own exit.
    // fromOutside: asked by a signal or the end of the session, when nobody
    // may be there to close a window.
    void RequestShutdown(bool fromOutside = false);

    // WBKTBControllerListener: the controller's calls, forwarded to the windows.
    void OnDeviceListChanged() override;
    void OnSelectedDeviceChanged() override;
    // The user took a device: a later claim on it is told in a window again.
    void OnDeviceSelected() override
    {
        m_toldClaims.clear();
        ShowMainScreen();
    }
    void OnRememberedDeviceDisputed(const wxString& mac, const std::vector<wxString>& addresses, size_t more) override;
    // The upload door's word on a device (upload/UploadDoor.h).
    PlacementWaits::Outcome OnDevicePlaced(const wxString& mac, const wxString& address, bool chosen) override;
    void OnDeviceDisputed(const wxString& mac) override;
    void OnDeviceRekeyed(const wxString& mac) override;
    void OnDeviceAway(const wxString& mac, const wxString& host) override;
    void OnDisputeKept(const KTBDispute& dispute) override;
    void OnDisputeDropped(const wxString& mac) override;
    void OnDeviceHeard(const wxString& mac) override;
    void OnDeviceUnheard(const wxString& mac) override;
    void OnDeviceAnswered(const wxString& mac, const wxString& address) override;
    void OnDeviceClaimed(const DeviceClaim& claim) override;
    void OnSelectionWithdrawn() override;
    void OnNetworkSettingsDone(const NAS& answer) override;
    void OnNetworkSettingsFailed() override;
    // The wizard's progress page; a report before the pages exist goes nowhere.
    void OnSetupProgress(int percent) override;
    void OnSetupStep(const wxString& text) override;
    void OnSetupReportHeard() override;

    // WBKTBControllerQueries: the device list's auto-selection, the wizard's password
    // page (false before the pages exist).
    bool MayAutoSelect() override;
    bool IsAdminPasswordEntered() override;
    std::vector<wxString> DevicesUploadsWaitFor() override;
    // The upload door's record of each device (upload/UploadDoor.h).
    bool IsUsersDevice(const wxString& mac) override;
    // Once the saved jobs are all back.
    bool KnowsUsersDevices() override;
    wxString DeviceHome(const wxString& mac, std::vector<wxString>* hosts) override;
    std::vector<KTBDispute> OpenDisputes() override;
    DoorWait DeviceDoorWait(const wxString& mac) override;

    // KTBSaveProblemListener: the settings or the task file cannot be written.
    void OnSaveProblem(const wxString& text) override;

    // ShellHost
    void ShowMainScreen() override;
    WBKTBController* GetController() override { return &m_controller; }
    KTBSettings* GetSettings() override { return m_settings.get(); }
    bool IsMainScreenShown() override;
    wxDialog* CreateWizardPages(WBKTB_MainDlg* mainDlg) override;
    void UserClosedWindow() override;
    void SetWizardApplying(bool applying) override { m_initializing = applying; }
    wxMenu* CreateTrayMenu() override;
    void RunTrayCommand(int id) override;
    void SetBucketMenuActive(bool active) override { m_bucketMenuActive = active; }
    void UploadLoginSaved() override;

    // TrayHost (GetSettings above serves it too)
    bool IsInitializing() override { return m_initializing; }
    NAS* GetSelectedNAS() override { return m_controller.GetSelectedNAS(); }
    WBKTB_MainDlg* GetMainScreen() override { return m_mainDlg; }
    WBKTB_SeekerDlg* GetDeviceList() override { return m_seekerDlg; }
    // The drop window (a child of the main screen), null while it does not exist.
    wxTopLevelWindow* DropWindow() override;
    // The menu-bar icon's Exit: the shut-down above. OnExit stops the workers
    // and closes the drop window (which keeps its position) on every way out.
    void ExitFromMenu() override;

private:
    WBKTBController m_controller;
    SingleInstance* m_instanceChecker;
    DorvikBucket* m_bucket;
    DorvikJobQueueDlg* m_jobQueueDlg;
    WBKTB_MainDlg* m_mainDlg;
    WBKTB_SeekerDlg* m_seekerDlg;
    WBKTBTaskBarIcon* m_statusIcon;
    WBKTBTaskBarIcon* m_dockIcon;
    bool m_initializing;   // start-up until its end; the wizard while it applies its settings
    wxLocale m_locale;
    int m_language;
    wxString m_configDir;
    KTBSaveProblems m_saveProblems;           // the settings' and the task file's failed saves
    std::shared_ptr<SecretStore> m_secrets;   // remembered passwords: the settings' and the upload jobs'
    std::unique_ptr<KTBSettings> m_settings;
    std::unique_ptr<DorvikUploadQueue> m_uploadQueue;        // the jobs of m_jobQueueDlg; uses m_settings
    std::unique_ptr<WBKTBSettingsStore> m_controllerStore;   // the controller's keys in m_settings
    int m_tickCount;
    int m_tickLimit;
    wxTimer m_timer;
    bool m_bucketMenuActive;

    void CheckNICNumber();
    void CreateTaskBarIcons();
    void DetectLanguage();
    wxString GetConfigDir();
    bool UseSingleInstanceCheck() { return true; }

    // Start-up, in the order OnInit runs them.
    void InitLogAndLanguage();
    bool TakeSingleInstanceLock();
    void OpenSettings();
    void CreateWindows();
    void CreateUploadQueue();
    void WireController();
    void CreateDropWindow();
    void ContactRememberedDevice();
    void StartSearch();
    void StartStartupTimer();
    void InstallTerminateHandlers();

    // The remembered device's main screen: shown when the device's answer is
    // filed, at the latest when the wait timer ends.
    void ShowRememberedMainScreen();
    // The main screen as a plain window, null while it does not exist.
    wxWindow* MainWindow();
    // The wizard's pages, all null while the main screen does not exist.
    const KTBWizardPages& WizardPages();
    void StopWorkerThreads();
    // Says that a save at exit failed; a window that ends by itself when the
    // end was asked from outside.
    void TellExitSaveFailed(const wxString& text);

    // A warning in a message box over the main screen or the device list,
    // once one of them shows; any thread.
    void WarnUser(const wxString& text);
    void ShowWarnings();
    // What was lost from a damaged file (a sentence), and where its copy is
    // kept ("" when none could be made).
    void WarnDamagedFile(const wxString& lost, const wxString& copy);

    // True from the remembered device's configuration request until its main
    // screen is shown.
    bool m_awaitingRemembered;
    wxTimer m_rememberedWait;
    wxTimer m_lockTimer;
    bool m_otherCopyRuns = false;   // another copy took the single-instance locks
    bool m_shutdownRequested;
    bool m_endAskedFromOutside = false;
    wxTimer m_shutdownTimer;
    // The word that the settings' last save failed, while it shows at exit.
    MessageBoxDlg* m_exitWarning = nullptr;
    std::unique_ptr<OpenModalDialogs> m_modals;
    std::unique_ptr<OpenPopupMenus> m_popups;
    std::unique_ptr<wxEventLoopSource> m_signalSource;   // SIGTERM and SIGINT, read on the main loop
    // Warnings waiting for a window to show over (main thread).
    std::vector<wxString> m_warnings;
    wxTimer m_warningTimer;
    bool m_showingWarnings = false;
    bool m_warningsWaitForModal = false;   // ShowWarnings waits for the modal window open
    std::set<wxString> m_toldClaims;       // devices a window told of a claim on (ShowWarningWindows)
    bool m_claimsPosted = false;           // a look at the controller's claims is on its way
    // The user's devices whose uploads a wait left disputed (heard alone at a new
    // address), told once each until they are placed again.
    std::set<wxString> m_toldDisputed;

    wxDECLARE_EVENT_TABLE();
};

extern KTBApp* g_app;

wxDECLARE_APP(KTBApp);

#endif
