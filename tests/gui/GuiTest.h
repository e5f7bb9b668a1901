// Support for tests with real windows: a wx assertion fails the running test,
// modal dialogs are captured instead of blocking, and events can be pumped.
#ifndef BRAMBLE_TESTS_GUI_GUITEST_H
#define BRAMBLE_TESTS_GUI_GUITEST_H

#include "device/Adapter.h"

#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/string.h>

#include <functional>
#include <vector>

namespace GuiTest
{
// Handles pending events and lets the toolkit draw, without waiting.
void Pump();

// Lets the X server draw what the toolkit has sent it (a few short pumps).
void Settle();

// A screenshot of the whole virtual screen, saved beside the test as `name`
// for CI; an empty image when it could not be taken.
wxImage Screenshot(const wxString& name);

// The computer's one adapter in the tests: veth0, 192.0.2.10/24.
std::vector<Adapter> OneAdapter();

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
