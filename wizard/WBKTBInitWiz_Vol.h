// Wizard page "Choose HDD Configuration": the disk layouts that fit the
// selected device's disk count, with a picture of the chosen one and the
// capacities of the two slots and of the layout. Next writes the chosen
// layout's volume fields into the working record (DeviceSettingsLogic).
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_VOL_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_VOL_H

#include "wizard/WBKTBInitWiz_PageBase.h"

#include <wx/arrstr.h>
#include <wx/bitmap.h>

class wxComboBox;

#define ID_WIZVOL_TYPE 7425

class WBKTBInitWiz_Vol : public WBKTBInitWiz_PageBase
{
public:
    WBKTBInitWiz_Vol(ShellHost& host, wxWindow* owner);
    virtual ~WBKTBInitWiz_Vol();

    void OnInitDialog(wxInitDialogEvent& event) override;
    void OnPaint(wxPaintEvent& event) override;
    void OnNext(wxCommandEvent& event) override;
    void OnVolTypeSelected(wxCommandEvent& event);

    // The choices for this many disks, with their pictures.
    void FillChoices(int diskCount);
    // Picture and capacity labels of the current choice; repaints the picture.
    void RefreshSelection();
    void UpdatePicture(int index);

    wxComboBox* GetVolTypeBox() const { return m_cbVolType; }
    wxStaticText* GetSlot1Label() const { return m_lblSlot1; }
    wxStaticText* GetSlot2Label() const { return m_lblSlot2; }
    wxStaticText* GetTotalLabel() const { return m_lblTotal; }
    bool HasPicture() const { return m_picture.IsOk(); }

private:
    // The selected device's disk count and sizes; no disks without a selected device.
    int DiskCount() const;

    wxStaticText* m_lblHddConfig;
    wxStaticText* m_lblSeparated;
    wxStaticText* m_lblSlot1;
    wxStaticText* m_lblSlot2;
    wxStaticText* m_lblTotal;
    wxStaticText* m_lblSaveData;
    wxString m_slot1Size;
    wxString m_slot2Size;
    wxString m_totalSize;
    wxArrayString m_imagePaths;
    wxComboBox* m_cbVolType;
    wxBitmap m_picture;

    wxDECLARE_EVENT_TABLE();
};

#endif
