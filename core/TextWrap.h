// Where a text shown in a window of a given width breaks into lines: at spaces,
// and between the characters of Chinese and Japanese text, which has none; and
// where a text may be cut at all.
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
// 」，。、）) and after opening punctuation (such as 「（). What continues a
// character (ContinuesCharacter) never begins a line: it breaks as the
// character it follows. Nor does a line break inside the program's own name
// for a window ("DER Edider"), nor inside a name quoted 「…」 or 『…』 (a
// button's, a window's) that fits on a line with what may not begin a line
// after it. A run wider than `width` with nowhere to break (a long Korean name
// written without spaces) breaks anyway, as a last resort, after the last
// character that fits; a character with its marks wider than `width` stays
// whole. The breaks already in the text are kept; a `width` below zero leaves
// the text as it is.
wxString WrapText(const wxString& text, int width, const TextWidthOf& widthOf);

// Whether `c` belongs to the character before it: a combining mark (such as
// an accent, or a sound mark of kana in a decomposed file name), a variation
// selector, the zero-width joiner, or the vowel or final consonant of a
// Korean syllable written as its letters (as a Mac names a file).
bool ContinuesCharacter(wxUniChar c);

// Whether `text` may be cut or broken before its character at `at`: its
// start, its end, or anywhere but before a character that belongs to the one
// before it.
bool IsCharacterBoundary(const wxString& text, size_t at);

#endif
