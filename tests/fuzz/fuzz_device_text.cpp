// Feeds arbitrary texts, as the device's answers and the local disk hand them over, to
// what the program makes of them: web paths and addresses from the firmware's version,
// revision, address and port; the mount plan and drop shares from the share list; the
// remote folders from a media file's tags; the remote names of local file names; the
// language file's first line. Checks that no text gets past the guards that keep paths
// where they belong.
#include "core/KTBHelpers.h"
#include "core/KTBLanguage.h"
#include "core/MACText.h"
#include "platform/Utf8Text.h"
#include "upload/DropRouting.h"
#include "web/KTBShareTools.h"
#include "web/KTBWebLogin.h"

#include <wx/filename.h>
#include <wx/init.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// A component that cannot leave its folder: no separator, not "." or "..".
bool StaysInFolder(const wxString& name)
{
    return name != "." && name != ".." && name.find_first_of("/\\") == wxString::npos;
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer wx;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Up to nine texts, one a line.
    std::vector<std::string> bytes(9);
    size_t field = 0;
    for (size_t n = 0; n < size && field < bytes.size(); ++n) {
        if (data[n] == '\n')
            ++field;
        else
            bytes[field] += (char)data[n];
    }
    std::vector<wxString> text;
    for (const std::string& b : bytes)
        text.push_back(Utf8ToText(b));
    const wxString& firmware = text[0];
    const wxString& revision = text[1];
    const wxString& url = text[2];
    const wxString& port = text[3];
    const wxString& shareList = text[4];
    const wxString& performer = text[5];
    const wxString& album = text[6];
    const wxString& token = text[7];

    // Web paths and addresses.
    const wxString pathRevision = KTBWebPathRevision(revision);
    for (wxUniChar c : pathRevision)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '-'))
            Fail("a revision that is not plain text went into a path");
    const wxString login = KTBWebLoginPath(firmware, revision);
    if (!login.StartsWith("/") || login.find_first_of("?#%") != wxString::npos)
        Fail("the login path is not a plain path");
    const wxString portText = KTBWebPortText(port);
    if (portText.empty() || portText.find_first_not_of("0123456789") != wxString::npos)
        Fail("the web port is not a number");
    (void)KTBWebPort(port);
    const wxString root = KTBWebRootURL(url, port, revision);
    if (!root.empty() && (!root.StartsWith("http://") || !root.EndsWith("/") ||
                          root.find_first_of(wxString("\0 \t\r\n", 5)) != wxString::npos))
        Fail("the web root is not an address of the device");
    const wxString handOff = KTBHandOffURL(url, port, token, performer, revision);
    if (!handOff.StartsWith(root))
        Fail("the hand-off address leaves the web root");
    (void)KTBRedactToken(handOff, token);
    (void)KTBNetworkDriveURL(token, url);
    (void)KTBHostNameProblem(url);
    unsigned char mac[6];
    (void)KTBParseMACText(firmware, mac);
    // The language file's first line.
    (void)KTBFindLanguage(album);

    // The share list, split as the remembered list is.
    wxArrayString shares;
    wxString rest = shareList;
    int pos;
    while ((pos = rest.Find(';')) != wxNOT_FOUND) {
        shares.Add(rest.Left(pos));
        rest = rest.Mid(pos + 1);
    }
    const KTBMountPlan plan = KTBMakeMountPlan("/home/user", "192.0.2.7", shares);
    for (const KTBMountEntry& m : plan.mounts)
        if (!StaysInFolder(m.share) || m.share.empty() || m.mountPoint != plan.deviceFolder + "/" + m.share)
            Fail("a share is mounted outside the device's folder");
    (void)KTBShareListText(shares);
    const DropShares drop = PickDropShares(shares);

    // Remote folders from a media file's tags.
    const wxString tagPath = TagPath(drop.music, performer, album);
    wxArrayString parts = wxSplit(tagPath.Mid(drop.music.length()), '/', '\0');
    for (const wxString& part : parts)
        if (part == "." || part == ".." || part.find('\\') != wxString::npos)
            Fail("a tag leaves the music share");
    if (parts.size() > 3)
        Fail("a tag made more than one folder");

    // Local file names: bytes, carried without loss.
    const wxString name = FileNameToText(bytes[8]);
    if (TextToFileName(name) != bytes[8])
        Fail("a local file name changed on its way through text");
    const wxString remote = RemoteName(name);
    if (!name.empty() && !StaysInFolder(remote))
        Fail("a local name leaves its remote folder");
    wxArrayString folders;
    folders.Add(name);
    (void)FolderSubPath(name, folders);
    (void)GetFileCategory(wxFileName(name));
    (void)Utf8CutLength(bytes[8], bytes[8].size() / 2);
    return 0;
}
