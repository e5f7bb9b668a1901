// Wizard page "Device Initialization Complete": the last page. It says how the apply
// ended (a congratulation only after success), offers to start the file importer, and
// Finish asks the device for its new settings and closes the wizard.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_FINAL_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_FINAL_H

#include "wizard/WBKTBInitWiz_PageBase.h"

class wxCheckBox;
class wxStaticText;

#define ID_FINAL_RUN_IMPORTER 5889

class WBKTBInitWiz_Final : public WBKTBInitWiz_PageBase
{
public:
    WBKTBInitWiz_Final(ShellHost& host, wxWindow* owner);
    virtual ~WBKTBInitWiz_Final();

    // How the apply ended, before the page is shown: the header follows it.
    // failureMessage: the untranslated message of the failure (ignored on success).
    void SetOutcome(bool succeeded, const char* failureMessage);
    bool Succeeded() const { return m_succeeded; }

    // Optionally the importer login, then the settings request, then the wizard closes.
    void OnFinish(wxCommandEvent& event) override;

    wxCheckBox* GetRunImporterBox() const { return m_runImporter; }
    wxStaticText* GetHintText() const { return m_hintText; }

private:
    wxCheckBox* m_runImporter;
    wxStaticText* m_hintText;
    bool m_succeeded;

    wxDECLARE_EVENT_TABLE();
};

#endif
