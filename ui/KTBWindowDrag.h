#pragma once
// A window without a title bar moved by dragging its body: the left press
// captures the pointer, the window follows it, the release lets it go.

#include <wx/event.h>
#include <wx/window.h>

class KTBWindowDrag
{
public:
    // Left press at a point of window's client area.
    void Begin(wxWindow* window, const wxPoint& at)
    {
        if (!window->HasCapture())
            window->CaptureMouse();
        m_offset = window->ClientToScreen(at) - window->GetPosition();
    }

    void Follow(wxWindow* window, const wxMouseEvent& event) const
    {
        if (event.Dragging() && event.LeftIsDown())
            window->Move(window->ClientToScreen(event.GetPosition()) - m_offset);
    }

    static void End(wxWindow* window)
    {
        if (window->HasCapture())
            window->ReleaseMouse();
    }

private:
    wxPoint m_offset;
};
