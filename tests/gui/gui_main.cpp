// Test main for the window tests: starts its own Xvfb when there is no display,
// creates a wx application, turns wx assertions into test failures, and sends
// logs to stderr.
#include "tests/gui/GuiTest.h"
#include "tests/gui/VirtualDisplay.h"
#include "ui/WBKTB_PopWin.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
pid_t s_xvfb = 0;

// Starts "Xvfb -displayfd" and points DISPLAY at it. False when it cannot run.
bool StartXvfb()
{
    std::string display;
    s_xvfb = StartVirtualDisplay("1280x1024x24", &display);
    if (s_xvfb < 0) {
        s_xvfb = 0;
        return false;
    }
    setenv("DISPLAY", display.c_str(), 1);
    return true;
}

void StopXvfb()
{
    if (s_xvfb > 0) {
        kill(s_xvfb, SIGTERM);
        waitpid(s_xvfb, nullptr, 0);
    }
}

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}

class GuiTestApp : public wxApp
{
public:
    bool OnInit() override
    {
        wxImage::AddHandler(new wxPNGHandler);
        delete wxLog::SetActiveTarget(new wxLogStream(&std::cerr));
        return true;
    }
};
}

wxIMPLEMENT_APP_NO_MAIN(GuiTestApp);

// Under LeakSanitizer: what the toolkit's libraries keep for the life of the
// process is theirs, not a leak of this program.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\n"
           "leak:libgio-2.0\nleak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libX11\nleak:libatk\n"
           "leak:libdbus\nleak:libgdk_pixbuf\nleak:libatspi\n";
}

namespace GuiTest
{
void Pump()
{
    for (int i = 0; i < 5; ++i) {
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            while (loop->Pending())
                loop->Dispatch();
        else
            wxYield();
    }
}

void Settle()
{
    for (int i = 0; i < 6; ++i) {
        Pump();
        wxMilliSleep(25);
    }
}

wxImage Screenshot(const wxString& name)
{
    Settle();
    const wxString file = wxGetCwd() + "/" + name;
    const wxScopedCharBuffer path = file.fn_str();
    const char* argv[] = {"import", "-window", "root", path.data(), nullptr};
    wxExecute(argv, wxEXEC_SYNC | wxEXEC_NOEVENTS);
    wxImage image;
    if (wxFileExists(file))
        image.LoadFile(file, wxBITMAP_TYPE_PNG);
    return image;
}

std::vector<Adapter> OneAdapter()
{
    Adapter a;
    a.SetName("veth0");
    a.SetDisplayName("veth0");
    a.SetIP("192.0.2.10");
    a.SetMask("255.255.255.0");
    const unsigned char mac[6] = {0x02, 0, 0, 0, 0, 0x10};
    a.SetMAC(mac);
    return {a};
}

ModalCapture::ModalCapture(int result, std::function<bool(wxDialog*)> pass) : m_result(result), m_pass(pass)
{
    Register();
}

ModalCapture::~ModalCapture()
{
    Unregister();
}

int ModalCapture::Enter(wxDialog* dialog)
{
    if (m_pass && m_pass(dialog))
        return wxID_NONE;
    Captured c;
    if (dialog->GetClassInfo())
        c.className = dialog->GetClassInfo()->GetClassName();
    c.title = dialog->GetTitle();
    if (wxMessageDialog* m = dynamic_cast<wxMessageDialog*>(dialog)) {
        c.message = m->GetMessage();
        c.title = m->GetTitle();
    } else if (WBKTB_PopWin* p = dynamic_cast<WBKTB_PopWin*>(dialog)) {
        c.className = "WBKTB_PopWin";
        c.message = p->GetMessage();
    }
    shown.push_back(c);
    return m_result;
}

void ModalCapture::Exit(wxDialog*)
{
}
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listing = true;
    if (listing)
        return RUN_ALL_TESTS();

    const char* display = std::getenv("DISPLAY");
    if ((!display || !*display) && !StartXvfb()) {
        std::cerr << "no display and Xvfb could not be started\n";
        return 2;
    }
    wxSetAssertHandler(FailOnAssert);
    int rc = 2;
    if (wxEntryStart(argc, argv)) {
        if (wxTheApp->CallOnInit())
            rc = RUN_ALL_TESTS();
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    StopXvfb();
    return rc;
}
