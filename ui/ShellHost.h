// What the windows need from the application: the controller, the settings
// object and the main screen. Each window is given its host when it is made;
// the application object is the real host, tests pass their own.
#ifndef BRAMBLE_UI_SHELLHOST_H
#define BRAMBLE_UI_SHELLHOST_H

class NAS;
class WBKTBController;
class KTBSettings;
class WBKTB_MainDlg;
class wxDialog;
class wxMenu;

class ShellHost
{
public:
    virtual ~ShellHost() {}
    virtual WBKTBController* GetController() = 0;
    // The controller's selected device record; null without a controller or a selection.
    NAS* SelectedNAS();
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
    // The user closed the main screen, or the device list with no main screen
    // to follow it. Where the desktop shows no tray icon the program would go
    // on unseen: the application ends it then.
    virtual void UserClosedWindow() {}
    // The menu-bar icon's menu, for the drop window's right click: owned by
    // the caller, null while none is offered. RunTrayCommand runs the command
    // of one of its items' ids (the drop window passes on its menu events).
    virtual wxMenu* CreateTrayMenu() { return nullptr; }
    virtual void RunTrayCommand(int id) { (void)id; }
    // True while the drop window shows that menu as its right-click menu.
    virtual void SetBucketMenuActive(bool active) { (void)active; }
    // The user logged in to the device's uploads (the Dorvik login) and the
    // login was saved: uploads that ended because the device refused their
    // login go again with it.
    virtual void UploadLoginSaved() {}
};

#endif
