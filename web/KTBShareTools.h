// The share tools (Network Drive, Shared Folder) and the file importer's login.
#ifndef BRAMBLE_WEB_KTBSHARETOOLS_H
#define BRAMBLE_WEB_KTBSHARETOOLS_H

#include "web/KTBToolContext.h"

#include "platform/ShareMounter.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <vector>

// A share name that may become a folder: not empty, not "." or "..", no "/",
// "\" or control characters.
bool KTBIsSafeShareName(const wxString& name);

struct KTBMountEntry
{
    wxString share;
    wxString mountPoint;   // deviceFolder + "/" + share
};

struct KTBMountPlan
{
    wxString deviceFolder;               // home + "/" + host
    std::vector<KTBMountEntry> mounts;   // entries with permission "rw" or "r" and a safe name, in order
    wxArrayString unsafe;                // entries with "rw"/"r" whose name is refused
};

// Which shares of the list are mounted where. host must be dotted IPv4 text.
KTBMountPlan KTBMakeMountPlan(const wxString& homeDir, const wxString& host, const wxArrayString& shareList);

// "smb://" + percent-encoded user + "@" + host (no password), or "smb://host".
wxString KTBNetworkDriveURL(const wxString& user, const wxString& host);

enum KTBShareResult
{
    KTB_SHARE_DONE = 0,        // finished; for Shared Folder every mount succeeded
    KTB_SHARE_CANCELLED = 1,   // the user left the login popup or stopped the mounts
    KTB_SHARE_NO_SHARES = 2,   // Shared Folder: the device listed no share
    KTB_SHARE_FAILED = 3,      // Shared Folder: some step failed; the user was told
    KTB_SHARE_NO_DEVICE = -1
};

// Network Drive (6482): share login, then the file manager at the device.
int KTBNetworkDrive(KTBToolContext& ctx);
// Shared Folder (6483): share login, mount every readable share (through
// ctx.runInBackground), open the folder. All mounts together get
// KTB_SHARE_TOOL_SECONDS, each what the earlier ones left; shares not reached
// by then are named in the warning. A share that is not mounted leaves no
// folder behind, nor does a device folder left empty. done gets a KTBShareResult.
void KTBSharedFolder(KTBToolContext& ctx, KTBToolDone done = KTBToolDone());
// A folder of one share (an upload's destination): the share login, that share
// mounted as Shared Folder mounts it, then the folder `inside` it opened (the
// share's top when the folder is not there). When the share is not offered for
// reading or cannot be mounted, the user is told why and what to do.
void KTBOpenShareFolder(KTBToolContext& ctx, const wxString& share, const wxString& inside,
                        KTBToolDone done = KTBToolDone());

// What the user is told about the shares that were not mounted for one cause:
// their names, the reason in plain words and the step the user can take. The
// mount tool's own line is not in it: it speaks the desktop's language, and
// goes to the log.
wxString KTBMountFailureText(const wxArrayString& shares, const ShareMountResult& result);

// Which saved login the importer's popup offers first: "/Dorvik" when its user
// name exists, else "/Mount" when its user name exists and it is not a guest
// login, else "/Web".
int KTBImporterLoginSource(const KTBSettings& settings);   // a KTBLoginGroup

// "name,perm;" for each entry.
wxString KTBShareListText(const wxArrayString& shareList);

// The file importer's login (6481): popup, then the "/Dorvik" keys. 0 on
// success (the caller then shows the upload queue and the drop window),
// 1 when cancelled, -1 without a device.
int KTBImporterLogin(KTBToolContext& ctx);

#endif
