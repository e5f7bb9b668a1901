/*
 * Asks the system for the executable's folder, keeps the answer, and places relative resource
 * paths under it. A folder set for tests is checked on every call before the kept one, so it takes
 * effect even after the real folder was found.
 */
#include "platform/ResourcePaths.h"

#include <wx/filename.h>

#include <climits>
#include <cstdlib>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace
{
wxString& OverrideDir()
{
    static wxString dir;
    return dir;
}

wxString RealExecutablePath()
{
    char buf[PATH_MAX];
#ifdef __APPLE__
    uint32_t size = sizeof(buf);
    if (_NSGetExecutablePath(buf, &size) != 0)
        return wxString();
#else
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return wxString();
    // readlink writes no terminator; the byte held back from its size leaves room for this one.
    buf[n] = '\0';
#endif
    char real[PATH_MAX];
    if (!realpath(buf, real))
        return wxString();
    return wxString(real, wxConvFile);
}
}

namespace ResourcePaths
{
wxString ExecutableDir()
{
    if (!OverrideDir().empty())
        return OverrideDir();
    // Worked out on the first call without an override; an empty result is kept as well, not tried
    // again.
    static const wxString dir = [] {
        const wxString exe = RealExecutablePath();
        return exe.empty() ? wxString() : wxFileName(exe).GetPath();
    }();
    return dir;
}

void SetExecutableDirForTesting(const wxString& dir)
{
    OverrideDir() = dir;
}

wxString Resolve(const wxString& bundleRelative)
{
    if (bundleRelative.StartsWith("/"))
        return bundleRelative;
    wxString rest = bundleRelative;
    rest.StartsWith(BRAMBLE_BUNDLE_PREFIX, &rest);
    // Each pass drops one leading "./", so "././LANG" ends as "LANG".
    while (rest.StartsWith("./", &rest)) {}
    const wxString dir = ExecutableDir();
    if (dir.empty())
        return BRAMBLE_BUNDLE_PREFIX + rest;   // as the table has it, against the working directory
    return dir + "/" + rest;
}
}
