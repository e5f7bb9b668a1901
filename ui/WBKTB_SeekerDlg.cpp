#include "ui/WBKTB_SeekerDlg.h"

#include "core/KTBLanguage.h"
#include "core/KTBLog.h"
#include "core/KTBSettings.h"
#include "discovery/WBKTBController.h"
#include "platform/ResourcePaths.h"
#include "ui/KTBButtonPicture.h"
#include "ui/KTBPicture.h"
#include "ui/KTBLayoutFont.h"
#include "ui/KTBWindowPlace.h"
#include "ui/KTBWindowStyle.h"
#include "ui/KTBWrapLabel.h"
#include "ui/MessageBox.h"
#include "ui/SeekerLogic.h"
#include "ui/ClaimChoiceDlg.h"
#include "discovery/DeviceClaims.h"
#include "ui/ShellHost.h"

#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>

wxBEGIN_EVENT_TABLE(WBKTB_SeekerDlg, wxDialog)
    EVT_PAINT(WBKTB_SeekerDlg::OnPaint)
    EVT_BUTTON(ID_SEEKER_CONNECT, WBKTB_SeekerDlg::OnConnect)
    EVT_LEFT_DOWN(WBKTB_SeekerDlg::OnLeftDown)
    EVT_BUTTON(ID_SEEKER_REFRESH, WBKTB_SeekerDlg::OnRefresh)
    EVT_INIT_DIALOG(WBKTB_SeekerDlg::OnInitDialog)
    EVT_CLOSE(WBKTB_SeekerDlg::OnClose)
    EVT_LIST_ITEM_SELECTED(ID_SEEKER_LIST, WBKTB_SeekerDlg::OnItemSelected)
    EVT_LIST_ITEM_ACTIVATED(ID_SEEKER_LIST, WBKTB_SeekerDlg::OnItemActivated)
wxEND_EVENT_TABLE()

namespace
{
const wxColour kPanelGrey(197, 206, 211);

wxFont SeekerFont()
{
    return KTBLayoutFont(12);
}

// Where a button's picture starts, from the button's left edge; its label
// starts at 28.
const int kPictureX = 6;

// Gives `text` the label `label` wrapped to `width`: the height it takes.
int SetWrapped(wxStaticText* text, const wxString& label, int width)
{
    text->SetLabel(label);
    KTBWrapLabel(text, width);
    wxClientDC dc(text);
    dc.SetFont(text->GetFont());
    return dc.GetMultiLineTextExtent(text->GetLabel()).y;
}

// The window's size while it says nothing below the list.
const int kWidth = 416;
const int kHeight = 276;
}

WBKTBController* WBKTB_SeekerDlg::Controller()
{
    return m_host.GetController();
}

WBKTB_SeekerDlg::WBKTB_SeekerDlg(ShellHost& host, wxWindow* parent, int id)
    : wxDialog(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               KTBTitledStyle(wxCAPTION | wxCLOSE_BOX | wxBORDER_NONE)),
      m_host(host)
{
    SetTitle(_("DER Edider"));

    m_caption = new wxStaticText(this, wxID_ANY, _("The following devices were found on the network"), wxPoint(20, 17),
                                 wxDefaultSize, 0);
    m_caption->SetFont(SeekerFont());

    m_buttonPanel = new wxPanel(this, wxID_ANY, wxPoint(20, 40), wxSize(356, 27), wxBORDER_THEME);
    m_buttonPanel->SetBackgroundColour(kPanelGrey);

    const int width = KTBIsEuropean() ? 115 : 85;
    const int refreshX = KTBIsEuropean() ? 115 : 90;
    const struct
    {
        int id;
        int x;
        const char* image;
        const char* label;
        wxBitmapButton** button;
    } buttons[] = {
        {ID_SEEKER_CONNECT, 0, BRAMBLE_BUNDLE_PREFIX "./resource/toolbar/connect.png", wxTRANSLATE("Connect"),
         &m_connectButton},
        {ID_SEEKER_REFRESH, refreshX, BRAMBLE_BUNDLE_PREFIX "./resource/toolbar/refresh.png", wxTRANSLATE("Refresh"),
         &m_refreshButton},
    };
    for (const auto& b : buttons) {
        const wxBitmap bitmap = KTBLoadPicture(b.image);   // none when missing: the button goes without
        wxBitmapButton* button = new wxBitmapButton(m_buttonPanel, b.id, KTBPictureAtLeft(bitmap, width, kPictureX),
                                                    wxPoint(b.x, 0), wxSize(width, 27), wxBU_AUTODRAW);
        if (bitmap.IsOk())
            button->SetBitmapPosition(wxLEFT);
        button->SetBackgroundColour(kPanelGrey);
        button->SetCursor(wxCursor(wxCURSOR_HAND));
        // The label lies on the button at (28, 4). A GTK button has no client
        // area to hold children, so the label is the panel's, placed over it.
        wxStaticText* label = new wxStaticText(m_buttonPanel, wxID_ANY, wxGetTranslation(b.label), wxPoint(b.x + 28, 4),
                                               wxDefaultSize, 0);
        label->SetFont(SeekerFont());
        label->Bind(wxEVT_LEFT_DOWN, &WBKTB_SeekerDlg::OnLeftDown, this);
        label->SetCursor(wxCursor(wxCURSOR_HAND));
        // A GTK static text has no input window either: a press on the label
        // reaches the button beneath. Send it to OnLeftDown, which acts at
        // once, and keep it from the button so the release adds no click.
        button->Bind(wxEVT_LEFT_DOWN, [this, label](wxMouseEvent& event) {
            if (IsMouseOver(label))
                OnLeftDown(event);
            else
                event.Skip();
        });
        *b.button = button;
    }

    // A press on the panel (around or under a label) acts like one on the label.
    m_buttonPanel->Bind(wxEVT_LEFT_DOWN, &WBKTB_SeekerDlg::OnLeftDown, this);

    m_deviceList = new wxListCtrl(this, ID_SEEKER_LIST, wxPoint(20, 70), wxSize(360, 150),
                                  wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_THEME);
    InsertColumns();
    m_deviceList->SetFont(SeekerFont());
    m_networkProblem = new wxStaticText(this, wxID_ANY, wxEmptyString, m_deviceList->GetPosition(),
                                        m_deviceList->GetSize(), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    m_networkProblem->SetFont(SeekerFont());
    m_networkProblem->Hide();
    m_notFound = new wxStaticText(this, wxID_ANY, wxEmptyString, wxPoint(20, 226), wxSize(360, -1), 0);
    m_notFound->SetFont(SeekerFont());
    m_notFound->Hide();

    SetSize(kWidth, kHeight);
    Refresh(true);

    m_selectedRow = -1;
    m_autoSelect = true;

#ifdef __WXGTK__
    m_deferShow = false;   // its place holds: see KTBWindowPlace.h
#endif
    delete wxLog::SetActiveTarget(KTBNewLogTarget());
}

WBKTB_SeekerDlg::~WBKTB_SeekerDlg() {}

void WBKTB_SeekerDlg::InsertColumns()
{
    m_deviceList->InsertColumn(0, _("Status"), wxLIST_FORMAT_CENTRE, 100);
    m_deviceList->InsertColumn(1, _("Server Name"), wxLIST_FORMAT_CENTRE, 100);
    m_deviceList->InsertColumn(2, _("IP Address"), wxLIST_FORMAT_CENTRE, 100);
}

void WBKTB_SeekerDlg::OnPaint(wxPaintEvent& WXUNUSED(event))
{
    wxPaintDC dc(this);
}

void WBKTB_SeekerDlg::ShowNetworkProblem()
{
    WBKTBController* controller = Controller();
    const wxString problem = controller ? SeekerNetworkProblem(*controller) : wxString();
    // The caption speaks of the list: it goes with it.
    if (controller) {
        const wxString caption = SeekerCaption(*controller);
        if (caption != m_caption->GetLabel())
            m_caption->SetLabel(caption);
    }
    m_caption->Show(problem.empty());
    ShowNotFound(problem.empty());
    if (problem.empty()) {
        m_networkProblem->Hide();
        m_deviceList->Show();
        return;
    }
    m_deviceList->Hide();
    // Wrapped to the list's width, in the middle of its place.
    const wxRect place = m_deviceList->GetRect();
    const int height = std::min(place.height, SetWrapped(m_networkProblem, problem, place.width - 8));
    m_networkProblem->SetSize(place.x + 4, place.y + (place.height - height) / 2, place.width - 8, height);
    m_networkProblem->Show();
}

void WBKTB_SeekerDlg::ShowNotFound(bool listShown)
{
    WBKTBController* controller = Controller();
    const wxString text = listShown && controller ? SeekerNotFoundText(*controller) : wxString();
    if (text.empty()) {
        m_notFound->SetLabel(wxEmptyString);
        m_notFound->Hide();
        SetSize(kWidth, kHeight);
        return;
    }
    // Wrapped to the list's width, below it; the window grows by its height.
    const wxRect list = m_deviceList->GetRect();
    const int height = SetWrapped(m_notFound, text, list.width);
    m_notFound->SetSize(list.x, list.GetBottom() + 7, list.width, height);
    m_notFound->Show();
    SetSize(kWidth, kHeight + height + 8);
}

void WBKTB_SeekerDlg::UpdateList()
{
    // An answer heard while the user chooses leaves the chosen row selected.
    const wxString kept = m_selectedRow != -1 ? m_selectedRowKey : wxString();
    m_deviceList->DeleteAllItems();
    m_rowKeys.clear();
    if (WBKTBController* controller = Controller()) {
        const std::vector<SeekerRow> rows = BuildSeekerRows(*controller);
        // Insert bottom row first, each at the top, as the list has always grown.
        for (size_t i = rows.size(); i-- > 0;) {
            const SeekerRow& row = rows[i];
            m_rowKeys.push_back(row.key);
            const long item = m_deviceList->InsertItem(0, row.status);
            m_deviceList->SetItemData(item, (long)(m_rowKeys.size() - 1));
            m_deviceList->SetItem(item, 1, row.hostName);
            m_deviceList->SetItem(item, 2, row.address);
        }
    }
    m_selectedRow = -1;
    // The tip of a row that went would outlive it.
    m_deviceList->UnsetToolTip();
    for (long item = 0; !kept.empty() && item < m_deviceList->GetItemCount(); ++item) {
        if (m_rowKeys[(size_t)m_deviceList->GetItemData(item)] == kept) {
            m_deviceList->SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            SelectRow(item);
            break;
        }
    }
    ShowNetworkProblem();
}

bool WBKTB_SeekerDlg::Show(bool show)
{
    if (show && !IsShown()) {
        KTBPlaceCentredOver(this, GetParent());
        ShowNetworkProblem();
    }
    return wxDialog::Show(show);
}

void WBKTB_SeekerDlg::ShowSeeker(bool refresh)
{
    if (refresh)
        RefreshDevices();
    Show(true);
}

void WBKTB_SeekerDlg::RefreshDevices()
{
    m_autoSelect = false;
    m_deviceList->ClearAll();
    m_rowKeys.clear();
    m_selectedRow = -1;
    InsertColumns();
    if (WBKTBController* controller = Controller()) {
        controller->ClearAllNAS();   // also deletes "/Selected"
        controller->StartDiscovery();
    }
    ShowNetworkProblem();
}

NAS* WBKTB_SeekerDlg::GetSelectedRowNAS()
{
    WBKTBController* controller = Controller();
    if (!controller || m_selectedRowKey.empty())
        return nullptr;
    NASLIST& all = controller->GetAllNAS();
    NASLIST::iterator it = all.find(m_selectedRowKey);
    return it == all.end() ? nullptr : &it->second;
}

void WBKTB_SeekerDlg::OnConnect(wxCommandEvent& WXUNUSED(event))
{
    if (m_deviceList->GetSelectedItemCount() == 0 || m_selectedRow == -1) {
        ShowToolkitMessage(this, _("Please select a NAS to connect."), wxMessageBoxCaptionStr, wxCENTRE);
        return;
    }
    ConnectSelected();
}

void WBKTB_SeekerDlg::ConnectSelected()
{
    NAS* nas = GetSelectedRowNAS();
    WBKTBController* controller = m_host.GetController();
    if (!nas || !controller)
        return;
    if (controller->IsNewKeyRow(nas)) {
        // The device at its address with a new key: taken only once the user
        // has confirmed the change.
        const wxString question = SeekerNewKeyQuestion(*controller, *nas);
        // Titled "Warning" as every warning: the log says what it asks.
        wxLogMessage("A window asks: %s", question);
        if (!AskMessageBox(this, question, _("Warning"), wxICON_WARNING)) {
            wxLogMessage("The user cancelled: nothing is taken, nothing sent to %s.", controller->GetJobsAddress(*nas));
            return;
        }
        if (!controller->TakeNewKey(nas))
            return;
    } else if (!controller->ConnectTo(nas)) {
        // Several hosts answer as this device: the user chooses among them, and
        // the controller shows the main screen for the one taken.
        if (const DeviceClaim* claim = controller->FindClaim(nas->GetMACText()))
            ShowClaimWindow(*controller, *claim, this);
        return;
    }
    Hide();
    m_host.ShowMainScreen();
}

void WBKTB_SeekerDlg::OnItemSelected(wxListEvent& event)
{
    SelectRow(event.GetIndex());
    event.Skip();
}

void WBKTB_SeekerDlg::SelectRow(long item)
{
    m_selectedRow = (int)item;
    const long data = (long)m_deviceList->GetItemData(item);
    if (data >= 0 && (size_t)data < m_rowKeys.size())
        m_selectedRowKey = m_rowKeys[data];
    NAS* nas = GetSelectedRowNAS();
    if (nas && Controller()) {
        m_deviceList->SetToolTip(SeekerRowTip(*nas, MakeSeekerRow(*Controller(), *nas)));
        wxToolTip::Enable(true);
    }
}

void WBKTB_SeekerDlg::OnItemActivated(wxListEvent& WXUNUSED(event))
{
    ConnectSelected();
}

bool WBKTB_SeekerDlg::IsMouseOver(wxWindow* window)
{
    const wxPoint p = window->ScreenToClient(wxGetMousePosition());
    const wxRect r = window->GetRect();
    return p.x >= 0 && p.x <= r.width - 1 && p.y >= 0 && p.y <= r.height - 1;
}

void WBKTB_SeekerDlg::OnLeftDown(wxMouseEvent& WXUNUSED(event))
{
    if (IsMouseOver(m_connectButton)) {
        wxCommandEvent none;
        OnConnect(none);
    }
    if (IsMouseOver(m_refreshButton)) {
        wxCommandEvent none;
        OnRefresh(none);
    }
}

void WBKTB_SeekerDlg::OnRefresh(wxCommandEvent& WXUNUSED(event))
{
    RefreshDevices();
}

void WBKTB_SeekerDlg::OnInitDialog(wxInitDialogEvent& WXUNUSED(event))
{
    UpdateList();
    Refresh(true);
}

void WBKTB_SeekerDlg::OnClose(wxCloseEvent& WXUNUSED(event))
{
    KTBSettings* settings = m_host.GetSettings();
    const bool remembered = settings && !settings->GetSelectedMAC().empty();
    EndDialog(0);
    if (remembered)
        m_host.ShowMainScreen();
    else
        m_host.UserClosedWindow();
}
