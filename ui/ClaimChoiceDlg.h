// The claim window: why the device is not used (the claim's text, wrapped to fit a
// small screen), its senders with none of them chosen, and OK, which stays disabled
// until the user picks one, and Cancel. Return and OK do nothing before a pick.
#ifndef BRAMBLE_UI_CLAIMCHOICEDLG_H
#define BRAMBLE_UI_CLAIMCHOICEDLG_H

#include "ui/ClaimChoiceLogic.h"

#include <wx/dialog.h>

#include <functional>
#include <set>
#include <vector>

class wxButton;
class wxListCtrl;
class wxListEvent;
class wxStaticText;

class ClaimChoiceDlg : public wxDialog
{
public:
    ClaimChoiceDlg(wxWindow* parent, const wxString& text, const wxArrayString& senders);

    // The sender taken with OK; empty when none was.
    wxString GetTaken() const { return m_taken; }

    wxStaticText* GetTextLabel() const { return m_text; }
    // One row per sender, in the order heard; the window's own list (its keys are
    // the program's, not the toolkit's: Return never picks a row by itself).
    wxListCtrl* GetSenderList() const { return m_list; }
    wxButton* GetOKButton() const { return m_ok; }

    // Width the text is wrapped to, in pixels.
    static const int kTextWidth = 440;

private:
    void OnPicked(wxListEvent& event);
    void OnUnpicked(wxListEvent& event);
    void OnOK(wxCommandEvent& event);

    ClaimChoice m_choice;
    wxString m_taken;
    wxStaticText* m_text;
    wxListCtrl* m_list;
    wxButton* m_ok;
};

class WBKTBController;
struct DeviceClaim;

// Tells the user of `claim` over `over`: the claim window when two or more of its
// senders can be taken and the user has not chosen since it changed, a warning
// otherwise. A sender taken there is the controller's choice (ChooseClaim).
void ShowClaimWindow(WBKTBController& controller, const DeviceClaim& claim, wxWindow* over);

// The program's warnings over `over`, one window at a time until none is left
// or `stop` holds: each text of `warnings` (taken out as it is shown; texts
// added meanwhile come after it), then each claim the controller has to show.
// A claim on a device the user never used is only marked in the device list:
// a flood of made-up devices raises no window. So is the claim of one host
// answering with a new key on a device of `told` (the devices a window told of
// a claim on, added as told) while `listShown()` holds: the user takes there
// the steps that window named, and a new answer of the device (at another
// address too) only changes its rows. A claim of several hosts is shown.
void ShowWarningWindows(WBKTBController& controller, std::vector<wxString>* warnings, wxWindow* over,
                        const std::function<bool()>& stop, std::set<wxString>* told,
                        const std::function<bool()>& listShown);

#endif
