// The modal dialogs open right now, innermost last, so that a request to end
// the program can end their loops first. Once told to refuse, no new modal
// dialog is shown: it returns wxID_CANCEL at once.
#ifndef BRAMBLE_APP_OPENMODALDIALOGS_H
#define BRAMBLE_APP_OPENMODALDIALOGS_H

#include <wx/modalhook.h>

#include <vector>

class wxDialog;

class OpenModalDialogs : public wxModalDialogHook
{
public:
    OpenModalDialogs() : m_refuse(false) {}

    void RefuseNew() { m_refuse = true; }
    bool Empty() const { return m_open.empty(); }
    // Ends the loop of every open dialog, innermost first, as if it had been cancelled.
    void EndAll();

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    bool m_refuse;
    std::vector<wxDialog*> m_open;
};

#endif
