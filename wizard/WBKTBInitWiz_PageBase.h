// The frame every page of the initialisation wizard shares: a fixed-size
// dialog with a header (title, step counter, description), a footer of up to
// seven buttons chosen by a mask, two separator lines, links to the previous
// and the next page and a back-stop flag. Pages move by hiding themselves and
// showing a linked page; the main screen (the owner) is disabled while a page
// is shown and enabled again when the wizard ends.
//
// Texts and mask reach the screen only when the page is shown (OnInitDialog),
// so a page sets them before it calls the base handler.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_PAGEBASE_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_PAGEBASE_H

#include "wizard/WizFrameLogic.h"

#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/string.h>

class wxButton;
class wxStaticText;
class NAS;
class ShellHost;
class WBKTBController;
class WBKTB_MainDlg;
struct KTBWizardPages;

class WBKTBInitWiz_PageBase : public wxDialog
{
public:
    WBKTBInitWiz_PageBase(ShellHost& host, wxWindow* owner);
    virtual ~WBKTBInitWiz_PageBase();

    // Every page opens over the owner (the main screen), the pages of one
    // run thus one in the place of the other.
    bool Show(bool show = true) override;

    void SetPageTitle(wxString title);
    void SetPageDesc(wxString desc);
    void SetStepText(wxString text);
    void SetStep(signed char current, signed char total);
    void SetBtnPresentation(long mask);
    // Enables or disables each footer button that is shown at this moment.
    void EnableAllBtns(bool enable);
    void EnableBtnIfShown(wxButton* button, bool enable);
    void SetPrevPage(WBKTBInitWiz_PageBase* page) { m_prevPage = page; }
    void SetNextPage(WBKTBInitWiz_PageBase* page) { m_nextPage = page; }

    WBKTBInitWiz_PageBase* GetPrevPage() const { return m_prevPage; }
    WBKTBInitWiz_PageBase* GetNextPage() const { return m_nextPage; }
    bool AllowsBack() const { return m_allowBack; }
    long GetBtnPresentation() const { return m_btnMask; }
    const wxString& GetPageTitle() const { return m_pageTitle; }
    const wxString& GetStepText() const { return m_stepText; }
    const wxString& GetPageDesc() const { return m_pageDesc; }
    wxStaticText* GetTitleLabel() const { return m_titleLabel; }
    wxStaticText* GetStepLabel() const { return m_stepLabel; }
    wxStaticText* GetDescLabel() const { return m_descLabel; }
    // The footer button of the frame's order (WizButton).
    wxButton* GetButton(WizButton button) const;

    wxButton* GetSkipBtn() const { return m_skipBtn; }
    wxButton* GetBackBtn() const { return m_backBtn; }
    wxButton* GetNextBtn() const { return m_nextBtn; }
    wxButton* GetCancelBtn() const { return m_cancelBtn; }
    wxButton* GetExitBtn() const { return m_exitBtn; }
    wxButton* GetFinishBtn() const { return m_finishBtn; }
    wxButton* GetLoginBtn() const { return m_loginBtn; }
    void ShowSkipBtn(bool show);
    void ShowBackBtn(bool show);
    void ShowNextBtn(bool show);
    void ShowCancelBtn(bool show);
    void ShowExitBtn(bool show);
    void ShowFinishBtn(bool show);
    void ShowLoginBtn(bool show);
    void HideSkipBtn();
    void HideBackBtn();
    void HideNextBtn();
    void HideCancelBtn();
    void HideExitBtn();
    void HideFinishBtn();
    void HideLoginBtn();

    virtual void OnPaint(wxPaintEvent& event);
    virtual void OnInitDialog(wxInitDialogEvent& event);
    virtual void OnSkip(wxCommandEvent& event);
    virtual void OnBack(wxCommandEvent& event);
    virtual void OnNext(wxCommandEvent& event);
    virtual void OnCancel(wxCommandEvent& event);
    virtual void OnExit(wxCommandEvent& event);
    virtual void OnFinish(wxCommandEvent& event);
    virtual void OnLogin(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

protected:
    // One page's part of the end of the wizard (Cancel, Exit, Finish, the
    // close box): ends its dialog, gives the owner back. A page that waits
    // for the device stops its wait here, then calls the base.
    virtual void EndPage();

    // The controller (null in tests without one) and the main screen (null
    // when the owner is another window).
    WBKTBController* Controller() const;
    WBKTB_MainDlg* MainDlg() const;
    // The wizard's pages, held by the main screen; null without one.
    KTBWizardPages* Pages() const;
    // The selected device's record, null when none is selected.
    NAS* SelectedNAS() const;
    // A warning popup over this page, shown modally.
    void ShowWarning(const wxString& text);
    // The selected device was dropped while the wizard was open: says so and
    // ends the wizard.
    void CloseWithoutDevice();

    wxStaticText* m_titleLabel;
    wxStaticText* m_stepLabel;
    wxStaticText* m_descLabel;
    wxButton* m_skipBtn;
    wxButton* m_backBtn;
    wxButton* m_nextBtn;
    wxButton* m_cancelBtn;
    wxButton* m_exitBtn;
    wxButton* m_finishBtn;
    wxButton* m_loginBtn;
    long m_btnMask;
    wxString m_pageTitle;
    wxString m_stepText;
    wxString m_pageDesc;
    wxFont m_bodyFont;
    ShellHost& m_host;
    wxWindow* m_owner;
    WBKTBInitWiz_PageBase* m_prevPage;
    WBKTBInitWiz_PageBase* m_nextPage;
    bool m_allowBack;

    wxDECLARE_EVENT_TABLE();
};

#endif
