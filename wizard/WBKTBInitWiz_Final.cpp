/*
 * Closes the wizard's sequence with a header for success or failure and an offer to start the
 * importer. SetOutcome may be called again at any time before showing and replaces the header;
 * OnFinish then acts on the check box, requests the configuration and leaves the closing to the
 * base page.
 */
#include "wizard/WBKTBInitWiz_Final.h"

#include "core/KTBLanguage.h"
#include "discovery/WBKTBController.h"
#include "ui/WBKTB_MainDlg.h"
#include "wizard/SetupProgressLogic.h"

#include <wx/checkbox.h>
#include <wx/stattext.h>

wxBEGIN_EVENT_TABLE(WBKTBInitWiz_Final, WBKTBInitWiz_PageBase)
wxEND_EVENT_TABLE()

WBKTBInitWiz_Final::WBKTBInitWiz_Final(ShellHost& host, wxWindow* owner)
    : WBKTBInitWiz_PageBase(host, owner),
      m_succeeded(true)
{
    // Gives the page a complete header until the real outcome is set.
    SetOutcome(true, nullptr);
    SetBtnPresentation(WIZ_BTN_FINISH);

    m_runImporter =
        new wxCheckBox(this, ID_FINAL_RUN_IMPORTER, RunImporterLabel(KTBCurrentLanguage() == KTBLang::German),
                       wxPoint(18, 110), wxSize(-1, 20), 0);
    m_runImporter->SetValue(true);
    m_hintText =
        new wxStaticText(this, wxID_ANY, ImporterHintText(), wxPoint(36, 135), wxSize(545, 55), wxST_NO_AUTORESIZE);
    m_hintText->SetFont(m_bodyFont);
}

WBKTBInitWiz_Final::~WBKTBInitWiz_Final() {}

void WBKTBInitWiz_Final::SetOutcome(bool succeeded, const char* failureMessage)
{
    m_succeeded = succeeded;
    const CompletionTexts texts = CompletionPageTexts(succeeded, failureMessage);
    SetPageTitle(texts.title);
    SetPageDesc(texts.description);
}

void WBKTBInitWiz_Final::OnFinish(wxCommandEvent& event)
{
    if (m_runImporter->GetValue())
        if (WBKTB_MainDlg* main = MainDlg())
            main->OnDorvikButton(event);
    if (WBKTBController* controller = Controller())
        controller->SendGetConfig();
    // Comes last, after the importer and the request, because it ends the wizard.
    WBKTBInitWiz_PageBase::OnFinish(event);
}
