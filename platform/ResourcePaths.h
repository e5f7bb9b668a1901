// Where the program's own files are: the folder of the executable (its real
// path, links resolved) holds "LANG", "locale/" and "resource/".
#ifndef BRAMBLE_PLATFORM_RESOURCEPATHS_H
#define BRAMBLE_PLATFORM_RESOURCEPATHS_H

#include <wx/string.h>

// The bundle prefix that resource paths in the program's tables start with.
#define BRAMBLE_BUNDLE_PREFIX "NAS_Bramble_Utility.app/Contents/MacOS/"

namespace ResourcePaths
{
// Folder of the running executable, absolute, links resolved, no trailing "/".
// Empty when the system cannot tell.
wxString ExecutableDir();

// Overrides the folder ExecutableDir() reports (tests); empty restores it.
void SetExecutableDirForTesting(const wxString& dir);

// Turns a bundle-relative path ("NAS_Bramble_Utility.app/Contents/MacOS/./resource/x.png",
// "resource/x.png" or "LANG") into an absolute path beside the executable, so
// the file is found from any working directory. Absolute paths come back as given.
wxString Resolve(const wxString& bundleRelative);
}

#endif
