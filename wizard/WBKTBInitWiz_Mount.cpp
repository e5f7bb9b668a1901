/*
 * Offers one check box per share plus one for the whole disk, and turns the ticks into the
 * comma-joined text that GetSelectedShares returns. The boxes are handled by index throughout, in
 * the order of kWizardShares.
 */
#include "wizard/WBKTBInitWiz_Mount.h"

#include <wx/checkbox.h>

wxBEGIN_EVENT_TABLE(WBKTBInitWiz_Mount, WBKTBInitWiz_PageBase)
    EVT_CHECKBOX(ID_WIZMOUNT_WHOLEDISK, WBKTBInitWiz_Mount::OnWholeDisk)
wxEND_EVENT_TABLE()

WBKTBInitWiz_Mount::WBKTBInitWiz_Mount(ShellHost& host, wxWindow* owner) : WBKTBInitWiz_PageBase(host, owner)
{
    SetPageTitle(_("Network Drive Mapping"));
    SetPageDesc(_("The following Shared Folders will be automatically created after device initialization. Select "
                  "one(s) that you want to access them directly right from the Windows Explorer (My Computer) later."));
    SetStep(4, 5);

    m_chkWholeDisk = new wxCheckBox(this, ID_WIZMOUNT_WHOLEDISK, _("the whole disk"), wxPoint(15, 103));
    // Box i gets the name kWizardShares[i], so the members must stand in that order. Rows are 25
    // apart: index 2 lies at y = 128 + 50 = 178.
    wxCheckBox** boxes[WIZ_SHARE_COUNT] = {&m_chkAdmin, &m_chkPublic, &m_chkPhoto, &m_chkMusic, &m_chkVideo};
    // The share names are the device's folder names: shown as they are in every language.
    for (int i = 0; i < WIZ_SHARE_COUNT; ++i)
        *boxes[i] = new wxCheckBox(this, wxID_ANY, wxString::FromAscii(kWizardShares[i]), wxPoint(35, 128 + 25 * i));
}

WBKTBInitWiz_Mount::~WBKTBInitWiz_Mount() {}

wxCheckBox* WBKTBInitWiz_Mount::GetShareBox(int index) const
{
    // Must keep the constructor's order, or ticks would be reported under another share's name.
    wxCheckBox* const boxes[WIZ_SHARE_COUNT] = {m_chkAdmin, m_chkPublic, m_chkPhoto, m_chkMusic, m_chkVideo};
    return index >= 0 && index < WIZ_SHARE_COUNT ? boxes[index] : nullptr;
}

wxString WBKTBInitWiz_Mount::GetSelectedShares()
{
    bool ticked[WIZ_SHARE_COUNT];
    for (int i = 0; i < WIZ_SHARE_COUNT; ++i)
        ticked[i] = GetShareBox(i)->GetValue();
    return JoinSelectedShares(ticked);
}

void WBKTBInitWiz_Mount::OnWholeDisk(wxCommandEvent& WXUNUSED(event))
{
    // Unticking the whole disk also clears ticks the user had set one by one before; they are not
    // remembered.
    const bool all = m_chkWholeDisk->GetValue();
    for (int i = 0; i < WIZ_SHARE_COUNT; ++i)
        GetShareBox(i)->SetValue(all);
    for (int i = 0; i < WIZ_SHARE_COUNT; ++i)
        GetShareBox(i)->Enable(!all);
}

void WBKTBInitWiz_Mount::UncheckAll()
{
    m_chkWholeDisk->SetValue(false);
    for (int i = 0; i < WIZ_SHARE_COUNT; ++i)
        GetShareBox(i)->SetValue(false);
}
