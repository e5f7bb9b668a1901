/*
 * Pads a picture with transparency on its right, so a button that centres it shows it at the left.
 */
#include "ui/KTBButtonPicture.h"

#include <wx/image.h>

#include <cstring>

wxBitmap KTBPictureAtLeft(const wxBitmap& picture, int buttonWidth, int margin)
{
    const int width = buttonWidth - 2 * margin;
    if (!picture.IsOk() || picture.GetWidth() >= width)
        return picture;
    wxImage strip(width, picture.GetHeight());
    strip.SetAlpha();
    // SetAlpha() only allocates the channel, so it is zeroed before Paste blends onto it.
    memset(strip.GetAlpha(), 0, (size_t)width * picture.GetHeight());
    strip.Paste(picture.ConvertToImage(), 0, 0, wxIMAGE_ALPHA_BLEND_COMPOSE);
    return wxBitmap(strip);
}
