// The yardstick of bench_startup: the least a wxWidgets program does before its
// first window shows, a frame titled "DER Edider" holding a list control in
// report view, with nothing else. It runs until it is ended by a signal.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

namespace
{
class BareApp : public wxApp
{
public:
    bool OnInit() override
    {
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "DER Edider", wxDefaultPosition, wxSize(400, 300));
        wxListCtrl* list = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
        const char* columns[] = {"Name", "IP Address", "MAC Address", "Status"};
        for (int i = 0; i < 4; ++i)
            list->AppendColumn(columns[i]);
        frame->Show(true);
        return true;
    }
};
}

wxIMPLEMENT_APP(BareApp);
