// The modal login popup: asks for a user name and a password (and, by the flag
// word, "Remember me" and "Guest"), has the selected device check them and
// polls its answer once a second. ShowModal gives 0 when the device accepted
// the login, 1 when the user gave up.
#ifndef BRAMBLE_UI_WBKTB_POPLOGIN_H
#define BRAMBLE_UI_WBKTB_POPLOGIN_H

#include "ui/PopLoginLogic.h"

#include <wx/arrstr.h>
#include <wx/dialog.h>
#include <wx/timer.h>

class wxButton;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;
class ShellHost;

#define ID_POPLOGIN_USERNAME 16385
#define ID_POPLOGIN_PASSWORD 16386
#define ID_POPLOGIN_REMEMBER 16387
#define ID_POPLOGIN_GUEST 16388
#define ID_POPLOGIN_OK 16389
#define ID_POPLOGIN_CANCEL 16390
#define ID_POPLOGIN_TIMER 16391

// The device the popup logs in to. The default one sends through the
// host's controller and reads the controller's selected record.
class LoginChannel
{
public:
    virtual ~LoginChannel() {}
    virtual bool HasSelected() = 0;
    // 0 when the request went out; else -1 (no selected device) or the request's
    // build failure (NDU_ERR_..., nothing was sent).
    virtual int SendAuth(const wxString& user, const wxString& password, bool shareReq, bool ftpReq) = 0;
    // The popup stopped waiting without an answer: a late one must not count.
    virtual void CancelAuth() = 0;
    virtual int GetErrCode() = 0;
    virtual void SetErrCode(int code) = 0;
    virtual wxArrayString GetShareList() = 0;
};

class WBKTB_PopLogin : public wxDialog
{
public:
    WBKTB_PopLogin(ShellHost& host, wxWindow* parent, bool shareReq, bool ftpReq, wxString* user, wxString* password,
                   bool* remember, bool* guest, long flags, LoginChannel* channel = nullptr);
    virtual ~WBKTB_PopLogin();

    bool IsUsernameShown() const { return (m_flags & POPLOGIN_USERNAME_SHOWN) != 0; }
    bool IsUsernameReadOnly() const { return (m_flags & POPLOGIN_USERNAME_READONLY) != 0; }
    bool IsPasswordShown() const { return (m_flags & POPLOGIN_PASSWORD_SHOWN) != 0; }
    bool IsPasswordReadOnly() const { return (m_flags & POPLOGIN_PASSWORD_READONLY) != 0; }
    bool IsRememberShown() const { return (m_flags & POPLOGIN_REMEMBER_SHOWN) != 0; }
    bool IsRememberReadOnly() const { return (m_flags & POPLOGIN_REMEMBER_READONLY) != 0; }
    bool IsGuestShown() const { return (m_flags & POPLOGIN_GUEST_SHOWN) != 0; }
    bool IsGuestReadOnly() const { return (m_flags & POPLOGIN_GUEST_READONLY) != 0; }
    bool IsGuestOnly() const { return (m_flags & POPLOGIN_GUEST_ONLY) != 0; }

    // With false: all input controls and both buttons off for the wait. With
    // true (after a failed attempt): all six on, whatever the flag word says.
    void EnableControls(bool enable);
    bool CheckInput();
    void StartLogin();

    // Period of the polling timer; tests set it long and call OnTimer.
    static void SetTickInterval(int milliseconds);

    void OnPaint(wxPaintEvent& event);
    void OnInitDialog(wxInitDialogEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnGuestCheck(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxTextCtrl* GetUserText() const { return m_userText; }
    wxTextCtrl* GetPasswordText() const { return m_passwordText; }
    wxCheckBox* GetRememberCheck() const { return m_rememberCheck; }
    wxCheckBox* GetGuestCheck() const { return m_guestCheck; }
    wxButton* GetOkButton() const { return m_okButton; }
    wxButton* GetCancelButton() const { return m_cancelButton; }
    bool IsPolling() const { return m_timer.IsRunning(); }

private:
    void ShowWarning(const wxString& untranslated);
    // Stops the polling timer; a login still waited for is given up.
    void StopWaiting();
    void EndWith(int code);
    // After a failed attempt: the controls back on, the focus in `field` with its
    // text selected.
    void RetryAt(wxTextCtrl* field);
    void ApplyControlStates();

    wxString* m_user;
    wxString* m_password;
    bool* m_remember;
    bool* m_guest;
    long m_flags;
    bool m_shareReq;
    bool m_ftpReq;
    wxStaticText* m_userLabel;
    wxStaticText* m_passwordLabel;
    wxTextCtrl* m_userText;
    wxTextCtrl* m_passwordText;
    wxCheckBox* m_rememberCheck;
    wxCheckBox* m_guestCheck;
    wxButton* m_okButton;
    wxButton* m_cancelButton;
    LoginControls m_controls;
    LoginPoll m_poll;
    wxTimer m_timer;
    LoginChannel* m_channel;
    LoginChannel* m_ownChannel;

    wxDECLARE_EVENT_TABLE();
};

#endif
