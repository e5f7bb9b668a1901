// Wrapping a label's text to a width, as the program wraps every text it shows.
#ifndef BRAMBLE_UI_KTBWRAPLABEL_H
#define BRAMBLE_UI_KTBWRAPLABEL_H

class wxStaticText;

// Breaks the label's text into lines no wider than `width` pixels in the
// label's font: at spaces, and between CJK characters (see WrapText). Unlike
// wxStaticText::Wrap, which breaks at spaces only, it keeps a Chinese text
// within the width.
void KTBWrapLabel(wxStaticText* label, int width);

#endif
