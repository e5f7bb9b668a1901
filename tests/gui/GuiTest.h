// Support for tests with real windows: a wx assertion fails the running test,
// modal dialogs are captured instead of blocking, and events can be pumped.
#ifndef BRAMBLE_TESTS_GUI_GUITEST_H
#define BRAMBLE_TESTS_GUI_GUITEST_H

#include "core/KTBSettings.h"
#include "device/Adapter.h"
#include "discovery/WBKTBController.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"
#include "discovery/WBKTBControllerQueries.h"
#include "ui/ShellHost.h"
#include "upload/UploadDoor.h"

#include <wx/arrstr.h>
#include <wx/dialog.h>
#include <wx/gdicmn.h>
#include <wx/toplevel.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/string.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace GuiTest
{
// Handles pending events and lets the toolkit draw, without waiting.
void Pump();

// Lets the X server draw what the toolkit has sent it: waits until every window
// on screen has been drawn once more and the server has handled the drawing.
void Settle();

// A screenshot of the whole virtual screen, saved beside the test as `name`
// for CI; an empty image when it could not be taken.
wxImage Screenshot(const wxString& name);

// True when the test program runs on the virtual display it started itself
// (not on a display it was given).
bool OwnDisplay();

// A window manager (openbox) on the test display while the object lives, so
// that windows get the frame, title bar and close box a user meets. It is
// started only on the display the test program made for itself, and only when
// no window manager runs there; Running() tells whether one manages the
// display now.
class WindowManager
{
public:
    WindowManager();
    ~WindowManager();
    bool Running() const { return m_running; }

private:
    int m_pid = -1;
    bool m_running = false;
};

// Where a shown top-level window is on the screen and the frame that the
// window manager put around it (_NET_FRAME_EXTENTS; all zero while it has
// none). Waits for the frame (up to a minute: a window manager under load is slow).
struct WindowFrame
{
    unsigned long xid = 0;   // the X window of the window's client area
    wxRect client;           // in screen coordinates
    int left = 0, right = 0, top = 0, bottom = 0;
    wxArrayString allowedActions;   // _NET_WM_ALLOWED_ACTIONS, e.g. "_NET_WM_ACTION_CLOSE"
    // The functions the window asks the window manager for (_MOTIF_WM_HINTS; 0x20 close,
    // 0x1 all of them); -1 when it asks for none in particular. Some window managers
    // (openbox) keep their close action whatever the window asks.
    long motifFunctions = -1;

    // The window with its frame, in screen coordinates.
    wxRect Outer() const
    {
        return wxRect(client.x - left, client.y - top, client.width + left + right, client.height + top + bottom);
    }
};
WindowFrame WaitForFrame(wxTopLevelWindow* window);
// WaitForFrame once the window manager has put the client area at `where` (a
// drag lands later than the pointer's last move on a busy machine); the last
// frame read when it never gets there.
WindowFrame WaitForFrameAt(wxTopLevelWindow* window, const wxPoint& where);

// Whether `window`'s centre lies within a few pixels of `over`'s, up or down
// by half a title bar at most (a window shown before the toolkit knows its
// frame's size gets the frame added around it); the failure names both.
::testing::AssertionResult CentredOn(const wxRect& window, const wxRect& over);

// The share (0 to 1) of the title bar's strip above the window's client area
// that a screenshot shows in the colour of a title bar: anything but the bare
// screen's black and grey.
double TitleBarShare(const wxImage& screen, const WindowFrame& frame);

// Whether the shown window titled `upper` lies above the one titled `lower` in
// the window manager's stacking order (_NET_CLIENT_LIST_STACKING), the titles
// being this program's windows'; false when either is not shown. Runs no
// events, so a timer's step may ask it while a modal window is open.
bool StackedAbove(const wxString& upper, const wxString& lower);

// A real left-button press and release at a screen point (through the X
// server, so the window manager sees it), then pumps events.
void ClickAt(const wxPoint& screen);
// A real drag with the left button from one screen point to another.
void DragFrom(const wxPoint& from, const wxPoint& to);

// Pumps events until `done` holds or `ms` milliseconds have passed (a minute
// unless told: it returns as soon as `done` holds).
bool PumpUntil(const std::function<bool()>& done, int ms = kWaitMs);

// The computer's one adapter in the tests: veth0, 192.0.2.10/24.
std::vector<Adapter> OneAdapter();

// The application around a window under test: a real controller with the
// test adapter (no sockets opened) and the settings object a test may make.
// Where devices are, as the program's upload door keeps it, for a controller
// that asks nothing else of its queries.
struct DoorQueries : WBKTBControllerQueries
{
    wxString DeviceHome(const wxString& mac, std::vector<wxString>* hosts) override { return door.HomeOf(mac, hosts); }
    std::vector<KTBDispute> OpenDisputes() override { return door.Disputes(); }
    std::vector<wxString> DevicesUploadsWaitFor() override { return waited; }
    UploadDoor door;
    std::vector<wxString> waited;   // the devices whose uploads wait, not placed
};

struct TestHost : ShellHost
{
    TestHost() : controller(OneAdapter()) {}
    explicit TestHost(const std::vector<Adapter>& adapters) : controller(adapters) {}
    ~TestHost() override { CloseSettings(); }
    // Opens a dispute on device mac, placed at home, by hosts, in the door the
    // controller asks (one dispute at a time); an empty mac settles it.
    void SetDispute(const wxString& mac, const wxString& home, const std::vector<wxString>& hosts);
    // Makes the settings object in a new private home (a TempFolder) and
    // opens it. CloseSettings (or the host's end) flushes it and removes the folder.
    void OpenSettings(const char* prefix);
    void CloseSettings();

    WBKTBController* GetController() override { return &controller; }
    KTBSettings* GetSettings() override { return settings.get(); }
    void ShowMainScreen() override { ++mainShown; }
    bool IsMainScreenShown() override { return mainShown > 0; }
    void UploadLoginSaved() override { ++uploadLogins; }

    std::unique_ptr<DoorQueries> doorQueries;   // outlives the controller that asks it
    WBKTBController controller;
    std::unique_ptr<KTBSettings> settings;
    wxString home;   // of the settings that OpenSettings made
    std::unique_ptr<TempFolder> homeFolder;
    int mainShown = 0;
    int uploadLogins = 0;   // times the upload login was saved (UploadLoginSaved)
};

// What a captured modal dialog showed.
struct Captured
{
    wxString className;   // run-time class or type name
    wxString title;
    wxString message;             // wxMessageDialog or WBKTB_PopWin text
    wxWindow* parent = nullptr;   // the window it was shown over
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
