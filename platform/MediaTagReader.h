// Performer and album tags of a media file, read with the MediaInfo library,
// which is loaded at run time (dlopen) at the first use and stays loaded. A
// library that cannot be loaded, or a file it cannot read, gives empty tags.
#ifndef BRAMBLE_PLATFORM_MEDIATAGREADER_H
#define BRAMBLE_PLATFORM_MEDIATAGREADER_H

#include <wx/string.h>

#include <memory>

class MediaTagReader
{
public:
    virtual ~MediaTagReader() {}

    // Empty texts for tags the file lacks. Safe from any thread; each call uses
    // a handle of its own.
    virtual void Read(const wxString& path, wxString* performer, wxString* album) = 0;

    // The platform's reader. libraryName: the shared library to load (empty:
    // the platform's MediaInfo library, "libmediainfo.so.0" on Linux).
    static std::unique_ptr<MediaTagReader> CreateSystem(const wxString& libraryName = wxString());
};

#endif
