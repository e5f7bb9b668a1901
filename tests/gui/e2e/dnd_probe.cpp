// A drag-and-drop partner for the end-to-end tests, speaking XDND through GTK
// as a file manager does.
//
//   dnd_probe source PATH...   a window "dnd source": a left-button drag that
//                              starts on it offers PATHs as a file list
//                              (text/uri-list) to copy ("source-move": to
//                              move, as a file manager may propose); it prints "drag start" when a
//                              drag begins and "drag result: <copy|move|link|
//                              none|cancel|error>" when it ends: "none" also
//                              when the target took the data but answered
//                              that it did not take the drop
//   dnd_probe target           a window "dnd target" that accepts file drops and
//                              prints "dropped: <path>" per path, then "drop end"
//
// Both print "ready" once their window is shown. The tests move the mouse with
// xdotool (tests/gui/e2e/harness.py).
#include <wx/dnd.h>
#include <wx/wx.h>

#include <dlfcn.h>

#include <cstdio>

namespace
{

void Say(const wxString& line)
{
    std::printf("%s\n", line.utf8_str().data());
    std::fflush(stdout);
}

const char* ResultName(wxDragResult result)
{
    switch (result) {
    case wxDragCopy:
        return "copy";
    case wxDragMove:
        return "move";
    case wxDragLink:
        return "link";
    case wxDragNone:
        return "none";
    case wxDragCancel:
        return "cancel";
    case wxDragError:
        break;
    }
    return "error";
}

// Whether the target took the drop, as GDK has it from the target's last XDND
// message when a drag ends. The toolkit's own result is the action the target
// asked the data for, taken before the target says whether it kept it. GTK's
// calls are looked up in the toolkit already loaded (no GTK headers needed).
class DropAnswer
{
public:
    explicit DropAnswer(WXWidget widget)
    {
        typedef unsigned long (*Connect)(void*, const char*, void (*)(), void*, void*, int);
        const Connect connect = (Connect)dlsym(RTLD_DEFAULT, "g_signal_connect_data");
        m_succeeded = (Succeeded)dlsym(RTLD_DEFAULT, "gdk_drag_drop_succeeded");
        if (connect && m_succeeded)
            connect(widget, "drag-end", (void (*)()) & DropAnswer::OnDragEnd, this, nullptr, 0);
    }
    // Before a drag.
    void Begin() { m_ended = false; }
    // The toolkit's result, "none" when the target answered that it did not take the drop.
    wxDragResult Result(wxDragResult result) const
    {
        return m_ended && !m_taken && wxIsDragResultOk(result) ? wxDragNone : result;
    }

private:
    typedef int (*Succeeded)(void*);
    static void OnDragEnd(void*, void* context, DropAnswer* self)
    {
        self->m_ended = true;
        self->m_taken = self->m_succeeded(context) != 0;
    }

    Succeeded m_succeeded = nullptr;
    bool m_ended = false;
    bool m_taken = false;
};

class SourcePanel : public wxPanel
{
public:
    SourcePanel(wxWindow* parent, const wxArrayString& paths, bool move)
        : wxPanel(parent),
          m_paths(paths),
          m_move(move),
          m_answer(GetHandle())
    {
        SetBackgroundColour(*wxBLUE);
        Bind(wxEVT_MOTION, &SourcePanel::OnMotion, this);
    }

private:
    // The drag begins with the first motion while the left button is held: the
    // toolkit needs that button's event to start it.
    void OnMotion(wxMouseEvent& event)
    {
        if (m_dragging || !event.Dragging() || !event.LeftIsDown())
            return;
        m_dragging = true;
        wxFileDataObject data;
        for (const wxString& path : m_paths)
            data.AddFile(path);
        wxDropSource source(data, this);
        Say("drag start");
        m_answer.Begin();
        const wxDragResult result = source.DoDragDrop(m_move ? wxDrag_DefaultMove : wxDrag_CopyOnly);
        Say(wxString("drag result: ") + ResultName(m_answer.Result(result)));
        m_dragging = false;
    }

    wxArrayString m_paths;
    bool m_move;   // a move proposed, else a copy only
    DropAnswer m_answer;
    bool m_dragging = false;
};

class PrintingTarget : public wxFileDropTarget
{
public:
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override
    {
        for (const wxString& name : names)
            Say("dropped: " + name);
        Say("drop end");
        return true;
    }
};

}   // namespace

class ProbeApp : public wxApp
{
public:
    bool OnInit() override
    {
        const wxString mode = argc > 1 ? argv[1] : wxString();
        if (mode != "source" && mode != "source-move" && mode != "target") {
            std::fprintf(stderr, "usage: dnd_probe source|source-move PATH... | dnd_probe target\n");
            return false;
        }
        const bool source = mode.StartsWith("source");
        auto* frame =
            new wxFrame(nullptr, wxID_ANY, source ? "dnd source" : "dnd target", wxDefaultPosition, wxSize(200, 150));
        if (source) {
            wxArrayString paths;
            for (int i = 2; i < argc; ++i)
                paths.Add(argv[i]);
            new SourcePanel(frame, paths, mode == "source-move");
        } else {
            auto* panel = new wxPanel(frame);
            panel->SetBackgroundColour(*wxGREEN);
            panel->SetDropTarget(new PrintingTarget);
        }
        frame->Show();
        Say("ready");
        return true;
    }
};

wxIMPLEMENT_APP(ProbeApp);
