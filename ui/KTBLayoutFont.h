// Fonts for the windows whose layouts are drawn at absolute pixel positions.
#ifndef BRAMBLE_UI_KTBLAYOUTFONT_H
#define BRAMBLE_UI_KTBLAYOUTFONT_H

#include <wx/font.h>

// "Arial" at `points` as the fixed layouts mean it: one point is one screen
// pixel, as on macOS (72 points an inch). The toolkits elsewhere render at 96
// an inch, so there the size is scaled by 72/96 to keep the text the size the
// layout was made for. Default family, normal style, not underlined.
wxFont KTBLayoutFont(int points, wxFontWeight weight = wxFONTWEIGHT_NORMAL);

#endif
