/*
 * Shows a small dialog whose bar is pulsed by a 100 ms timer while work runs elsewhere. The Cancel
 * button and a close request both end in Cancel(), which runs the callback at most once. The popup
 * does not remove itself afterwards: its owner destroys it when the work has ended.
 */
#include "ui/KTBWaitPopup.h"

#include "ui/KTBWrapLabel.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

KTBWaitPopup::KTBWaitPopup(wxWindow* parent, const wxString& what, std::function<void()> onCancel)
    : wxDialog(parent, wxID_ANY, _("Please wait"), wxDefaultPosition, wxDefaultSize, wxCAPTION),
      m_timer(this),
      m_onCancel(std::move(onCancel))
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    wxStaticText* text = new wxStaticText(this, wxID_ANY, what);
    // Wrapped before SetSizerAndFit, which sizes the dialog from the text's final lines.
    KTBWrapLabel(text, FromDIP(320));
    sizer->Add(text, 0, wxALL, FromDIP(12));
    m_gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(FromDIP(320), -1));
    sizer->Add(m_gauge, 0, wxLEFT | wxRIGHT | wxEXPAND, FromDIP(12));
    sizer->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALL | wxALIGN_RIGHT, FromDIP(12));
    SetSizerAndFit(sizer);
    CentreOnParent();
    Bind(wxEVT_BUTTON, &KTBWaitPopup::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &KTBWaitPopup::OnClose, this);
    Bind(wxEVT_TIMER, &KTBWaitPopup::OnTick, this);
    m_timer.Start(100);
    wxBeginBusyCursor();
}

KTBWaitPopup::~KTBWaitPopup()
{
    m_timer.Stop();
    // Pairs with wxBeginBusyCursor in the constructor; wxWidgets counts these calls, so each popup
    // must end its own.
    wxEndBusyCursor();
}

void KTBWaitPopup::Cancel()
{
    if (m_cancelled)
        return;
    // Set before the callback, so a second request made while it runs returns at once.
    m_cancelled = true;
    FindWindow(wxID_CANCEL)->Disable();
    if (m_onCancel)
        m_onCancel();
}

void KTBWaitPopup::OnCancel(wxCommandEvent& WXUNUSED(event))
{
    Cancel();
}

void KTBWaitPopup::OnClose(wxCloseEvent& event)
{
    // The popup goes when the work has ended; closing it only asks for that.
    if (event.CanVeto())
        event.Veto();
    Cancel();
}

void KTBWaitPopup::OnTick(wxTimerEvent& WXUNUSED(event))
{
    m_gauge->Pulse();
}
