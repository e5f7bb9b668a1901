// What the device list and the popups need from the application: the
// controller, the settings object and the main screen. The application object
// is the real host; tests install their own.
#ifndef BRAMBLE_UI_SHELLHOST_H
#define BRAMBLE_UI_SHELLHOST_H

class WBKTBController;
class KTBSettings;
class WBKTB_MainDlg;
class wxDialog;

class ShellHost
{
public:
    virtual ~ShellHost() {}
    virtual WBKTBController* GetController() = 0;
    // The settings object; null before start-up opened it and after shut-down.
    virtual KTBSettings* GetSettings() = 0;
    // Refreshes the main screen from the selected device and shows it.
    virtual void ShowMainScreen() = 0;
    virtual bool IsMainScreenShown() = 0;
    // The wizard applies its settings to the device from the summary page's Next until
    // the progress page ends the run; the menu-bar icon offers no menu meanwhile.
    virtual void SetWizardApplying(bool /*applying*/) {}
    // Called at every start of the initialisation wizard: makes its pages for
    // the main screen (its m_wiz... pointers) the first time, readies them for
    // a new run, and returns the welcome page; null where the host has no wizard.
    virtual wxDialog* CreateWizardPages(WBKTB_MainDlg* /*mainDlg*/) { return nullptr; }
};

// The host in use; null until one is installed.
ShellHost* GetShellHost();
void SetShellHost(ShellHost* host);

#endif
