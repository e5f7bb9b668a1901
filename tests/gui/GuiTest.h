// Support for tests with real windows: a wx assertion fails the running test,
// modal dialogs are captured instead of blocking, and events can be pumped.
#ifndef BRAMBLE_TESTS_GUI_GUITEST_H
#define BRAMBLE_TESTS_GUI_GUITEST_H

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/string.h>

#include <functional>
#include <vector>

namespace GuiTest
{
// Handles pending events and lets the toolkit draw, without waiting.
void Pump();

// What a captured modal dialog showed.
struct Captured
{
    wxString className;  // run-time class or type name
    wxString title;
    wxString message;    // wxMessageDialog or WBKTB_PopWin text
};

// While alive, every modal dialog for which `pass` returns false is not shown:
// it is recorded and ShowModal returns `result`. Dialogs that pass are shown
// for real (the test drives them with CallAfter).
class ModalCapture : public wxModalDialogHook
{
public:
    explicit ModalCapture(int result = wxID_OK, std::function<bool(wxDialog*)> pass = nullptr);
    ~ModalCapture() override;

    std::vector<Captured> shown;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    int m_result;
    std::function<bool(wxDialog*)> m_pass;
};
}

#endif
