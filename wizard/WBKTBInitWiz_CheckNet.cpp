#include "wizard/WBKTBInitWiz_CheckNet.h"

#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "platform/ResourcePaths.h"
#include "ui/WBKTB_MainDlg.h"
#include "ui/WBKTB_PopWin.h"

#include <wx/animate.h>
#include <wx/log.h>
#include <wx/translation.h>

wxBEGIN_EVENT_TABLE(WBKTBInitWiz_CheckNet, WBKTBInitWiz_PageBase)
    EVT_TIMER(ID_CHECKNET_TIMER, WBKTBInitWiz_CheckNet::OnTimer)
    EVT_CHAR_HOOK(WBKTBInitWiz_CheckNet::OnCharHook)
wxEND_EVENT_TABLE()

WBKTBInitWiz_CheckNet::WBKTBInitWiz_CheckNet(ShellHost& host, wxWindow* owner)
    : WBKTBInitWiz_PageBase(host, owner),
      m_animation(nullptr)
{
    SetPageTitle(_("Check Network Connection"));
    SetStep(1, 3);
    SetBtnPresentation(WIZ_BTN_BACK | WIZ_BTN_NEXT | WIZ_BTN_CANCEL);
    EnableAllBtns(false);
    m_allowBack = false;

    // The control takes the size of the animation it loads; without the file it stays
    // empty and the wait is the same.
    m_animation =
        new wxAnimationCtrl(this, wxID_ANY, wxNullAnimation, wxPoint(300, 162), wxDefaultSize, wxAC_DEFAULT_STYLE);
    {
        wxLogNull quiet;
        if (m_animation->LoadFile(ResourcePaths::Resolve(wxString(BRAMBLE_BUNDLE_PREFIX) + "resource/loading.gif")))
            m_animation->Play();
    }
    m_timer.SetOwner(this, ID_CHECKNET_TIMER);
}

WBKTBInitWiz_CheckNet::~WBKTBInitWiz_CheckNet()
{
    m_timer.Stop();
}

void WBKTBInitWiz_CheckNet::StartCheck()
{
    m_wait.Start();
    m_timer.Start(1000, wxTIMER_CONTINUOUS);
    // Nothing may close the wizard half-way through a wait.
    EnableCloseButton(false);
}

void WBKTBInitWiz_CheckNet::EndWait()
{
    m_wait.End();
    m_timer.Stop();
    if (WBKTBController* controller = Controller())
        controller->ClearAwaitNetConfig();
    EnableCloseButton(true);
}

void WBKTBInitWiz_CheckNet::OnTimer(wxTimerEvent&)
{
    if (m_wait.Tick())
        FailWait(wxTRANSLATE("Configuration timeout. Please try again."));
}

void WBKTBInitWiz_CheckNet::OnConfigFailed()
{
    if (m_wait.IsWaiting())
        FailWait(wxTRANSLATE("Network Setting failed. Please try again."));
}

void WBKTBInitWiz_CheckNet::FailWait(const char* message)
{
    // Timer and flag first: no tick and no late answer reaches the page while the
    // warning is open.
    EndWait();
    ShowWarning(wxGetTranslation(message));
    Show(false);
    if (m_prevPage)
        m_prevPage->Show(true);
}

void WBKTBInitWiz_CheckNet::OnConfigDone(const NAS& answer)
{
    if (!m_wait.IsWaiting())
        return;
    EndWait();
    NAS* selected = SelectedNAS();
    if (!selected) {
        // The selection was dropped while the wizard waited: nothing to go on with.
        CloseWithoutDevice();
        return;
    }
    ApplyConfirmedNetwork(*selected, answer);
    wxCommandEvent none(wxEVT_NULL, 0);
    OnNext(none);
}

void WBKTBInitWiz_CheckNet::EndPage()
{
    if (m_wait.IsWaiting())
        EndWait();
    WBKTBInitWiz_PageBase::EndPage();
}

void WBKTBInitWiz_CheckNet::OnCharHook(wxKeyEvent& event)
{
    // Escape would close the page under a running wait.
    if (event.GetKeyCode() == WXK_ESCAPE && m_wait.IsWaiting())
        return;
    event.Skip();
}
