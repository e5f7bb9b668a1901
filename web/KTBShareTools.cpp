#include "web/KTBShareTools.h"

#include "core/KTBHelpers.h"
#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "device/PortRule.h"
#include "platform/MonotonicClock.h"
#include "platform/NetworkDrive.h"
#include "platform/Opener.h"
#include "platform/ShareMounter.h"

#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <memory>
#include <utility>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Login of the share tools: "/Mount" keys, popup with "Guest".
bool ShareLogin(KTBToolContext& ctx, const wxString& mac, bool startAsGuest, KTBLoginPrompt& prompt)
{
    prompt = KTBPromptForStoredLogin(ctx.settings->ReadLogin(KTB_LOGIN_MOUNT, mac));
    prompt.ftpRequest = false;
    prompt.hasGuest = true;
    prompt.guest = startAsGuest;
    prompt.flags |= KTB_POPLOGIN_GUEST_SHOWN;
    return ctx.loginPopup(prompt) == 0;
}

void SaveShareLogin(KTBToolContext& ctx, const wxString& mac, const KTBLoginPrompt& prompt)
{
    KTBLogin login;
    login.username = prompt.guest ? wxString() : prompt.user;
    login.password = prompt.guest ? wxString() : prompt.password;
    login.rememberMe = prompt.remember;
    ctx.settings->SaveLogin(KTB_LOGIN_MOUNT, mac, login);
    ctx.settings->SetMountGuest(prompt.guest);
    ctx.settings->Flush();
}

bool IsLink(const wxString& path)
{
    struct stat st;
    return lstat(path.utf8_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A folder of our own at path. keepLink: a link there (left by an earlier
// mount of this share) stays for the mounter to replace; otherwise it goes.
bool MakeFolder(const wxString& path, bool keepLink = false)
{
    const wxScopedCharBuffer p = path.utf8_str();
    struct stat st;
    if (IsLink(path)) {
        if (keepLink)
            return true;
        unlink(p.data());
    }
    if (mkdir(p.data(), 0700) == 0)
        return true;
    return errno == EEXIST && stat(p.data(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Share names as a sentence names them: each in the language's quotes, one
// after the other.
wxString QuotedShareNames(const wxArrayString& shares)
{
    wxString names;
    for (const wxString& share : shares) {
        if (!names.empty())
            names << wxT(", ");
        // TRANSLATORS: a share's name in a sentence, in the language's quotes.
        names << wxString::Format(_("\"%s\""), share);
    }
    return names;
}

}   // namespace

bool KTBIsSafeShareName(const wxString& name)
{
    if (name.empty() || name == wxT(".") || name == wxT(".."))
        return false;
    for (wxString::const_iterator it = name.begin(); it != name.end(); ++it) {
        const wxUniChar c = *it;
        if (c == wxT('/') || c == wxT('\\') || c.GetValue() < 0x20 || c.GetValue() == 0x7F)
            return false;
    }
    return true;
}

KTBMountPlan KTBMakeMountPlan(const wxString& homeDir, const wxString& host, const wxArrayString& shareList)
{
    KTBMountPlan plan;
    plan.deviceFolder = homeDir + wxT("/") + host;
    wxString share, perm;
    for (const wxString& entry : shareList) {
        if (!KTBSplitShareEntry(entry, &share, &perm) || (perm != wxT("rw") && perm != wxT("r")))
            continue;
        if (!KTBIsSafeShareName(share)) {
            plan.unsafe.Add(share);
            continue;
        }
        plan.mounts.push_back(KTBMountEntry{share, plan.deviceFolder + wxT("/") + share});
    }
    return plan;
}

wxString KTBNetworkDriveURL(const wxString& user, const wxString& host)
{
    if (user.empty())
        return wxT("smb://") + host;
    return wxT("smb://") + SmbURLEscape(user) + wxT("@") + host;
}

int KTBNetworkDrive(KTBToolContext& ctx)
{
    NAS* nas = ctx.selectedNAS ? ctx.selectedNAS() : nullptr;
    if (!nas || !ctx.settings || !ctx.loginPopup)
        return KTB_SHARE_NO_DEVICE;
    const wxString mac = nas->GetMACText();

    KTBLoginPrompt prompt;
    if (!ShareLogin(ctx, mac, false, prompt))
        return KTB_SHARE_CANCELLED;
    nas = KTBReselect(ctx, mac);
    if (!nas)
        return KTB_SHARE_NO_DEVICE;
    const wxString host = nas->GetAccessIP();

    StoreNetworkCredential(host, wxString(), prompt.user, prompt.password);
    ConnectNetworkDrive(wxString(), wxT("\\\\") + host, prompt.user, prompt.password, false);
    // The file manager asks for the password itself.
    if (ctx.opener)
        ctx.opener->Open(KTBNetworkDriveURL(prompt.guest ? wxString() : prompt.user, host));
    SaveShareLogin(ctx, mac, prompt);
    return KTB_SHARE_DONE;
}

wxString KTBMountFailureText(const wxArrayString& shares, const ShareMountResult& result)
{
    const int count = (int)shares.size();
    wxString why, step;
    if (result.timedOut || result.cause == ShareMountCause::TimedOut || result.cause == ShareMountCause::Unreachable) {
        step = _("Check that the device is on and connected to the network, then try again.");
    }
    if (result.timedOut) {
        why = wxString::Format(wxPLURAL("the device did not answer within %d second.",
                                        "the device did not answer within %d seconds.", (int)KTB_SHARE_TOOL_SECONDS),
                               (int)KTB_SHARE_TOOL_SECONDS);
    } else {
        switch (result.cause) {
        case ShareMountCause::NoTool:
            why = _("the program that mounts shares (gio) is not installed.");
            step = _("Install it (the package libglib2.0-bin), then try again.");
            break;
        case ShareMountCause::NoLocalFolder:
            why = _("it was mounted but cannot be shown as a folder (the desktop's file service "
                    "gvfsd-fuse is not running).");
            step = _("Log out and in again, or install the package gvfs-fuse, then try again.");
            break;
        case ShareMountCause::Refused:
            why = _("the device refused the user name or password.");
            step = _("Give the user name and password of the shares as they are set on the device, then try again.");
            break;
        case ShareMountCause::Unreachable:
            why = _("the device could not be reached.");
            break;
        case ShareMountCause::TimedOut:
            why = _("the device did not answer in time.");
            break;
        case ShareMountCause::NoShare:
            why = wxPLURAL("the device has no share of that name.", "the device has no shares of those names.", count);
            step = _("Create the share again on the device, then try again.");
            break;
        default:
            why = _("the mount program reported an error.");
            step = _("Try again; the mount program's own words are in the program's log.");
            break;
        }
    }
    // The tool's own words are in the desktop's language, not the program's: they go to the log.
    return wxString::Format(wxPLURAL("The shared folder %s could not be mounted: %s",
                                     "The shared folders %s could not be mounted: %s", count),
                            QuotedShareNames(shares), why) +
           wxT(" ") + step;
}

namespace
{
// What became of one share of the plan, found off the main thread.
struct MountOutcome
{
    wxString share;
    wxString mountPoint;
    bool tried = false;   // false: time ran out (or the user stopped) before it
    bool folderMade = true;
    ShareMountResult result;
};

// Mounts the shares one after the other within one time limit for all of
// them, so a silent server cannot hold the wait for a minute per share.
// Runs on a worker thread; touches no record and no settings.
std::vector<MountOutcome> MountAll(const std::vector<KTBMountEntry>& entries, ShareMountRequest base,
                                   ShareMounter* mounter, const std::function<long long()>& clockMs,
                                   const std::atomic<bool>& cancel)
{
    auto now = [&clockMs] { return clockMs ? clockMs() : MonotonicMs(); };
    const long long start = now();
    std::vector<MountOutcome> out;
    for (const KTBMountEntry& entry : entries) {
        MountOutcome o;
        o.share = entry.share;
        o.mountPoint = entry.mountPoint;
        const long long leftMs = KTB_SHARE_TOOL_SECONDS * 1000LL - (now() - start);
        if (leftMs <= 0 || cancel) {
            out.push_back(o);
            continue;
        }
        o.tried = true;
        if (!MakeFolder(entry.mountPoint, true)) {
            o.folderMade = false;
            out.push_back(o);
            continue;
        }
        if (mounter) {
            ShareMountRequest req = base;
            req.share = entry.share;
            req.mountPoint = entry.mountPoint;
            req.timeoutSeconds = (int)((leftMs + 999) / 1000);
            req.cancel = &cancel;
            o.result = mounter->Mount(req);
        } else {
            o.result.message = wxT("No share mounter.");
        }
        // Leave no empty folder that looks like a mounted share, and no link
        // to a share the system no longer holds; a link to one that may still
        // be mounted stays, and with it the device folder.
        if (!o.result.ok) {
            if (IsLink(entry.mountPoint)) {
                if (!o.result.mayBeMounted)
                    unlink(entry.mountPoint.utf8_str());
            } else {
                rmdir(entry.mountPoint.utf8_str());
            }
        }
        out.push_back(o);
    }
    return out;
}

// The user's account of what went wrong; empty when nothing did.
wxArrayString MountProblems(const KTBMountPlan& plan, bool deviceFolderMade, const std::vector<MountOutcome>& outcomes)
{
    wxArrayString problems;
    for (const wxString& name : plan.unsafe)
        problems.Add(wxString::Format(_("The share \"%s\" has a name that cannot be a folder; it was skipped."), name));
    if (!deviceFolderMade)
        problems.Add(wxString::Format(_("The folder %s could not be made."), plan.deviceFolder));
    wxArrayString notReached;
    // One message per cause, naming its shares, in the order the causes came.
    std::vector<std::pair<ShareMountResult, wxArrayString>> failed;
    for (const MountOutcome& o : outcomes) {
        if (!o.tried) {
            notReached.Add(o.share);
        } else if (!o.folderMade) {
            problems.Add(wxString::Format(_("The folder %s could not be made."), o.mountPoint));
        } else if (!o.result.ok && !o.result.cancelled) {
            // What the tool said, in the desktop's language, is kept here for whoever looks.
            wxLogMessage(wxT("The share \"%s\" could not be mounted: %s"), o.share,
                         o.result.message.empty() ? wxString(wxT("the mount program said no more."))
                                                  : o.result.message);
            auto same = std::find_if(failed.begin(), failed.end(), [&o](const auto& f) {
                return f.first.cause == o.result.cause && f.first.timedOut == o.result.timedOut;
            });
            if (same == failed.end())
                same = failed.insert(failed.end(), {o.result, wxArrayString()});
            same->second.Add(o.share);
        }
    }
    for (const auto& f : failed)
        problems.Add(KTBMountFailureText(f.second, f.first));
    if (!notReached.empty())
        problems.Add(
            wxString::Format(_("Time ran out before these shares were mounted: %s."), QuotedShareNames(notReached)));
    return problems;
}
}   // namespace

namespace
{
// Shared Folder (onlyShare empty: every readable share, then the device's folder) and
// a job's destination folder (onlyShare: that share alone, then `inside` it).
void MountSharesAndOpen(KTBToolContext& ctx, const wxString& onlyShare, const wxString& inside, KTBToolDone done)
{
    auto finish = [done](int result) {
        if (done)
            done(result);
    };
    NAS* nas = ctx.selectedNAS ? ctx.selectedNAS() : nullptr;
    if (!nas || !ctx.settings || !ctx.loginPopup)
        return finish(KTB_SHARE_NO_DEVICE);
    const wxString mac = nas->GetMACText();

    KTBLoginPrompt prompt;
    if (!ShareLogin(ctx, mac, ctx.settings->GetMountGuest(), prompt))
        return finish(KTB_SHARE_CANCELLED);
    nas = KTBReselect(ctx, mac);
    if (!nas)
        return finish(KTB_SHARE_NO_DEVICE);

    const wxString host = nas->GetAccessIP();
    const wxArrayString shares = nas->GetShareList();
    if (shares.empty())
        return finish(KTB_SHARE_NO_SHARES);

    const wxString user = prompt.guest ? wxString() : prompt.user;
    const wxString password = prompt.guest ? wxString() : prompt.password;
    StoreNetworkCredential(host, wxString(), user, password);
    ConnectNetworkDrive(wxString(), wxT("\\\\") + host, user, password, false);

    wxString home = ctx.homeDir.empty() ? wxGetHomeDir() : ctx.homeDir;
    while (home.length() > 1 && home.EndsWith(wxT("/")))
        home.RemoveLast();
    if (home.empty() || IsInvalidIPv4(host.utf8_str()) != 0) {
        KTBWarn(ctx, _("The shared folders cannot be mounted: no home folder or no device address."));
        SaveShareLogin(ctx, mac, prompt);
        return finish(KTB_SHARE_FAILED);
    }

    KTBMountPlan plan = KTBMakeMountPlan(home, host, shares);
    wxString target = plan.deviceFolder;   // what opens once the mounts are done
    if (!onlyShare.empty()) {
        std::vector<KTBMountEntry> chosen;
        for (const KTBMountEntry& entry : plan.mounts)
            if (entry.share == onlyShare)
                chosen.push_back(entry);
        if (chosen.empty()) {
            KTBWarn(ctx, wxString::Format(_("The folder cannot be opened: the device does not offer the share \"%s\" "
                                            "for reading. Check the share's permissions in the device's "
                                            "administration."),
                                          onlyShare));
            SaveShareLogin(ctx, mac, prompt);
            return finish(KTB_SHARE_FAILED);
        }
        plan.mounts = chosen;
        plan.unsafe.Clear();
        target = chosen[0].mountPoint;
        // The job's own folder when it is there, else the share's top.
        wxString below = target;
        bool safe = true;
        for (const wxString& part : wxSplit(inside, wxT('/'), wxT('\0')))
            if (!part.empty()) {
                safe = safe && KTBIsSafeShareName(part);
                below += wxT("/") + part;
            }
        if (safe && below != target)
            target = below;
    }
    const wxString top = plan.mounts.empty() ? wxString() : plan.mounts[0].mountPoint;
    const bool deviceFolderMade = MakeFolder(plan.deviceFolder);
    ShareMountRequest base;
    base.host = host;
    base.user = user;
    base.password = password;
    base.guest = prompt.guest;
    const std::vector<KTBMountEntry> entries = deviceFolderMade ? plan.mounts : std::vector<KTBMountEntry>();
    ShareMounter* const mounter = ctx.mounter;
    const std::function<long long()> clockMs = ctx.clockMs;
    const std::shared_ptr<std::vector<MountOutcome>> outcomes = std::make_shared<std::vector<MountOutcome>>();
    const std::shared_ptr<KTBToolContext> after = std::make_shared<KTBToolContext>(ctx);
    const bool one = !onlyShare.empty();
    KTBRunInBackground(
        ctx, _("Mounting the shared folders..."),
        [=](const std::atomic<bool>& cancel) { *outcomes = MountAll(entries, base, mounter, clockMs, cancel); },
        [=](bool cancelled) {
            // A device folder that holds no mounted share does not stay behind.
            if (deviceFolderMade)
                rmdir(plan.deviceFolder.utf8_str());
            const bool mounted = !one || (outcomes->size() == 1 && (*outcomes)[0].result.ok);
            // The job's folder removed on the device since: its share's top instead, and the user is told.
            const bool folderGone = !cancelled && mounted && one && target != top && !wxDirExists(target);
            if (!cancelled && mounted && after->opener) {
                const wxString open = folderGone ? top : target;
                if (wxDirExists(open))
                    after->opener->Open(wxT("file://") + open);
            }
            SaveShareLogin(*after, mac, prompt);
            if (cancelled)
                return finish(KTB_SHARE_CANCELLED);
            wxArrayString problems = MountProblems(plan, deviceFolderMade, *outcomes);
            if (folderGone && problems.empty()) {
                KTBWarn(*after, wxString::Format(_("The folder \"%s\" is no longer on the device. The top of the "
                                                   "shared folder \"%s\" is shown instead."),
                                                 inside, onlyShare));
                return finish(KTB_SHARE_DONE);
            }
            if (problems.empty())
                return finish(KTB_SHARE_DONE);
            if (one)
                problems.Add(_("The folder was not opened."));
            KTBWarn(*after, wxJoin(problems, wxT('\n'), 0));
            finish(KTB_SHARE_FAILED);
        });
}
}   // namespace

void KTBSharedFolder(KTBToolContext& ctx, KTBToolDone done)
{
    MountSharesAndOpen(ctx, wxString(), wxString(), done);
}

void KTBOpenShareFolder(KTBToolContext& ctx, const wxString& share, const wxString& inside, KTBToolDone done)
{
    if (share.empty()) {
        if (done)
            done(KTB_SHARE_FAILED);
        return;
    }
    MountSharesAndOpen(ctx, share, inside, done);
}

int KTBImporterLoginSource(const KTBSettings& settings)
{
    if (settings.HasLogin(KTB_LOGIN_DORVIK))
        return KTB_LOGIN_DORVIK;
    if (settings.HasLogin(KTB_LOGIN_MOUNT) && !settings.GetMountGuest())
        return KTB_LOGIN_MOUNT;
    return KTB_LOGIN_WEB;
}

wxString KTBShareListText(const wxArrayString& shareList)
{
    wxString text;
    for (const wxString& entry : shareList)
        text << entry << wxT(";");
    return text;
}

int KTBImporterLogin(KTBToolContext& ctx)
{
    NAS* nas = ctx.selectedNAS ? ctx.selectedNAS() : nullptr;
    if (!nas || !ctx.settings || !ctx.loginPopup)
        return -1;
    const wxString mac = nas->GetMACText();

    const KTBLogin stored = ctx.settings->ReadLogin((KTBLoginGroup)KTBImporterLoginSource(*ctx.settings), mac);
    KTBLoginPrompt prompt = KTBPromptForStoredLogin(stored);
    if (ctx.loginPopup(prompt) != 0)
        return 1;

    nas = KTBReselect(ctx, mac);
    if (!nas)
        return -1;

    KTBLogin login;
    login.username = prompt.user;
    login.password = prompt.password;
    login.rememberMe = prompt.remember;
    const wxString address = KTBStoredDeviceAddress(nas->GetIP(), nas->GetIP2(), nas->GetAccessIP(), ctx.isLocalSubnet);
    // With no shares the list is empty and its key goes: an earlier device's list
    // must not stay behind to be taken for this one's. The device's key goes with the
    // login: the next run knows the device by it before it answers.
    ctx.settings->SaveImporterLogin(mac, login, address, nas->GetFTPPort(), KTBShareListText(nas->GetShareList()),
                                    nas->GetKey());
    return 0;
}
