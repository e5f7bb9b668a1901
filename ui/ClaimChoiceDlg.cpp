#include "ui/ClaimChoiceDlg.h"

#include "ui/KTBLayoutFont.h"
#include "ui/KTBWrapLabel.h"
#include "ui/MessageBox.h"
#include "discovery/DeviceClaims.h"
#include "discovery/WBKTBController.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

ClaimChoiceDlg::ClaimChoiceDlg(wxWindow* parent, const wxString& text, const wxArrayString& senders)
    : wxDialog(parent, wxID_ANY, _("Warning"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_choice(senders)
{
    SetFont(KTBLayoutFont(12));
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    m_text = new wxStaticText(this, wxID_ANY, text);
    KTBWrapLabel(m_text, kTextWidth);
    {
        // Room for every wrapped line as the font sets them (a fallback font for
        // some scripts draws lines a little taller than the label reckons).
        wxClientDC dc(m_text);
        dc.SetFont(m_text->GetFont());
        const wxSize lines = dc.GetMultiLineTextExtent(m_text->GetLabel());
        const wxSize best = m_text->GetBestSize();
        m_text->SetMinSize(wxSize(std::max(best.x, lines.x), std::max(best.y, lines.y) + 2));
    }
    column->Add(m_text);

    // One row per sender (at most the eight a claim lists), none chosen.
    m_list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_HEADER | wxBORDER_THEME);
    m_list->InsertColumn(0, wxString(), wxLIST_FORMAT_LEFT, kTextWidth - 24);
    for (size_t i = 0; i < senders.size(); ++i)
        m_list->InsertItem((long)i, senders[i]);
    const int rows = std::max(2, std::min(8, (int)senders.size()));
    m_list->SetMinSize(wxSize(kTextWidth, rows * (m_list->GetCharHeight() + 8) + 8));
    column->Add(m_list, wxSizerFlags().Expand().Border(wxTOP, 12));

    // A warning, in the look of the program's message boxes.
    wxSizer* buttons = CreateKTBButtonSizer(this, wxOK | wxCANCEL);
    m_ok = wxDynamicCast(FindWindow(ID_KTB_OK), wxButton);
    m_ok->Disable();
    LayOutAsMessageBox(this, wxICON_WARNING, column, buttons);
    ShowAboveParent(this);

    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, &ClaimChoiceDlg::OnPicked, this);
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, &ClaimChoiceDlg::OnUnpicked, this);
    // Before the button's own end of the dialog: OK takes the pick, or nothing.
    m_ok->Bind(wxEVT_BUTTON, &ClaimChoiceDlg::OnOK, this);
}

void ClaimChoiceDlg::OnPicked(wxListEvent& event)
{
    m_choice.Pick((int)event.GetIndex());
    m_ok->Enable(m_choice.CanTake());
}

void ClaimChoiceDlg::OnUnpicked(wxListEvent& WXUNUSED(event))
{
    m_choice.Pick(-1);
    m_ok->Enable(false);
}

void ClaimChoiceDlg::OnOK(wxCommandEvent& WXUNUSED(event))
{
    if (!m_choice.CanTake())
        return;
    m_taken = m_choice.Taken();
    EndModal(wxID_OK);
}

void ShowClaimWindow(WBKTBController& controller, const DeviceClaim& claim, wxWindow* over)
{
    wxArrayString choices;
    for (const wxString& address : claim.addresses)
        if (controller.GetClaims().AnswerOf(claim.mac, address, nullptr))
            choices.Add(address);
    const wxString text = controller.ClaimText(claim);
    // Every such window is titled "Warning": the log says which device it tells of.
    wxLogMessage("A window tells of the hosts answering for %s.", claim.mac);
    if (choices.size() < 2 || !claim.open) {
        ShowMessageBox(over, text, _("Warning"), wxICON_WARNING);
        return;
    }
    ClaimChoiceDlg choose(over, text, choices);
    if (choose.ShowModal() == wxID_OK && !choose.GetTaken().empty())
        controller.ChooseClaim(claim.mac, choose.GetTaken());
}

void ShowWarningWindows(WBKTBController& controller, std::vector<wxString>* warnings, wxWindow* over,
                        const std::function<bool()>& stop, std::set<wxString>* told,
                        const std::function<bool()>& listShown)
{
    DeviceClaim claim;
    while (!stop()) {
        if (!warnings->empty()) {
            const wxString text = warnings->front();
            warnings->erase(warnings->begin());
            // Every such window is titled "Warning": the log says what it tells.
            wxLogMessage("A window tells: %s", text);
            ShowMessageBox(over, text, _("Warning"), wxICON_WARNING);
        } else if (controller.TakeClaimToShow(&claim)) {
            if (!controller.IsUsersDevice(claim.mac))
                continue;
            // One host answering with a new key: the device after a reset, its
            // row in the list marked so; a second host is for the user to weigh.
            const bool loneNewKey = claim.newKey && claim.addresses.size() == 1 && claim.unlisted == 0;
            if (loneNewKey && told->count(claim.mac) && listShown()) {
                wxLogMessage("The hosts answering for %s are listed in DER Edider; no window tells of them again.",
                             claim.mac);
                continue;
            }
            told->insert(claim.mac);
            ShowClaimWindow(controller, claim, over);
        } else
            break;
    }
}
