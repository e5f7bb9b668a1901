// A static text of a wizard page in a given font, sized to its text in that
// font (a label takes its size from the font it was made with).
#ifndef BRAMBLE_WIZARD_WIZPAGELABEL_H
#define BRAMBLE_WIZARD_WIZPAGELABEL_H

#include <wx/font.h>
#include <wx/stattext.h>

inline wxStaticText* WizFittedLabel(wxWindow* page, const wxString& text, const wxPoint& pos, const wxFont& font)
{
    wxStaticText* label = new wxStaticText(page, wxID_ANY, wxEmptyString, pos);
    label->SetFont(font);
    label->SetLabel(text);
    // GTK may still measure with the font the label was made with.
    wxSize size = label->GetBestSize();
    size.IncTo(label->GetTextExtent(text));
    label->SetSize(size);
    return label;
}

#endif
