// What the menu-bar icon needs from the application: the pieces its menu is
// built from and its commands work on, and the program's end. The
// application object is the real host; tests pass their own.
#ifndef BRAMBLE_APP_TRAYHOST_H
#define BRAMBLE_APP_TRAYHOST_H

class KTBSettings;
class NAS;
class WBKTB_MainDlg;
class WBKTB_SeekerDlg;
class wxTopLevelWindow;

class TrayHost
{
public:
    virtual ~TrayHost() {}
    // Start-up until its end, and the wizard while it applies its settings:
    // the icon offers no menu meanwhile.
    virtual bool IsInitializing() = 0;
    // Each of these is null while it does not exist.
    virtual KTBSettings* GetSettings() = 0;
    virtual NAS* GetSelectedNAS() = 0;
    virtual WBKTB_MainDlg* GetMainScreen() = 0;
    virtual WBKTB_SeekerDlg* GetDeviceList() = 0;
    virtual wxTopLevelWindow* DropWindow() = 0;
    // The menu's Exit: the program's shut-down.
    virtual void ExitFromMenu() = 0;
};

#endif
