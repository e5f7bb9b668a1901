/*
 * Collects the device's name and time zone. The constructor preselects the computer's own zone,
 * each showing reloads the name from the selected device, and OnNext checks the name before
 * writing both into the controller's working record. The confirm page later reads the zone's text
 * from here.
 */
#include "wizard/WBKTBInitWiz_General.h"

#include "core/KTBDefs.h"
#include "core/KTBTimeZone.h"
#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "ui/WBKTB_ConfigDlg.h"
#include "wizard/WizPageLabel.h"

#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

WBKTBInitWiz_General::WBKTBInitWiz_General(ShellHost& host, wxWindow* owner) : WBKTBInitWiz_PageBase(host, owner)
{
    SetPageTitle(_("Enter General Information"));
    SetPageDesc(_("Give the device a name that can be recognized on your network. Besides, selecting the timezone "
                  "where this device is physically located would ensure the accuracy of the device operation."));
    SetStep(3, 5);

    m_serverNameLabel = WizFittedLabel(this, _("Server Name:"), wxPoint(15, 110), m_bodyFont);
    m_serverName = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(135, 113), wxSize(131, 20));
    m_timeZoneLabel = WizFittedLabel(this, _("Timezone:"), wxPoint(15, 135), m_bodyFont);
    m_timeZone = new wxComboBox(this, wxID_ANY, wxEmptyString, wxPoint(135, 135), wxSize(430, 26),
                                KTBTimeZoneEntryTexts(), wxCB_READONLY);

    // Both boxes start 10 pixels right of the longer label.
    const int x = std::max(m_serverNameLabel->GetRect().GetRight(), m_timeZoneLabel->GetRect().GetRight()) + 1 + 10;
    // GetRight is the last pixel inside a label, hence the extra 1: a label at 15 that is 100 wide
    // ends at 114, so the boxes start at 125.
    m_serverName->Move(x, m_serverName->GetPosition().y);
    m_timeZone->Move(x, m_timeZone->GetPosition().y);

    SelectLocalTimeZone();
}

void WBKTBInitWiz_General::OnInitDialog(wxInitDialogEvent& event)
{
    WBKTBInitWiz_PageBase::OnInitDialog(event);
    // Runs at each showing and replaces a name typed earlier with the selected record's.
    LoadHostName();
    m_serverName->SetFocus();
}

void WBKTBInitWiz_General::OnNext(wxCommandEvent& event)
{
    const wxString name = m_serverName->GetValue();
    if (!WBKTB_ConfigDlg::CheckHostName(this, name))
        return;
    WBKTBController* controller = Controller();
    if (!controller)
        return;
    NAS* working = controller->GetWorkingNAS();
    working->SetHostName(name);
    const int row = GetTimeZoneIndex();
    // GetSelection gives -1 when nothing is chosen; the record then keeps its zone. The row
    // indexes TimeZoneList directly, so the box must list its entries in the same order.
    if (row >= 0 && row < KTBTimeZoneEntryCount()) {
        working->SetTimeZone(TimeZoneList[row].displayName);
        working->SetTZData(TimeZoneList[row].tzName);
    }
    WBKTBInitWiz_PageBase::OnNext(event);
}

void WBKTBInitWiz_General::SelectLocalTimeZone()
{
    const int rows = int(m_timeZone->GetCount());
    const int row = KTBTimeZoneRowForOffset(KTBLocalUtcOffset());
    // Clamps the row into the list: with 75 entries, 80 becomes 74 and -1 becomes 0.
    m_timeZone->SetSelection(std::max(0, std::min(row, rows - 1)));
}

int WBKTBInitWiz_General::GetTimeZoneIndex()
{
    return m_timeZone->GetSelection();
}

wxString WBKTBInitWiz_General::GetTimeZoneString()
{
    return m_timeZone->GetValue();
}

void WBKTBInitWiz_General::LoadHostName()
{
    // Without a selected device the box keeps its present text.
    if (NAS* selected = SelectedNAS())
        m_serverName->SetValue(selected->GetHostName());
}
