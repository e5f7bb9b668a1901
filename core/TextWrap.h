// Where a text shown in a window of a given width breaks into lines: at spaces,
// and between the characters of Chinese and Japanese text, which has none.
#ifndef BRAMBLE_CORE_TEXTWRAP_H
#define BRAMBLE_CORE_TEXTWRAP_H

#include <wx/string.h>

#include <functional>

// The width of a line of text as the window draws it, in pixels.
using TextWidthOf = std::function<int(const wxString&)>;

// `text` with a line break wherever a line would run wider than `width`
// pixels, each line as long as fits. Lines break at a space, which the break
// replaces, and between two characters where one of them is a CJK character
// (an ideograph, kana or a full-width form; not Hangul: Korean, written with
// spaces, breaks at them), except before closing punctuation (such as
// 」，。、）) and after opening punctuation (such as 「（). A combining mark,
// a variation selector or a joiner never begins a line: it breaks as the
// character it follows. Nor does a line break inside the program's own name
// for a window ("DER Edider"). A word wider than `width` with nowhere to
// break stays whole on a line of its own, as the toolkit's own wrap leaves
// it. The breaks already in the text are kept; a `width` below zero leaves
// the text as it is.
wxString WrapText(const wxString& text, int width, const TextWidthOf& widthOf);

#endif
