// Where a window opens: centred over the window it belongs to, or beside a
// small window that it must not cover; always inside the display.
#ifndef BRAMBLE_UI_KTBWINDOWPLACE_H
#define BRAMBLE_UI_KTBWINDOWPLACE_H

#include <wx/gdicmn.h>

class wxTopLevelWindow;
class wxWindow;

// The top-left corner of a window of `size` centred over `over`; the centre
// of `display` when `over` is empty or lies wholly outside it. A window that
// would stick out of the display is moved inside it (its top-left corner
// first, when it is larger than the display).
wxPoint KTBCentredOver(const wxSize& size, const wxRect& over, const wxRect& display);

// The top-left corner of a window of `size` beside `anchor`, `gap` pixels
// away and level with its top: on the right where the display has room,
// else on the left, else below, else above; the same edges as above keep
// it inside the display. It covers `anchor` only where no side has room.
wxPoint KTBBeside(const wxSize& size, const wxRect& anchor, const wxRect& display, int gap);

// Moves `window` (not yet shown, or shown) to KTBCentredOver its own size,
// `over`'s place on the screen (hidden or not; none: the display's centre),
// and the work area of the display that holds `over`.
void KTBPlaceCentredOver(wxTopLevelWindow* window, const wxWindow* over);
// Moves `window` beside `anchor` (KTBBeside), or centres it on the display
// when there is no anchor.
//
// On GTK a window placed so must be shown at once, not first made and then
// shown when the window manager has told the frame's size (what the library
// does for the first window of a kind): a window made before it is shown is
// mapped where it was made, at the screen's top-left corner. Such a window
// clears the library's m_deferShow in its constructor; its frame is then
// added around its size once known.
void KTBPlaceBeside(wxTopLevelWindow* window, const wxWindow* anchor);

#endif
