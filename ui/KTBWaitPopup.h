// The wait of a tool action that runs off the main thread: a small popup over
// the window that started it, naming what is being done, with a moving bar and
// a Cancel button, and the busy cursor while it is up. Not modal: the main
// loop keeps running and the window behind stays as it was.
#ifndef BRAMBLE_UI_KTBWAITPOPUP_H
#define BRAMBLE_UI_KTBWAITPOPUP_H

#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>

class wxGauge;

class KTBWaitPopup : public wxDialog
{
public:
    // onCancel: called once when the user presses Cancel or closes the popup.
    KTBWaitPopup(wxWindow* parent, const wxString& what, std::function<void()> onCancel);
    ~KTBWaitPopup() override;

    bool WasCancelled() const { return m_cancelled; }

private:
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnTick(wxTimerEvent& event);
    void Cancel();

    wxGauge* m_gauge;
    wxTimer m_timer;
    std::function<void()> m_onCancel;
    bool m_cancelled = false;
};

#endif
