// Wizard page "Choose a wizard type": default or manual configuration. Its
// Next links the pages of the chosen route (WizChain.h); the default route
// also fills the working record and sends the network settings at once. The
// choice stays as the user left it for the rest of the program's run.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_WIZTYPE_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_WIZTYPE_H

#include "wizard/WBKTBInitWiz_PageBase.h"
#include "wizard/WizChain.h"

class wxRadioButton;

#define ID_WIZTYPE_DEFAULT 4865
#define ID_WIZTYPE_MANUAL 4866

class WBKTBInitWiz_WizType : public WBKTBInitWiz_PageBase
{
public:
    WBKTBInitWiz_WizType(ShellHost& host, wxWindow* owner);

    bool IsDefaultSelected();
    bool IsManualSelected();

    void OnPaint(wxPaintEvent& event) override;
    void OnInitDialog(wxInitDialogEvent& event) override;
    void OnNext(wxCommandEvent& event) override;

    wxRadioButton* GetDefaultRadio() const { return m_radioDefault; }
    wxRadioButton* GetManualRadio() const { return m_radioManual; }
    wxStaticText* GetDefaultText() const { return m_defaultText; }
    wxStaticText* GetManualText() const { return m_manualText; }

private:
    // The main screen's page for an id of the chain; null without it.
    WBKTBInitWiz_PageBase* Page(WizPageId id) const;
    // Sets the links and steps of a chain.
    void ApplyChain(const std::vector<WizChainLink>& chain);

    wxRadioButton* m_radioDefault;
    wxRadioButton* m_radioManual;
    wxStaticText* m_defaultText;
    wxStaticText* m_manualText;

    wxDECLARE_EVENT_TABLE();
};

#endif
