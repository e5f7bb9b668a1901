/*
 * Lets the user choose between automatic and manual setup and links the wizard's pages
 * accordingly. Each route has its own chain of page ids; ApplyChain resolves them through Page and
 * connects the pages, which has to happen before the base page handles Next. The default route
 * also fills the working record, sends the network settings and starts the network check right
 * here. The manual route sends nothing yet, and its first page is loaded from the selected device
 * while the chain is applied.
 */
#include "wizard/WBKTBInitWiz_WizType.h"

#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "ui/WBKTB_MainDlg.h"
#include "wizard/WBKTBInitWiz_CheckNet.h"
#include "wizard/WBKTBInitWiz_Confirm.h"
#include "wizard/WBKTBInitWiz_Final.h"
#include "wizard/WBKTBInitWiz_General.h"
#include "wizard/WBKTBInitWiz_GoSetup.h"
#include "wizard/WBKTBInitWiz_Passwd.h"
#include "wizard/WBKTBInitWiz_SetupEth.h"
#include "wizard/WBKTBInitWiz_SetupPPPoE.h"
#include "wizard/WBKTBInitWiz_Vol.h"

#include <wx/radiobut.h>
#include <wx/stattext.h>

wxBEGIN_EVENT_TABLE(WBKTBInitWiz_WizType, WBKTBInitWiz_PageBase)
    EVT_INIT_DIALOG(WBKTBInitWiz_WizType::OnInitDialog)
wxEND_EVENT_TABLE()

namespace
{
const wxColour kBackground(227, 236, 241);
}

WBKTBInitWiz_WizType::WBKTBInitWiz_WizType(ShellHost& host, wxWindow* owner) : WBKTBInitWiz_PageBase(host, owner)
{
    SetPageTitle(_("Choose a wizard type"));
    SetBtnPresentation(WIZ_BTN_NEXT | WIZ_BTN_CANCEL);

    // The button has no text of its own; the wording stands in a separate label at x 40, which can
    // run over several lines. wxRB_GROUP makes this the first of the pair, and the manual button
    // joins its group.
    m_radioDefault = new wxRadioButton(this, ID_WIZTYPE_DEFAULT, wxEmptyString, wxPoint(15, 100), wxDefaultSize,
                                       wxRB_GROUP | wxTRANSPARENT_WINDOW);
    m_radioDefault->SetBackgroundColour(kBackground);
    m_defaultText =
        new wxStaticText(this, wxID_ANY, wxEmptyString, wxPoint(40, 100), wxSize(590, 200), wxST_NO_AUTORESIZE);
    m_defaultText->SetFont(m_bodyFont);
    m_radioManual = new wxRadioButton(this, ID_WIZTYPE_MANUAL, wxEmptyString, wxPoint(15, 220), wxDefaultSize, 0);
    m_radioManual->SetBackgroundColour(kBackground);
    m_manualText = new wxStaticText(this, wxID_ANY, _("Manual Configuration\nStep by step configuration."),
                                    wxPoint(40, 220), wxSize(590, 50), wxST_NO_AUTORESIZE);
    m_manualText->SetFont(m_bodyFont);
    // Preselected here and not in OnInitDialog, so an earlier choice survives when the page is
    // shown again.
    m_radioDefault->SetValue(true);
}

bool WBKTBInitWiz_WizType::IsDefaultSelected()
{
    return m_radioDefault->GetValue();
}

bool WBKTBInitWiz_WizType::IsManualSelected()
{
    return m_radioManual->GetValue();
}

void WBKTBInitWiz_WizType::OnPaint(wxPaintEvent& event)
{
    WBKTBInitWiz_PageBase::OnPaint(event);
}

void WBKTBInitWiz_WizType::OnInitDialog(wxInitDialogEvent& WXUNUSED(event))
{
    SetPageTitle(_("Choose a wizard type"));
    SetPageDesc(_("Choose one wizard type from the following options:"));
    SetBtnPresentation(WIZ_BTN_NEXT | WIZ_BTN_CANCEL);

    // Without a selected device the system-name line names no model.
    const NAS* selected = SelectedNAS();
    const wxString model = WizDefaultHostName(selected ? selected->GetModelID() : wxString());
    // The model is joined in, never used as a format, so "%" and "&" show as typed.
    wxString text = _("Default Configuration") + "\n" +
                    _("Automatically apply the following settings / actions to the NAS.") + "\n\n - ";
    const wxString nameLine = _("A default system name: %s.");
    // The text is split around the placeholder. In the English text "%s" is at position 23, so
    // Left(23) keeps "A default system name: " and Mid(25) keeps the final full stop. A
    // translation without the placeholder gets the model appended after a space.
    const int at = nameLine.Find("%s");
    text += at == wxNOT_FOUND ? nameLine + " " + model : nameLine.Left(at) + model + nameLine.Mid(at + 2);
    text += "\n - " + _("Your computer timezone.") + "\n - " +
            _("Your computer network configuration as network settings.") + "\n";
    // SetLabelText escapes "&", which SetLabel would take as a keyboard shortcut mark.
    m_defaultText->SetLabelText(text);

    // The base class gets a fresh event, as the parameter is marked unused and has no name here.
    wxInitDialogEvent init;
    WBKTBInitWiz_PageBase::OnInitDialog(init);
}

// Answers null for an id outside the list, for a page that has not been set, and for all ids while
// there is no page set, this page's own included.
WBKTBInitWiz_PageBase* WBKTBInitWiz_WizType::Page(WizPageId id) const
{
    KTBWizardPages* pages = Pages();
    if (!pages)
        return nullptr;
    switch (id) {
    case WIZ_PAGE_WIZTYPE:
        // The method is const, but the chain needs a page it can change, so constness is removed
        // for this page itself.
        return const_cast<WBKTBInitWiz_WizType*>(this);
    case WIZ_PAGE_SETUPETH:
        return pages->setupEth;
    case WIZ_PAGE_SETUPPPPOE:
        return pages->setupPPPoE;
    case WIZ_PAGE_CHECKNET:
        return pages->checkNet;
    case WIZ_PAGE_VOL:
        return pages->vol;
    case WIZ_PAGE_PASSWD:
        return pages->passwd;
    case WIZ_PAGE_GENERAL:
        return pages->general;
    case WIZ_PAGE_CONFIRM:
        return pages->confirm;
    case WIZ_PAGE_GOSETUP:
        return pages->goSetup;
    case WIZ_PAGE_FINAL:
        return pages->finalPage;
    default:
        return nullptr;
    }
}

// WizApplyChain receives two callbacks: one turns an id into a page, the other is handed a link
// and loads the Ethernet page when the link leads from this page to it.
void WBKTBInitWiz_WizType::ApplyChain(const std::vector<WizChainLink>& chain)
{
    WizApplyChain<WBKTBInitWiz_PageBase>(
        chain, [this](WizPageId id) { return Page(id); },
        [this](const WizChainLink& link) {
            // The Ethernet page shows the selected device's settings each
            // time the manual route is taken.
            KTBWizardPages* pages = Pages();
            if (link.page == WIZ_PAGE_WIZTYPE && link.next == WIZ_PAGE_SETUPETH && pages && pages->setupEth)
                pages->setupEth->LoadSettings();
        });
}

void WBKTBInitWiz_WizType::OnNext(wxCommandEvent& event)
{
    const bool useDefault = IsDefaultSelected();
    // With neither button selected there is no route to apply, so Next goes straight to the base
    // page and the existing links stay.
    if (!useDefault && !IsManualSelected()) {
        WBKTBInitWiz_PageBase::OnNext(event);
        return;
    }
    WBKTBController* controller = Controller();
    KTBWizardPages* pages = Pages();
    NAS* selected = controller ? controller->GetSelectedNAS() : nullptr;
    NAS* working = controller ? controller->GetWorkingNAS() : nullptr;
    // Both routes need the selected device, the working record and the pages, so this is settled
    // before a link or a field is changed.
    if (!selected || !working || !pages) {
        CloseWithoutDevice();
        return;
    }

    if (useDefault) {
        ApplyChain(WizDefaultChain());
        // Row 0 is used when there is no general page to supply the computer's time zone.
        int row = 0;
        if (pages->general) {
            // The local zone has to be selected first, because the index read next is that of the
            // current selection.
            pages->general->SelectLocalTimeZone();
            row = pages->general->GetTimeZoneIndex();
        }
        // The defaults go in before the send, which takes its settings from the working record.
        WizFillDefaults(*working, *selected, row);
        controller->SendConfigNetwork(working);
        if (pages->checkNet)
            pages->checkNet->StartCheck();
        controller->SetAwaitNetConfig();
    } else {
        // The record starts the manual route with "None" as its RAID type; the volume page writes
        // its own choice later if it is visited.
        working->SetRaidType("None");
        // The flag tells the chain whether there are disks: a device with 0 disks passes false,
        // one with 2 passes true.
        ApplyChain(WizManualChain(selected->GetHDAmount() > 0));
    }
    // Both routes meet here, with the links already set for the chosen one.
    WBKTBInitWiz_PageBase::OnNext(event);
}
