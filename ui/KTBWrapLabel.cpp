/*
 * Replaces a label's text with WrapText's result, measuring with the label itself.
 */
#include "ui/KTBWrapLabel.h"

#include "core/TextWrap.h"

#include <wx/stattext.h>

void KTBWrapLabel(wxStaticText* label, int width)
{
    label->SetLabel(
        WrapText(label->GetLabel(), width, [label](const wxString& line) { return label->GetTextExtent(line).x; }));
}
