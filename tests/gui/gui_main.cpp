// Test main for the window tests: starts its own Xvfb when there is no display,
// creates a wx application, turns wx assertions into test failures, and sends
// logs to stderr.
#include "tests/gui/GuiTest.h"
#include "tests/gui/VirtualDisplay.h"
#include "tests/support/Wait.h"
#include "ui/MessageBox.h"
#include "ui/WBKTB_PopWin.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>   // last: its macros would meet the names above

namespace
{
// Process ids of the helpers this program started, 0 while there is none. A failed start is put
// back to 0, so the stop functions signal only a real child; a negative id would make kill address
// a group of processes.
pid_t s_xvfb = 0;
pid_t s_bus = 0;

// Starts "Xvfb -displayfd" and points DISPLAY at it. False when it cannot run.
bool StartXvfb()
{
    std::string display;
    s_xvfb = StartVirtualDisplay("1280x1024x24", &display);
    if (s_xvfb < 0) {
        s_xvfb = 0;
        return false;
    }
    // The toolkit reads DISPLAY when it starts, so this must happen before wxEntryStart.
    setenv("DISPLAY", display.c_str(), 1);
    return true;
}

// Does nothing when the display came from outside. Waiting after the signal reaps the child, so
// the server is gone when this returns.
void StopXvfb()
{
    if (s_xvfb > 0) {
        kill(s_xvfb, SIGTERM);
        waitpid(s_xvfb, nullptr, 0);
    }
}

// The program runs apart from whatever else runs or ran on the machine (see
// RunApartFromTheDesktop). False when its session bus could not be started.
bool RunApart()
{
    s_bus = RunApartFromTheDesktop();
    if (s_bus < 0) {
        s_bus = 0;
        return false;
    }
    return true;
}

void StopSessionBus()
{
    if (s_bus > 0) {
        kill(s_bus, SIGTERM);
        waitpid(s_bus, nullptr, 0);
    }
}

// The processes this one started whose program is `name`.
std::vector<pid_t> Children(const std::string& name)
{
    // Walks /proc and reads each process's stat line. The kernel cuts the name there to 15
    // characters, so a longer `name` would never match; "dbus-daemon" has 11.
    std::vector<pid_t> found;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            // Entries that are not processes, such as "self", convert to 0 and are passed over.
            const pid_t pid = (pid_t)std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            std::getline(stat, line);
            // "pid (comm) state ppid ..."; comm may hold blanks and brackets.
            const size_t open = line.find('('), close = line.rfind(')');
            // A process may end between the listing and the read. Its line is then empty, no
            // bracket is found and it is skipped.
            if (open == std::string::npos || close == std::string::npos || close < open)
                continue;
            // Reading goes on after the last closing bracket, so brackets inside the name do no
            // harm: "42 (a) b) S 7" gives the name "a) b", state S and parent 7.
            std::istringstream rest(line.substr(close + 1));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == getpid() && line.substr(open + 1, close - open - 1) == name)
                found.push_back(pid);
        }
        closedir(proc);
    }
    return found;
}

// Reports the failure at the place of the wx assertion itself and returns, so the test goes on and
// no assertion dialog waits for a user.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line) << "wx assertion in " << func.utf8_str().data() << ": "
                                                 << cond.utf8_str().data() << " " << msg.utf8_str().data();
}

class GuiTestApp : public wxApp
{
public:
    bool OnInit() override
    {
        // Screenshot loads PNG files, which wxImage can do only with this handler registered.
        wxImage::AddHandler(new wxPNGHandler);
        // SetActiveTarget returns the former target, which the caller then owns and deletes.
        delete wxLog::SetActiveTarget(new wxLogStream(&std::cerr));
        return true;
    }
};
}

// Registers the class that wxEntryStart creates the application from, without defining a main,
// since this program has its own below.
wxIMPLEMENT_APP_NO_MAIN(GuiTestApp);

namespace GuiTest
{
// Handles what is waiting and returns without blocking. Handling one event may queue others, so it
// makes five passes. Dispatch is called only while something is pending, because it would
// otherwise wait for an event. The tests run with no main loop, and wxYield does the work when no
// loop is active.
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

namespace
{
// Every request the toolkit has sent the X server is handled, and every event
// that made is queued for the toolkit.
void SyncWithServer()
{
    // The 0 keeps the events already queued instead of discarding them. The pointer is null when
    // the toolkit does not run on X11.
    if (::Display* display = wxGetX11Display())
        XSync(display, 0);
}

// Which top-level windows have been painted since it was set up.
struct PaintWatch : wxEvtHandler
{
    void OnPaint(wxPaintEvent& event)
    {
        // A set counts a window once however often it is painted. Skip passes the event on, so
        // that the window still draws itself.
        painted.insert(static_cast<wxWindow*>(event.GetEventObject()));
        event.Skip();
    }
    std::set<wxWindow*> painted;
};

// How long one window may take to come up and be drawn.
const int kSettleLimitMs = 5000;
}

// Call this before reading the screen or aiming a real click. It gives up after kSettleLimitMs
// without failing the test, so a window that never paints costs time but raises no error here.
void Settle()
{
    // The server's answers first (maps, sizes, exposures), then one frame of
    // every window on screen drawn after them, then that drawing handled.
    SyncWithServer();
    Pump();
    PaintWatch watch;
    std::vector<wxWindow*> shown;
    // Hidden windows are left out, since they would never be painted and the wait would run to its
    // limit.
    for (wxWindow* window : wxTopLevelWindows)
        if (window->IsShownOnScreen() && !window->IsBeingDeleted()) {
            shown.push_back(window);
            window->Bind(wxEVT_PAINT, &PaintWatch::OnPaint, &watch);
            window->Refresh();
        }
    PumpUntil([&] { return watch.painted.size() >= shown.size(); }, kSettleLimitMs);
    // The handlers point at the local watch, so they must be removed before it goes out of scope.
    for (wxWindow* window : shown)
        window->Unbind(wxEVT_PAINT, &PaintWatch::OnPaint, &watch);
    SyncWithServer();
}

// Takes the whole root window through ImageMagick's import. When no file came of it the image
// returned is not IsOk, for which TitleBarShare gives 0.
wxImage Screenshot(const wxString& name)
{
    Settle();
    const wxString file = wxGetCwd() + "/" + name;
    // Keeps the converted file name alive, since argv only points into it.
    const wxScopedCharBuffer path = file.fn_str();
    const char* argv[] = {"import", "-window", "root", path.data(), nullptr};
    // Waits for the program without handling window events meanwhile, so the windows stay as
    // Settle left them.
    wxExecute(argv, wxEXEC_SYNC | wxEXEC_NOEVENTS);
    wxImage image;
    if (wxFileExists(file))
        image.LoadFile(file, wxBITMAP_TYPE_PNG);
    return image;
}

namespace
{
// Runs a program (searched in PATH) with its output captured; the output, or
// the empty text when it could not run.
std::string Capture(const std::vector<std::string>& argv)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::string();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::string();
    }
    if (pid == 0) {
        // The child's standard output goes into the pipe, and its input and error output go to
        // /dev/null, so tools cannot wait for input or clutter the log.
        dup2(fds[1], 1);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 2);
        }
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp failed. _exit skips the exit handlers and the buffered output
        // that the child copied from the test program.
        _exit(127);
    }
    // The parent must close its copy of the write end, or read would never report the end of the
    // output.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // A read interrupted by a signal is tried again; 0 or any other error ends the loop. The child
    // is waited for only after its output has been read, since one with more output than the pipe
    // holds would otherwise never finish.
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            out.append(buf, (size_t)n);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

// A window manager following the EWMH convention sets this property on the root window, and xprop
// then prints a "window id" for it.
bool WindowManagerRuns()
{
    return Capture({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
}

// The number after "<label>" in xwininfo's report, or -1.
int InfoNumber(const std::string& info, const char* label)
{
    // atoi skips the blanks after the label, so "Width: 200" with the label "Width:" gives 200.
    const size_t at = info.find(label);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(label));
}
}

bool OwnDisplay()
{
    return s_xvfb > 0;
}

WindowManager::WindowManager()
{
    // When one runs already, m_pid is not set to a child here, and the destructor has nothing to
    // stop.
    m_running = WindowManagerRuns();
    if (m_running || s_xvfb <= 0)
        return;   // one runs already, or the display is not ours to manage
    const pid_t pid = fork();
    if (pid < 0)
        return;
    if (pid == 0) {
        DetachHelperChild();
        execlp("openbox", "openbox", (char*)nullptr);
        _exit(127);
    }
    m_pid = pid;
    WaitUntil([&] {
        // openbox may end at once, for instance when it is not installed and the child exits with
        // 127. This stops the wait early. The child has been reaped by then, so m_pid is cleared
        // to keep the destructor from signalling an id that may belong to another process.
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            m_pid = -1;
            return true;
        }
        return m_running = WindowManagerRuns();
    });
}

WindowManager::~WindowManager()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        // The windows lose their frames along with the window manager, so they are given time to
        // be redrawn.
        Settle();
    }
}

// Waits for a condition while the windows stay alive, sleeping 25 ms and pumping between tries.
// The condition may run many times, so it must bear repeating. The first pump lets events already
// queued count.
bool PumpUntil(const std::function<bool()>& done, int ms)
{
    Pump();
    return WaitUntil(done, std::chrono::milliseconds(ms), [] {
        wxMilliSleep(25);
        Pump();
    });
}

// Returns the last frame read even when the window never reached `where`, so the caller must
// compare the position itself.
WindowFrame WaitForFrameAt(wxTopLevelWindow* window, const wxPoint& where)
{
    WindowFrame frame;
    PumpUntil([&] {
        frame = WaitForFrame(window);
        return frame.client.GetPosition() == where;
    });
    return frame;
}

// Works in two stages: it waits until the window can be found and has its frame, then reads the
// geometry, allowed actions and Motif hints once. Every value comes from X tools run from outside,
// so it is what the server holds and not what the toolkit believes.
WindowFrame WaitForFrame(wxTopLevelWindow* window)
{
    WindowFrame frame;
    const std::string title = window->GetTitle().utf8_str().data();
    const std::string pid = std::to_string(getpid());
    PumpUntil([&] {
        // The id is looked up until it is found and then kept. The search takes visible windows of
        // this process whose whole title matches; the title is used as a pattern. Of several
        // matches the first counts.
        if (!frame.xid) {
            const std::string found =
                Capture({"xdotool", "search", "--all", "--onlyvisible", "--pid", pid, "--name", "^" + title + "$"});
            frame.xid = std::strtoul(found.c_str(), nullptr, 10);
            if (!frame.xid)
                return false;
        }
        const std::string id = std::to_string(frame.xid);
        const std::string extents = Capture({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
        const size_t eq = extents.find('=');
        if (eq == std::string::npos)
            return false;
        // The property lists left, right, top and bottom in that order: " 1, 1, 20, 5" is a title
        // bar 20 pixels high over a bottom edge of 5.
        if (std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &frame.left, &frame.right, &frame.top,
                        &frame.bottom) != 4)
            return false;
        // A window without a title bar (the main screen) keeps an empty frame.
        return frame.top > 0 || !window->HasFlag(wxCAPTION);
    });
    // The window never appeared, so there is no id to ask the tools about.
    if (!frame.xid)
        return frame;
    const std::string id = std::to_string(frame.xid);
    const std::string info = Capture({"xwininfo", "-id", id});
    frame.client = wxRect(InfoNumber(info, "Absolute upper-left X:"), InfoNumber(info, "Absolute upper-left Y:"),
                          InfoNumber(info, "Width:"), InfoNumber(info, "Height:"));
    const std::string actions = Capture({"xprop", "-id", id, "_NET_WM_ALLOWED_ACTIONS"});
    const size_t eq = actions.find('=');
    if (eq != std::string::npos)
        frame.allowedActions = wxSplit(wxString::FromUTF8(actions.substr(eq + 1)).Trim().Trim(false), ',');
    for (wxString& action : frame.allowedActions)
        action.Trim().Trim(false);
    const std::string hints = Capture({"xprop", "-id", id, "_MOTIF_WM_HINTS"});
    const size_t hintsEq = hints.find('=');
    unsigned long flags = 0, functions = 0;
    // The first number says which of the following fields are valid, and its lowest bit stands for
    // the functions. "0x3, 0x2e" gives flags 3 and functions 46. Without that bit motifFunctions
    // keeps its initial value.
    if (hintsEq != std::string::npos &&
        std::sscanf(hints.c_str() + hintsEq + 1, " %li, %li", &flags, &functions) == 2 && (flags & 1))
        frame.motifFunctions = long(functions);
    return frame;
}

// False also when either window cannot be found or the window manager publishes no stacking list,
// so a false result alone does not prove the opposite order.
bool StackedAbove(const wxString& upper, const wxString& lower)
{
    const std::string pid = std::to_string(getpid());
    const auto xid = [&pid](const wxString& title) {
        const std::string found = Capture({"xdotool", "search", "--all", "--onlyvisible", "--pid", pid, "--name",
                                           "^" + std::string(title.utf8_str().data()) + "$"});
        return std::strtoul(found.c_str(), nullptr, 10);
    };
    const unsigned long above = xid(upper), below = xid(lower);
    if (!above || !below)
        return false;
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x..., 0x...", bottom first.
    const std::string list = Capture({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
    const size_t hash = list.find('#');
    if (hash == std::string::npos)
        return false;
    std::vector<unsigned long> order;
    for (const char* at = list.c_str() + hash + 1; *at;) {
        char* end = nullptr;
        // Base 16 accepts the 0x prefix, so "0x1a, 0x2b" becomes 26 and 43. When no digits follow,
        // end stays at the start and the loop stops.
        const unsigned long id = std::strtoul(at, &end, 16);
        if (end == at)
            break;
        order.push_back(id);
        at = end;
        while (*at == ',' || *at == ' ')
            ++at;
    }
    const auto place = [&order](unsigned long id) { return std::find(order.begin(), order.end(), id); };
    // The list runs from bottom to top, so the upper window has the later place.
    return place(above) != order.end() && place(below) != order.end() && place(above) > place(below);
}

::testing::AssertionResult CentredOn(const wxRect& window, const wxRect& over)
{
    // Allows 4 pixels sideways and 15 up or down. A window at 100,100 of 200x100 has its centre at
    // 200,150; over a centre of 200,165 it passes, over 200,166 it fails.
    const wxPoint a(window.x + window.width / 2, window.y + window.height / 2);
    const wxPoint b(over.x + over.width / 2, over.y + over.height / 2);
    if (std::abs(a.x - b.x) <= 4 && std::abs(a.y - b.y) <= 15)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "centre " << a.x << "," << a.y << " (window at " << window.x << ","
                                         << window.y << " " << window.width << "x" << window.height << "), expected "
                                         << b.x << "," << b.y;
}

double TitleBarShare(const wxImage& screen, const WindowFrame& frame)
{
    // The strip between the frame's top edge and the client area, less the
    // frame's corners and buttons at either end.
    const wxRect strip(frame.client.x + frame.top * 2, frame.client.y - frame.top + 2,
                       frame.client.width - frame.top * 4, frame.top - 4);
    // For a title bar of 20 and a client area at 100,120 that is 300 wide, the strip starts at
    // 140,102 and measures 220x16. A window no wider than four title bar heights leaves no strip
    // and gives 0.
    if (!screen.IsOk() || strip.width <= 0 || strip.height <= 0)
        return 0;
    int coloured = 0, all = 0;
    for (int y = strip.y; y <= strip.GetBottom(); ++y)
        for (int x = strip.x; x <= strip.GetRight(); ++x) {
            // Pixels off the screen count neither as coloured nor in the total.
            if (x < 0 || y < 0 || x >= screen.GetWidth() || y >= screen.GetHeight())
                continue;
            const int r = screen.GetRed(x, y), g = screen.GetGreen(x, y), b = screen.GetBlue(x, y);
            ++all;
            // Grey has nearly equal channels. 200,190,185 differ by 15 and count as grey,
            // 60,90,140 differ by 80 and count as coloured.
            if (std::max({r, g, b}) - std::min({r, g, b}) > 20)
                ++coloured;
        }
    return all ? (double)coloured / all : 0;
}

void ClickAt(const wxPoint& screen)
{
    // The pause lets the pointer arrive before the button goes down. This program handles no
    // events while xdotool runs; Settle takes them up afterwards.
    Capture({"xdotool", "mousemove", std::to_string(screen.x), std::to_string(screen.y), "sleep", "0.1", "click", "1"});
    Settle();
}

void DragFrom(const wxPoint& from, const wxPoint& to)
{
    // Builds the whole gesture as one xdotool command, so the button stays down through every
    // move. The first short move of 10 pixels each way lets a drag begin near its source, and the
    // halfway stop gives the windows motion to follow.
    std::vector<std::string> command{"xdotool"};
    const auto add = [&command](std::initializer_list<std::string> words) { command.insert(command.end(), words); };
    const auto moveTo = [&add](int x, int y) {
        add({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1"});
    };
    moveTo(from.x, from.y);
    add({"mousedown", "1", "sleep", "0.1"});
    moveTo(from.x + 10, from.y + 10);
    moveTo((from.x + to.x) / 2, (from.y + to.y) / 2);
    moveTo(to.x, to.y);
    add({"mouseup", "1"});
    Capture(command);
    Settle();
}

void TestHost::OpenSettings(const char* prefix)
{
    // Closes earlier settings first, as their folder is about to be replaced. The new folder must
    // exist before the settings are opened in it.
    CloseSettings();
    homeFolder.reset(new TempFolder(prefix));
    home = homeFolder->WxPath();
    settings.reset(new KTBSettings(home, nullptr));
    settings->Open();
}

void TestHost::SetDispute(const wxString& mac, const wxString& home, const std::vector<wxString>& hosts)
{
    // The reset deletes the earlier object, so the controller is given the new pointer at once.
    // With an empty `mac` the queries are replaced but no dispute is recorded.
    doorQueries.reset(new DoorQueries);
    controller.SetQueries(doorQueries.get());
    if (!mac.empty())
        doorQueries->door.Keep(mac, home, hosts);
}

void TestHost::CloseSettings()
{
    // The settings go before the folder they were opened in.
    settings.reset();
    homeFolder.reset();
    home.clear();
}

std::vector<Adapter> OneAdapter()
{
    Adapter a;
    a.SetName("veth0");
    a.SetDisplayName("veth0");
    // With this mask the adapter is in the same network as devices at 192.0.2.x.
    a.SetIP("192.0.2.10");
    a.SetMask("255.255.255.0");
    const unsigned char mac[6] = {0x02, 0, 0, 0, 0, 0x10};
    a.SetMAC(mac);
    return {a};
}

// `result` is what each captured dialog returns in place of a user's answer. A dialog for which
// `pass` returns true is shown as usual. The hook works from here until the destructor.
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
    // wxID_NONE tells wx to go on and show the dialog. Any other value is returned from ShowModal
    // without showing it.
    if (m_pass && m_pass(dialog))
        return wxID_NONE;
    Captured c;
    if (dialog->GetClassInfo())
        c.className = dialog->GetClassInfo()->GetClassName();
    c.title = dialog->GetTitle();
    c.parent = dialog->GetParent();
    // Each kind of dialog keeps its text in a different place, so the message depends on the type.
    // Other dialogs are recorded with class, title and parent, but with no message set here.
    if (wxMessageDialog* m = dynamic_cast<wxMessageDialog*>(dialog)) {
        c.message = m->GetMessage();
        c.title = m->GetTitle();
    } else if (MessageBoxDlg* b = dynamic_cast<MessageBoxDlg*>(dialog)) {
        c.className = "MessageBoxDlg";
        c.message = b->GetText();
    } else if (WBKTB_PopWin* p = dynamic_cast<WBKTB_PopWin*>(dialog)) {
        c.className = "WBKTB_PopWin";
        c.message = p->GetMessage();
    }
    shown.push_back(c);
    return m_result;
}

void ModalCapture::Exit(wxDialog*) {}
}

// Every window test runs apart from what else runs or ran on the machine: the
// toolkit starts no accessibility bridge, and the session bus it finds is a
// daemon this test program started, which ends with it.
TEST(GuiTestProgram, RunsApartFromWhatElseRunsOnTheMachine)
{
    const char* bridge = std::getenv("NO_AT_BRIDGE");
    // getenv may return null, which becomes an empty text so that the comparison fails with a
    // readable message.
    EXPECT_STREQ(bridge ? bridge : "", "1");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus && *bus) << "no session bus named: one is autolaunched on the display";
    EXPECT_EQ(Children("dbus-daemon").size(), 1u) << "the session bus " << bus << " is not this program's own";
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
    // An empty DISPLAY counts as none. A display given from outside is used as it is and is not
    // stopped at the end.
    if ((!display || !*display) && !StartXvfb()) {
        std::cerr << "no display and Xvfb could not be started\n";
        return 2;
    }
    if (!RunApart()) {
        std::cerr << "no session bus of its own could be started (dbus-daemon)\n";
        // The server may already be running at this point, so it must be stopped before leaving.
        StopXvfb();
        return 2;
    }
    wxSetAssertHandler(FailOnAssert);
    // Stays 2 when the toolkit or the application could not start, which tells that apart from
    // failed tests, for which RUN_ALL_TESTS returns 1.
    int rc = 2;
    if (wxEntryStart(argc, argv)) {
        // OnInit is called but no main loop is entered: the tests run straight from here and
        // handle events themselves through Pump.
        if (wxTheApp->CallOnInit())
            rc = RUN_ALL_TESTS();
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    // The helpers are stopped only after the toolkit has been cleaned up, since it uses the
    // display until then.
    StopSessionBus();
    StopXvfb();
    return rc;
}
