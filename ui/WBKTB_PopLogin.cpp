/*
 * Runs one login attempt at a time against a device and hands the outcome to the caller as the
 * dialog's result. OK checks the input, copies it to the caller's variables and sends the request
 * through a login channel; a timer then polls the channel's error code and share list until the
 * polling logic decides to wait, resend, accept or fail. A running timer is the mark that an
 * answer is awaited, so the cancelling and key handling code tests it. Failures show a warning,
 * switch the controls back on and leave the dialog open for another try. Which controls are shown
 * and enabled is worked out by the control-state object and only applied here.
 */
#include "ui/WBKTB_PopLogin.h"

#include "discovery/WBKTBController.h"
#include "ui/KTBLayoutFont.h"
#include "ui/KTBWindowPlace.h"
#include "ui/KTBWindowStyle.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_PopWin.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace
{
// Shared by all popups and read when a wait starts, so a change leaves a timer already running at
// its old period.
int s_tickInterval = 1000;

// Logs in through the application's controller and its selected record.
class ControllerLoginChannel : public LoginChannel
{
public:
    explicit ControllerLoginChannel(ShellHost& host) : m_host(host) {}
    bool HasSelected() override { return Selected() != nullptr; }
    int SendAuth(const wxString& user, const wxString& password, bool shareReq, bool ftpReq) override
    {
        WBKTBController* c = Controller();
        // Without a controller the result is -1, as for no selected device, so StartLogin's test
        // for non-zero covers both.
        return c ? c->SendAuth(user, password, shareReq, ftpReq) : -1;
    }
    void CancelAuth() override
    {
        if (WBKTBController* c = Controller())
            c->CancelAuth();
    }
    int GetErrCode() override
    {
        NAS* nas = Selected();
        // -1 is also what StartLogin writes before a wait, so a record that disappears meanwhile
        // reads like one whose code was just reset.
        return nas ? nas->GetErrCode() : -1;
    }
    void SetErrCode(int code) override
    {
        if (NAS* nas = Selected())
            nas->SetErrCode(code);
    }
    wxArrayString GetShareList() override
    {
        WBKTBController* c = Controller();
        return c ? c->GetSelectedShareList() : wxArrayString();
    }

private:
    // Controller and record are looked up at every call and not kept, so no pointer to a record
    // goes stale between two ticks.
    WBKTBController* Controller() { return m_host.GetController(); }
    NAS* Selected() { return m_host.SelectedNAS(); }

    ShellHost& m_host;
};
}

wxBEGIN_EVENT_TABLE(WBKTB_PopLogin, wxDialog)
    EVT_PAINT(WBKTB_PopLogin::OnPaint)
    EVT_INIT_DIALOG(WBKTB_PopLogin::OnInitDialog)
    EVT_CHAR_HOOK(WBKTB_PopLogin::OnCharHook)
    EVT_BUTTON(ID_POPLOGIN_OK, WBKTB_PopLogin::OnOK)
    EVT_BUTTON(ID_POPLOGIN_CANCEL, WBKTB_PopLogin::OnCancel)
    EVT_CLOSE(WBKTB_PopLogin::OnClose)
    EVT_CHECKBOX(ID_POPLOGIN_GUEST, WBKTB_PopLogin::OnGuestCheck)
    EVT_TIMER(ID_POPLOGIN_TIMER, WBKTB_PopLogin::OnTimer)
wxEND_EVENT_TABLE()

void WBKTB_PopLogin::SetTickInterval(int milliseconds)
{
    // Zero or a negative period falls back to one second: SetTickInterval(0) gives 1000.
    s_tickInterval = milliseconds > 0 ? milliseconds : 1000;
}

// The four value pointers may each be null. They are kept and written in OnOK, so what they point
// to must outlive the dialog's use. A channel passed in stays the caller's and must live as long
// as the popup.
WBKTB_PopLogin::WBKTB_PopLogin(ShellHost& host, wxWindow* parent, bool shareReq, bool ftpReq, wxString* user,
                               wxString* password, bool* remember, bool* guest, long flags, LoginChannel* channel)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               KTBTitledStyle(wxCAPTION | wxBORDER_NONE | wxWANTS_CHARS))
{
    SetSize(300, 203);
    SetTitle(_("Login"));

    m_user = user;
    m_password = password;
    m_remember = remember;
    m_guest = guest;
    m_shareReq = shareReq;
    m_ftpReq = ftpReq;
    m_flags = flags;
    // Stays null when the caller brought a channel, so the destructor's delete frees only one made
    // here.
    m_ownChannel = channel ? nullptr : new ControllerLoginChannel(host);
    m_channel = channel ? channel : m_ownChannel;

    const wxFont font = KTBLayoutFont(13);
    SetFont(font);

    m_userLabel =
        new wxStaticText(this, wxID_ANY, _("User Name"), wxPoint(20, 20), wxSize(100, 20), wxST_NO_AUTORESIZE);
    m_userLabel->SetFont(font);
    m_passwordLabel =
        new wxStaticText(this, wxID_ANY, _("Password"), wxPoint(20, 45), wxSize(100, 20), wxST_NO_AUTORESIZE);
    m_passwordLabel->SetFont(font);

    const bool rememberInit = remember ? *remember : false;
    const bool guestInit = guest ? *guest : false;
    // A saved name or password is filled in only when "Remember me" was set; otherwise the fields
    // start empty even if the caller's strings hold text.
    const wxString userInit = (rememberInit && user) ? *user : wxString();
    const wxString passwordInit = (rememberInit && password) ? *password : wxString();

    m_userText =
        new wxTextCtrl(this, ID_POPLOGIN_USERNAME, userInit, wxPoint(130, 19), wxSize(130, 20), wxTE_PROCESS_ENTER);
    m_passwordText = new wxTextCtrl(this, ID_POPLOGIN_PASSWORD, passwordInit, wxPoint(130, 44), wxSize(130, 20),
                                    wxTE_PROCESS_ENTER | wxTE_PASSWORD);

    m_rememberCheck = new wxCheckBox(this, ID_POPLOGIN_REMEMBER, _("Remember me"), wxPoint(20, 90), wxSize(150, 20));
    m_rememberCheck->SetFont(font);
    m_rememberCheck->SetValue(rememberInit);
    m_guestCheck = new wxCheckBox(this, ID_POPLOGIN_GUEST, _("Guest"), wxPoint(175, 90), wxSize(90, 20));
    m_guestCheck->SetFont(font);
    m_guestCheck->SetValue(guestInit);

    // Cancel, then OK at the right, in the words of every question of the program.
    m_cancelButton = new wxButton(this, ID_POPLOGIN_CANCEL, _("Cancel"), wxPoint(130, 140), wxSize(80, 30));
    // Starts at x 210, where Cancel ends (130 + 80), and ends at 290, level with the line drawn in
    // OnPaint.
    m_okButton = new wxButton(this, ID_POPLOGIN_OK, _("OK"), wxPoint(210, 140), wxSize(80, 30));

    m_timer.SetOwner(this, ID_POPLOGIN_TIMER);

    // A name the user cannot edit must appear even when "Remember me" was off and the field was
    // left empty above.
    if (IsUsernameReadOnly() && m_user)
        m_userText->ChangeValue(*m_user);
    // Ticked before the control states are built, because they start from the box's value.
    if (IsGuestOnly())
        m_guestCheck->SetValue(true);
    m_controls = LoginControls(m_flags, m_guestCheck->GetValue());
    const LoginControlStates& s = m_controls.States();
    // Visibility is set once, here; later state changes go through ApplyControlStates, which
    // alters only what is enabled.
    m_userText->Show(s.user.shown);
    m_passwordText->Show(s.password.shown);
    m_rememberCheck->Show(s.remember.shown);
    m_guestCheck->Show(s.guest.shown);
    ApplyControlStates();

    // Over the window that asked for the login, not where the window
    // manager would put a new window.
#ifdef __WXGTK__
    m_deferShow = false;   // its place holds: see KTBWindowPlace.h
#endif
    KTBPlaceCentredOver(this, parent);
}

WBKTB_PopLogin::~WBKTB_PopLogin()
{
    // A tick uses the channel, so the timer stops before the channel is deleted.
    m_timer.Stop();
    delete m_ownChannel;
}

void WBKTB_PopLogin::ApplyControlStates()
{
    const LoginControlStates& s = m_controls.States();
    m_userText->Enable(s.user.enabled);
    m_passwordText->Enable(s.password.enabled);
    m_rememberCheck->Enable(s.remember.enabled);
    m_guestCheck->Enable(s.guest.enabled);
    m_okButton->Enable(s.buttons);
    m_cancelButton->Enable(s.buttons);
}

void WBKTB_PopLogin::EnableControls(bool enable)
{
    if (enable)
        m_controls.AttemptEnded();
    else
        m_controls.AttemptStarted();
    ApplyControlStates();
}

void WBKTB_PopLogin::RetryAt(wxTextCtrl* field)
{
    // Comes first because a disabled field cannot take the focus, and the test below would turn it
    // away.
    EnableControls(true);
    // The wait disabled the field that had the focus: typing goes on where the
    // attempt failed, over what was typed there (a hidden field leaves it to the other).
    if (!field->IsShown())
        field = field == m_userText ? m_passwordText : m_userText;
    if (!field->IsShown() || !field->IsEnabled())
        return;
    field->SetFocus();
    field->SelectAll();
}

void WBKTB_PopLogin::OnInitDialog(wxInitDialogEvent& WXUNUSED(event)) {}

void WBKTB_PopLogin::EndWith(int code)
{
    // EndModal is valid only while ShowModal runs; a popup shown without it just hides, and the
    // code is dropped.
    if (IsModal())
        EndModal(code);
    else
        Hide();
}

void WBKTB_PopLogin::OnCancel(wxCommandEvent& WXUNUSED(event))
{
    // The Cancel button is off during a wait, but Escape also arrives here, so a login may still
    // be pending.
    StopWaiting();
    EndWith(1);
}

void WBKTB_PopLogin::OnClose(wxCloseEvent& WXUNUSED(event))
{
    StopWaiting();
    EndWith(1);
}

void WBKTB_PopLogin::StopWaiting()
{
    // No running timer means no answer is awaited, so cancelling before OK or after a failed
    // attempt withdraws nothing.
    if (!m_timer.IsRunning())
        return;
    m_timer.Stop();
    m_channel->CancelAuth();
}

void WBKTB_PopLogin::OnGuestCheck(wxCommandEvent& event)
{
    m_controls.GuestToggled(event.IsChecked());
    ApplyControlStates();
}

void WBKTB_PopLogin::ShowWarning(const wxString& untranslated)
{
    // ShowModal handles events until the popup is dismissed, timer ticks included, so callers with
    // a running timer stop it first.
    WBKTB_PopWin popup(this, wxEmptyString, POPWIN_WARNING);
    popup.SetMessage(wxGetTranslation(untranslated));
    popup.ShowModal();
}

bool WBKTB_PopLogin::CheckInput()
{
    const wxString problem =
        LoginInputProblem(m_guestCheck->GetValue(), m_userText->GetValue(), m_passwordText->GetValue());
    if (problem.empty())
        return true;
    ShowWarning(problem);
    return false;
}

void WBKTB_PopLogin::OnOK(wxCommandEvent& WXUNUSED(event))
{
    if (!CheckInput())
        return;
    const bool guest = m_guestCheck->GetValue();
    // Written before the device has answered: after a refused login and a cancel the caller's
    // variables hold the values last tried, and only the dialog's result tells whether they were
    // accepted. A guest login empties both name and password.
    if (m_user)
        *m_user = guest ? wxString() : m_userText->GetValue();
    if (m_password)
        *m_password = guest ? wxString() : m_passwordText->GetValue();
    if (m_remember)
        *m_remember = m_rememberCheck->GetValue();
    if (m_guest)
        *m_guest = guest;
    // Reset here and not in StartLogin, because a resend also passes through StartLogin and must
    // keep its count.
    m_poll.Start();
    StartLogin();
}

void WBKTB_PopLogin::StartLogin()
{
    if (!m_channel->HasSelected()) {
        // Nothing to log in to: say so instead of waiting for an answer that cannot come.
        m_timer.Stop();
        ShowWarning(wxTRANSLATE("The NAS is not responding. Please check on it."));
        RetryAt(m_passwordText);
        return;
    }
    // Read from the controls again on each send; they are disabled during the wait, so a resend
    // carries the same input.
    const bool guest = m_guestCheck->GetValue();
    const int sent = m_channel->SendAuth(guest ? wxString() : m_userText->GetValue(),
                                         guest ? wxString() : m_passwordText->GetValue(), m_shareReq, m_ftpReq);
    if (sent != 0) {
        // Nothing went out, so no answer will come: say why instead of waiting.
        m_timer.Stop();
        ShowWarning(LoginSendProblem(sent));
        RetryAt(m_passwordText);
        return;
    }
    // Clears the code left by an earlier attempt before the first tick can take it for this one's
    // answer.
    m_channel->SetErrCode(-1);
    // Ticks go on until a handler stops them; with the default period the first look at the answer
    // comes a second after sending.
    m_timer.Start(s_tickInterval, wxTIMER_CONTINUOUS);
    EnableControls(false);
}

void WBKTB_PopLogin::OnTimer(wxTimerEvent& WXUNUSED(event))
{
    const LoginPoll::Action action = m_poll.OnTick(m_channel->GetErrCode(), m_channel->GetShareList());
    switch (action) {
    case LoginPoll::Wait:
        return;
    case LoginPoll::Resend:
        // StartLogin starts the timer again if the request goes out; if not, its warning appears
        // with no ticks running.
        m_timer.Stop();
        StartLogin();
        return;
    case LoginPoll::Accepted:
        m_timer.Stop();
        EndWith(0);
        return;
    case LoginPoll::NoResponse:
        // Still unanswered, so the login is also withdrawn at the channel; the other endings only
        // stop the timer.
        StopWaiting();
        ShowWarning(LoginMessageFor(action));
        RetryAt(m_passwordText);
        return;
    default:
        m_timer.Stop();
        ShowWarning(LoginMessageFor(action));
        // An unknown user puts the focus in the name field, any other refusal in the password
        // field.
        RetryAt(action == LoginPoll::NoSuchUser ? m_userText : m_passwordText);
        return;
    }
}

void WBKTB_PopLogin::OnCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE) {
        wxCommandEvent none;
        OnCancel(none);
        return;   // handled here; the dialog's own Escape handling must not end it again
    }
    if (key == WXK_RETURN) {
        // During the wait "OK" is off: a second confirm would send again and
        // start the wait and its re-attempt count over.
        if (!m_timer.IsRunning()) {
            wxCommandEvent none;
            OnOK(none);
        }
        return;   // a focused "OK" button must not confirm a second time
    }
    // Keys from the child controls are passed on, or typing would not reach the fields; a key
    // whose event object is the dialog itself ends here.
    if (event.GetEventObject() != this)
        event.Skip();
}

void WBKTB_PopLogin::OnPaint(wxPaintEvent& WXUNUSED(event))
{
    // A paint handler must create this object even if it draws nothing, or the window stays marked
    // for repainting.
    wxPaintDC dc(this);
    dc.SetPen(wxPen(wxColour(197, 207, 209), 1, wxPENSTYLE_SOLID));
    // Separates the check boxes, which end at y 110, from the buttons at 140, with 10 pixels free
    // at each side of the 300 wide window.
    dc.DrawLine(10, 130, 290, 130);
}
