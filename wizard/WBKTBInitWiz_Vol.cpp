/*
 * Offers the disk layouts for the selected device and shows a picture and capacities for the
 * current one. OnInitDialog fills the list, picks an entry and calls RefreshSelection, which a
 * user's choice calls as well. The list and m_imagePaths are filled from the same result, so one
 * index serves the combo box, the picture and the capacity labels. OnNext turns that index, with
 * the disk count and first disk's size, into volume settings for the working record.
 */
#include "wizard/WBKTBInitWiz_Vol.h"

#include "core/KTBDefs.h"
#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "platform/ResourcePaths.h"
#include "ui/KTBLayoutFont.h"
#include "wizard/DeviceSettingsLogic.h"
#include "wizard/WizPageLabel.h"

#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/filefn.h>
#include <wx/stattext.h>

wxBEGIN_EVENT_TABLE(WBKTBInitWiz_Vol, WBKTBInitWiz_PageBase)
    EVT_COMBOBOX(ID_WIZVOL_TYPE, WBKTBInitWiz_Vol::OnVolTypeSelected)
wxEND_EVENT_TABLE()

namespace
{
// Spans x 25 to 593 and y 185 to 301. The slot and total labels, at y 187, lie inside it, while
// the label at y 306 lies just below.
const wxRect kPictureArea(25, 185, 568, 116);
const wxColour kLabelGrey(165, 173, 175);
}

WBKTBInitWiz_Vol::WBKTBInitWiz_Vol(ShellHost& host, wxWindow* owner) : WBKTBInitWiz_PageBase(host, owner)
{
    SetPageTitle(_("Choose HDD Configuration"));
    SetPageDesc(_("Each type of HDD configurations offers its advantages of data loss prevention, capacity, or "
                  "speed. Please select a type according to your requirements."));

    const wxFont font = KTBLayoutFont(12);
    m_lblHddConfig = WizFittedLabel(this, _("HDD Configuration:"), wxPoint(15, 105), font);
    // Replaced by the device's choices before the page is first seen.
    m_cbVolType = new wxComboBox(this, ID_WIZVOL_TYPE, wxEmptyString, wxPoint(195, 105), wxSize(200, 26), 1,
                                 VolTypeNames2Disk, wxCB_READONLY | wxCB_DROPDOWN);
    m_cbVolType->SetFont(font);
    m_lblSeparated = WizFittedLabel(this, _("Separated disks full capacity"), wxPoint(15, 150), font);
    // The slot labels keep their 102 by 36 size when UpdatePicture changes their text; without
    // wxST_NO_AUTORESIZE they would shrink to the new text and lose their centring over the
    // picture.
    m_lblSlot1 = new wxStaticText(this, wxID_ANY, _("Slot1"), wxPoint(26, 187), wxSize(102, 36),
                                  wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    m_lblSlot2 = new wxStaticText(this, wxID_ANY, _("Slot2"), wxPoint(167, 187), wxSize(102, 36),
                                  wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    m_lblTotal = WizFittedLabel(this, _("Total Capacity"), wxPoint(405, 187), font);
    for (wxStaticText* label : {m_lblSlot1, m_lblSlot2, m_lblTotal}) {
        label->SetFont(font);
        label->SetBackgroundColour(kLabelGrey);
    }
    m_lblSaveData = WizFittedLabel(this, _("save data"), wxPoint(285, 306), font);
}

WBKTBInitWiz_Vol::~WBKTBInitWiz_Vol() {}

int WBKTBInitWiz_Vol::DiskCount() const
{
    NAS* selected = SelectedNAS();
    return selected ? int(selected->GetHDAmount()) : 0;
}

void WBKTBInitWiz_Vol::OnInitDialog(wxInitDialogEvent& event)
{
    FillChoices(DiskCount());
    // The last choice every time the page is shown; nothing without choices.
    if (!m_imagePaths.empty())
        m_cbVolType->SetSelection(int(m_imagePaths.size()) - 1);
    // Selecting an entry from code raises no combo box event, so the picture and labels have to be
    // refreshed here explicitly.
    RefreshSelection();
    WBKTBInitWiz_PageBase::OnInitDialog(event);
}

// Replaces both lists together. Clearing the combo box also drops its selection, so the caller has
// to select an entry afterwards, as OnInitDialog does.
void WBKTBInitWiz_Vol::FillChoices(int diskCount)
{
    const VolumeChoices choices = GetVolumeChoices(diskCount);
    m_cbVolType->Clear();
    m_cbVolType->Append(choices.texts);
    // A device without disks has no choices, and no picture from an earlier device.
    m_imagePaths = choices.imagePaths;
}

void WBKTBInitWiz_Vol::RefreshSelection()
{
    // With an empty list the selection is -1, which UpdatePicture takes as "no picture".
    UpdatePicture(m_cbVolType->GetSelection());
    RefreshRect(kPictureArea, true);
}

void WBKTBInitWiz_Vol::UpdatePicture(int index)
{
    // With two pictures, index 1 is listed while -1 and 2 are not. The test guards the array
    // access on the next line.
    const bool listed = index >= 0 && size_t(index) < m_imagePaths.size();
    const wxString path = listed ? ResourcePaths::Resolve(m_imagePaths[size_t(index)]) : wxString();
    // A missing file is caught before wxBitmap tries to load it, and HasPicture then answers
    // false.
    if (listed && !wxFileExists(path)) {
        m_picture = wxNullBitmap;
        return;
    }
    m_picture = listed ? wxBitmap(path, wxBITMAP_TYPE_PNG) : wxNullBitmap;

    NAS* selected = SelectedNAS();
    // The sizes are handled as text, and "0" takes their place when no device is selected.
    const wxString disk1 = selected ? selected->GetDisk1Size() : wxString("0");
    const wxString disk2 = selected ? selected->GetDisk2Size() : wxString("0");
    const VolumeCapacityLabels labels = GetVolumeCapacityLabels(index, disk1, disk2);
    m_lblSlot1->SetLabel(labels.slot1);
    m_lblSlot2->SetLabel(labels.slot2);
    m_lblTotal->SetLabel(labels.total);
}

void WBKTBInitWiz_Vol::OnPaint(wxPaintEvent& event)
{
    // The base page paints first, so the picture ends up on top of whatever it draws.
    WBKTBInitWiz_PageBase::OnPaint(event);
    if (m_picture.IsOk()) {
        wxPaintDC dc(this);
        dc.DrawBitmap(m_picture, kPictureArea.GetPosition(), false);
    }
}

void WBKTBInitWiz_Vol::OnVolTypeSelected(wxCommandEvent& WXUNUSED(event))
{
    RefreshSelection();
}

void WBKTBInitWiz_Vol::OnNext(wxCommandEvent& event)
{
    WBKTBController* controller = Controller();
    if (!controller)
        return;
    NAS* selected = controller->GetSelectedNAS();
    // Without a selected device this counts no disks, matching what DiskCount gave when the list
    // was filled.
    const int disks = selected ? int(selected->GetHDAmount()) : 0;
    const wxString disk1 = selected ? selected->GetDisk1Size() : wxString();
    // An index alone does not name a layout: the list was built for a disk count, so the same
    // count has to go with the index when it is translated into settings.
    StoreVolumeSettings(*controller->GetWorkingNAS(), GetVolumeSettings(m_cbVolType->GetSelection(), disks, disk1));
    WBKTBInitWiz_PageBase::OnNext(event);
}
