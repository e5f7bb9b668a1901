// Pictures of the program's bundle, and window backgrounds that are read only
// when they are first painted.
#ifndef BRAMBLE_UI_KTBPICTURE_H
#define BRAMBLE_UI_KTBPICTURE_H

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

// The PNG picture at `bundlePath` (a path under the bundle, resolved as every
// resource is); empty, and quiet, when it is missing or unreadable.
wxBitmap KTBLoadPicture(const wxString& bundlePath);

// Width and height from a PNG file's header, without reading its pixels;
// wxDefaultSize when the file is missing or not a PNG.
wxSize KTBPictureFileSize(const wxString& path);

// A window's background picture. Its size is known at once (the window takes
// it as its own), its pixels are read at the first paint: a window that stays
// hidden, as most of them do at start-up, never holds them.
class KTBBackgroundPicture
{
public:
    KTBBackgroundPicture(const wxString& bundlePath, const wxSize& fallbackSize);

    // The picture's size, or the fallback size when it cannot be read.
    wxSize GetSize() const { return m_size; }
    // The picture, read on the first call; not IsOk() when it cannot be read.
    const wxBitmap& Get();
    bool IsLoaded() const { return m_loaded; }

private:
    wxString m_bundlePath;
    wxSize m_size;
    wxBitmap m_bitmap;
    bool m_loaded = false;
};

#endif
