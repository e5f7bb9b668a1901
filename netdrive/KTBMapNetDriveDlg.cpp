/*
 * Collects its data and builds its controls when the dialog is initialised, then acts on the row
 * and drive the user picks. The drive entries are read first, because both the combo and the share
 * list are made from them; the shares and the device's address follow, and the two sets are joined
 * into the list's second column. Selecting a row records its index, which opening a drive, the
 * context menu and Apply all read. Apply hands the address, the share and the stored mount login
 * to the credential call, then ends the dialog.
 */
#include "netdrive/KTBMapNetDriveDlg.h"

#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "device/PortRule.h"
#include "discovery/WBKTBController.h"
#include "netdrive/MapNetDriveLogic.h"
#include "platform/NetworkDrive.h"
#include "ui/KTBLayoutFont.h"
#include "ui/KTBWrapLabel.h"
#include "ui/ShellHost.h"
#include "ui/MessageBox.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

wxBEGIN_EVENT_TABLE(KTBMapNetDriveDlg, wxDialog)
    EVT_PAINT(KTBMapNetDriveDlg::OnPaint)
    EVT_INIT_DIALOG(KTBMapNetDriveDlg::OnInitDialog)
    EVT_BUTTON(ID_MAPNETDRIVE_APPLY, KTBMapNetDriveDlg::OnApply)
    EVT_BUTTON(ID_MAPNETDRIVE_CANCEL, KTBMapNetDriveDlg::OnCancel)
    EVT_LIST_ITEM_ACTIVATED(ID_MAPNETDRIVE_LIST, KTBMapNetDriveDlg::OnListItemActivated)
    EVT_LIST_ITEM_SELECTED(ID_MAPNETDRIVE_LIST, KTBMapNetDriveDlg::OnListItemSelected)
    EVT_MENU(ID_MAPNETDRIVE_DISCONNECT, KTBMapNetDriveDlg::OnMenuDisconnectAll)
    EVT_LIST_ITEM_RIGHT_CLICK(ID_MAPNETDRIVE_LIST, KTBMapNetDriveDlg::OnListRightClick)
wxEND_EVENT_TABLE()

namespace
{
const wxColour kLineColour(197, 207, 209);

// Shows a message without a parent window; the caption is the wxWidgets default, translated at
// each call.
void Tell(const wxString& text)
{
    // No icon: a plain message, as the standard box without one.
    ShowMessageBox(nullptr, text, wxGetTranslation(wxMessageBoxCaptionStr), 0);
}
}

// Leaves every control pointer null, as the controls come with the init event; -1 stands for no
// row.
KTBMapNetDriveDlg::KTBMapNetDriveDlg(ShellHost& host, wxWindow* parent)
    : wxDialog(parent, ID_MAPNETDRIVE_DLG, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxBORDER_SIMPLE | wxWANTS_CHARS | wxCLOSE_BOX),
      m_host(host),
      m_txtIntro(nullptr),
      m_chkOpenDrive(nullptr),
      m_chkReconnect(nullptr),
      m_comboDrive(nullptr),
      m_listShares(nullptr),
      m_selectedRow(-1),
      m_popupMenu(nullptr),
      m_btnApply(nullptr),
      m_btnCancel(nullptr)
{
}

KTBMapNetDriveDlg::~KTBMapNetDriveDlg()
{
    // The window does not own a menu shown with PopupMenu, so it is deleted here; it is still null
    // if no row was ever right-clicked.
    delete m_popupMenu;
}

void KTBMapNetDriveDlg::OnInitDialog(wxInitDialogEvent& event)
{
    wxDialog::OnInitDialog(event);
    CreateControls();
}

void KTBMapNetDriveDlg::CreateControls()
{
    SetSize(490, 372);
    // The new list starts with no row picked, and an index kept from before would point at a row
    // of other data.
    m_selectedRow = -1;
    const wxFont font = KTBLayoutFont(11);

    m_txtIntro = new wxStaticText(this, wxID_ANY, wxEmptyString, wxPoint(15, 15), wxSize(460, 50), wxST_NO_AUTORESIZE);
    m_txtIntro->SetFont(font);
    m_txtIntro->SetLabel(_("To quickly and easily access the files that are stored in the NAS directly right from "
                           "Finder, you can map a \"Folder under Home Directory\" to a Shared Folder."));
    // Wrapped only after font and text are set, since both decide where the lines break; 460 is
    // the label's own width.
    KTBWrapLabel(m_txtIntro, 460);

    // Must come before the combo, which copies the entries as its choices, and before
    // FillShareList, which looks up each share's drives in them.
    LoadNetworkDrives();
    CreateDriveCombo();

    m_listShares = new wxListCtrl(this, ID_MAPNETDRIVE_LIST, wxPoint(145, 110), wxSize(300, 130),
                                  wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
    m_listShares->SetFont(font);
    // Sets m_shares and m_hostAddress, which FillShareList reads next.
    LoadShares();
    FillShareList();

    m_btnApply = new wxButton(this, ID_MAPNETDRIVE_APPLY, _("Apply"), wxPoint(320, 305), wxSize(80, 30));
    m_btnApply->SetFont(font);
    m_btnCancel = new wxButton(this, ID_MAPNETDRIVE_CANCEL, _("Cancel"), wxPoint(400, 305), wxSize(80, 30));
    m_btnCancel->SetFont(font);
    m_chkOpenDrive = new wxCheckBox(this, ID_MAPNETDRIVE_OPEN, _("Open the network drive after clicking Apply"),
                                    wxPoint(15, 255), wxSize(350, 15));
    m_chkOpenDrive->SetFont(font);
    m_chkReconnect = new wxCheckBox(this, ID_MAPNETDRIVE_RECONNECT, _("Reconnect at Windows login"), wxPoint(15, 270),
                                    wxSize(350, 15));
    m_chkReconnect->SetFont(font);
    Centre(wxBOTH);
}

void KTBMapNetDriveDlg::CreateDriveCombo()
{
    // The combo gets its choices at creation, so a new set of entries means a new combo in place
    // of the old.
    if (m_comboDrive) {
        m_comboDrive->Destroy();
        m_comboDrive = nullptr;
    }
    m_comboDrive =
        new wxComboBox(this, wxID_ANY, wxEmptyString, wxPoint(145, 80), wxSize(150, 20), m_driveEntries, wxCB_READONLY);
    m_comboDrive->SetFont(KTBLayoutFont(12));
    // Starts with no drive picked, so that Apply asks for one instead of taking the first entry.
    m_comboDrive->SetValue(wxEmptyString);
}

// The selected device's shares that can be mapped, and the address it is
// reached at by the port rule.
void KTBMapNetDriveDlg::LoadShares()
{
    // Cleared before the early returns, so that without a device or shares the list comes out
    // empty.
    m_shares.clear();
    NAS* nas = m_host.SelectedNAS();
    if (!nas)
        return;
    const wxArrayString shareList = nas->GetShareList();
    if (shareList.empty())
        return;
    // This address has two uses: FillShareList finds the device's drives by it, and OnApply passes
    // it on as the host.
    m_hostAddress = KTBPortRuleAddress(nas->GetIP(), nas->GetIP2(), m_host.GetController()->IsLocalPredicate());
    m_shares = KTBMappableShares(shareList);
}

void KTBMapNetDriveDlg::FillShareList()
{
    // ClearAll drops the columns as well as the rows, so both columns are inserted again below.
    m_listShares->ClearAll();
    m_listShares->InsertColumn(0, _("Shared Folder"), wxLIST_FORMAT_CENTRE, 130);
    m_listShares->InsertColumn(1, _("Network Drive"), wxLIST_FORMAT_CENTRE, 165);
    // Has one text per share in the same order, so index i means the same share in both arrays and
    // in the list's rows.
    const wxArrayString drives = KTBShareDriveTexts(m_shares, m_driveEntries, m_hostAddress);
    for (size_t i = 0; i < m_shares.size(); ++i) {
        // Inserting the item makes the row with its first column; only then can SetItem fill
        // column 1.
        m_listShares->InsertItem((long)i, m_shares[i]);
        m_listShares->SetItem((long)i, 1, drives[i]);
    }
}

void KTBMapNetDriveDlg::LoadNetworkDrives()
{
    m_driveEntries = NetDriveEntries();
}

void KTBMapNetDriveDlg::PostApply()
{
    NetDriveAfterApply();
}

wxString KTBMapNetDriveDlg::SelectedDriveText() const
{
    // Covers a list not built yet, no row picked so far, and an index beyond the rows now present.
    if (!m_listShares || m_selectedRow < 0 || m_selectedRow >= m_listShares->GetItemCount())
        return wxString();
    return m_listShares->GetItemText(m_selectedRow, 1);
}

void KTBMapNetDriveDlg::OnApply(wxCommandEvent& WXUNUSED(event))
{
    const wxString host = GetHostAddress();
    // Both are checked because m_selectedRow changes only on selection: after a row is deselected
    // it still holds the old index, while the list's count is 0.
    if (m_listShares->GetSelectedItemCount() == 0 || m_selectedRow == -1) {
        Tell(_("Please select a share to map."));
        return;
    }
    // The part before the first blank counts: "Z: \\nas\photo" gives "Z:", and an unset combo
    // gives an empty text. Without drive entries there is nothing to pick, so Apply stops here.
    if (KTBDrivePart(m_comboDrive->GetValue()).empty()) {
        Tell(_("Please select a drive to map."));
        return;
    }
    const wxString share = m_listShares->GetItemText(m_selectedRow, 0);
    // Stays as default-constructed when there are no settings; without a selected device the login
    // is read with an empty MAC text.
    KTBLogin login;
    if (KTBSettings* settings = m_host.GetSettings()) {
        NAS* nas = m_host.SelectedNAS();
        login = settings->ReadLogin(KTB_LOGIN_MOUNT, nas ? nas->GetMACText() : wxString());
    }
    StoreNetworkCredential(host, share, login.username, login.password);
    PostApply();
    // Cancel ends with 0 as well, so the return code does not tell the two apart.
    EndDialog(0);
}

void KTBMapNetDriveDlg::OnCancel(wxCommandEvent& WXUNUSED(event))
{
    EndDialog(0);
}

// Opens the share's first drive through the platform's own opener: the
// drive letter is never made part of a command line.
void KTBMapNetDriveDlg::OnListItemActivated(wxListEvent& WXUNUSED(event))
{
    // With " Z Y" in column 1 this is "Z"; a share without a drive gives an empty text and nothing
    // is opened.
    const wxString drive = KTBFirstDrive(SelectedDriveText());
    if (!drive.empty())
        NetDriveOpen(drive);
}

void KTBMapNetDriveDlg::OnListItemSelected(wxListEvent& event)
{
    m_selectedRow = (int)event.GetIndex();
}

void KTBMapNetDriveDlg::OnMenuDisconnectAll(wxCommandEvent& WXUNUSED(event)) {}

void KTBMapNetDriveDlg::OnListRightClick(wxListEvent& WXUNUSED(event))
{
    // Made on the first right click and kept for later ones.
    if (!m_popupMenu) {
        m_popupMenu = new wxMenu;
        m_popupMenu->Append(ID_MAPNETDRIVE_DISCONNECT, _("Disconnect all network drive to this share"));
    }
    // Set on each click, since the picked row may have changed; a row without drives has nothing
    // to disconnect.
    m_popupMenu->Enable(ID_MAPNETDRIVE_DISCONNECT, !SelectedDriveText().empty());
    PopupMenu(m_popupMenu);
}

void KTBMapNetDriveDlg::OnPaint(wxPaintEvent& WXUNUSED(event))
{
    // A paint handler has to create a wxPaintDC even if it draws little, or some platforms keep
    // sending paint events.
    wxPaintDC dc(this);
    dc.SetPen(wxPen(kLineColour, 1, wxPENSTYLE_SOLID));
    // Runs between the check boxes, which end at y 285, and the buttons, which start at 305.
    dc.DrawLine(10, 295, 475, 295);
}
