// The modal dialogs open right now, innermost last, so that a request to end
// the program can end their loops first. Once told to refuse, no new modal
// dialog is shown: it returns wxID_CANCEL at once.
#ifndef BRAMBLE_APP_OPENMODALDIALOGS_H
#define BRAMBLE_APP_OPENMODALDIALOGS_H

#include <wx/modalhook.h>
#include <wx/timer.h>

#include <vector>

class wxDialog;

class OpenModalDialogs : public wxModalDialogHook
{
public:
    OpenModalDialogs();
    ~OpenModalDialogs() override;

    void RefuseNew() { m_refuse = true; }
    bool Empty() const { return m_open.empty(); }
    // Refuses new dialogs and ends the loop of every open one, as if it had been
    // cancelled, innermost first: each loop only once the one over it has returned,
    // since a loop told to end while another runs over it keeps running for ever.
    // Goes on from a timer until none is open; Empty() then tells so.
    void EndAll();

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    void EndInnermost();

    bool m_refuse;
    std::vector<wxDialog*> m_open;
    wxDialog* m_ended;   // the innermost dialog once told to end, until its loop returns
    wxTimer m_ending;
};

#endif
