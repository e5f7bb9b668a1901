/*
 * Builds the fixed layouts' Arial font: 12 points stay 12 on macOS, 9 elsewhere.
 */
#include "ui/KTBLayoutFont.h"

wxFont KTBLayoutFont(int points, wxFontWeight weight)
{
    wxFont font(points, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, weight, false, "Arial");
#ifndef __WXOSX__
    font.SetFractionalPointSize(points * 72.0 / 96.0);
#endif
    return font;
}
