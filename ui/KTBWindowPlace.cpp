/*
 * Works out where a window opens and moves it there. KTBCentredOver and KTBBeside are pure
 * geometry on rectangles, while the two KTBPlace functions gather the sizes, screen places and
 * work area from live windows and pass them in.
 */
#include "ui/KTBWindowPlace.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace
{
// `at` moved so that a window of `size` lies inside `display`; its top-left
// corner stays visible when it cannot.
wxPoint Inside(wxPoint at, const wxSize& size, const wxRect& display)
{
    // GetRight() is the last pixel inside, hence the + 1. On a display from 0 to 999, a window 300
    // wide at 900 moves to 700. The max comes last, so a window 1200 wide gets 0, not -200.
    at.x = std::max(display.x, std::min(at.x, display.GetRight() + 1 - size.x));
    at.y = std::max(display.y, std::min(at.y, display.GetBottom() + 1 - size.y));
    return at;
}

// The work area of the display that shows `window`, or of the first one.
wxRect WorkArea(const wxWindow* window)
{
    const int index = window ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
    return wxDisplay(index == wxNOT_FOUND ? 0u : (unsigned)index).GetClientArea();
}

// A window's place on the screen, also while it is hidden.
wxRect ScreenRect(const wxWindow* window)
{
    if (!window)
        return wxRect();
    // A top-level window's position is already in screen coordinates, a child's is relative to its
    // parent.
    return window->IsTopLevel() ? wxRect(window->GetPosition(), window->GetSize()) : window->GetScreenRect();
}
}

wxPoint KTBCentredOver(const wxSize& size, const wxRect& over, const wxRect& display)
{
    const wxRect centre = over.IsEmpty() || !over.Intersects(display) ? display : over;
    const wxPoint at(centre.x + (centre.width - size.x) / 2, centre.y + (centre.height - size.y) / 2);
    return Inside(at, size, display);
}

wxPoint KTBBeside(const wxSize& size, const wxRect& anchor, const wxRect& display, int gap)
{
    const wxPoint right(anchor.GetRight() + 1 + gap, anchor.y);
    const wxPoint left(anchor.x - gap - size.x, anchor.y);
    const wxPoint below(anchor.x, anchor.GetBottom() + 1 + gap);
    const wxPoint above(anchor.x, anchor.y - gap - size.y);
    // Each test looks along one axis only; Inside then shifts the window along the other, for
    // example up when the anchor sits near the bottom edge.
    if (right.x + size.x <= display.GetRight() + 1)
        return Inside(right, size, display);
    if (left.x >= display.x)
        return Inside(left, size, display);
    if (below.y + size.y <= display.GetBottom() + 1)
        return Inside(below, size, display);
    if (above.y >= display.y)
        return Inside(above, size, display);
    return Inside(right, size, display);
}

void KTBPlaceCentredOver(wxTopLevelWindow* window, const wxWindow* over)
{
    window->Move(KTBCentredOver(window->GetSize(), ScreenRect(over), WorkArea(over)));
}

void KTBPlaceBeside(wxTopLevelWindow* window, const wxWindow* anchor)
{
    const wxRect display = WorkArea(anchor);
    if (!anchor) {
        window->Move(KTBCentredOver(window->GetSize(), wxRect(), display));
        return;
    }
    window->Move(KTBBeside(window->GetSize(), ScreenRect(anchor), display, 8));
}
