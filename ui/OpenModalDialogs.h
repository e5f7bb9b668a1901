// The modal dialogs open right now, innermost last, so that a request to end
// the program can end their loops first. Once told to refuse, no new modal
// dialog is shown: it returns wxID_CANCEL at once.
//
// It is also the one gate of every window that a timer or an answer shows
// (WhenNoModal): while a modal dialog is open, no window of the program is
// shown above it; what would show waits until the last one is closed.
#ifndef BRAMBLE_UI_OPENMODALDIALOGS_H
#define BRAMBLE_UI_OPENMODALDIALOGS_H

#include <wx/modalhook.h>
#include <wx/timer.h>

#include <functional>
#include <vector>

class wxDialog;

class OpenModalDialogs : public wxModalDialogHook
{
public:
    OpenModalDialogs();
    ~OpenModalDialogs() override;

    // Also drops what waits to be shown: nothing shows once the end is asked.
    void RefuseNew();
    bool Empty() const { return m_open.empty(); }
    // Refuses new dialogs and ends the loop of every open one, as if it had been
    // cancelled, innermost first: each loop only once the one over it has returned,
    // since a loop told to end while another runs over it keeps running for ever.
    // Goes on from a timer until none is open; Empty() then tells so.
    void EndAll();

    // Runs `show` now when no modal dialog of the program is open (or no gate
    // is registered); else once the last one has closed and control is back in
    // the main loop, in the order asked, each only while none is open again.
    // Main thread only.
    static void WhenNoModal(std::function<void()> show);
    // True while a modal dialog is open under the registered gate.
    static bool IsModalOpen();
    // The modal dialog opened last of those open under the registered gate;
    // null while none is.
    static wxDialog* Innermost();

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    void EndInnermost();
    void ShowWaiting();

    bool m_refuse;
    std::vector<wxDialog*> m_open;
    wxDialog* m_ended;   // the innermost dialog once told to end, until its loop returns
    wxTimer m_ending;
    std::vector<std::function<void()>> m_waiting;   // what shows once none is open
    wxTimer m_showing;                              // runs m_waiting from the main loop
};

#endif
