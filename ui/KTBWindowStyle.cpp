/*
 * Clears two border bits from captioned styles, on GTK alone.
 */
#include "ui/KTBWindowStyle.h"

#include <wx/defs.h>

long KTBTitledStyle(long style)
{
#ifdef __WXGTK__
    if (style & wxCAPTION)
        style &= ~static_cast<long>(wxBORDER_NONE | wxBORDER_SIMPLE);
#endif
    return style;
}
