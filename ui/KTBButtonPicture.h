// Pictures for toolbar buttons whose label lies on the button beside the picture.
#ifndef BRAMBLE_UI_KTBBUTTONPICTURE_H
#define BRAMBLE_UI_KTBBUTTONPICTURE_H

#include <wx/bitmap.h>

// Buttons centre their picture. To keep the picture at the button's left edge
// (`margin` pixels in), clear of the label, it is set on a transparent strip
// as wide as the button less the margin on both sides. A picture that does not
// load, or is as wide as that strip, comes back as it is.
wxBitmap KTBPictureAtLeft(const wxBitmap& picture, int buttonWidth, int margin);

#endif
