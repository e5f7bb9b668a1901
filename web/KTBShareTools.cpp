#include "web/KTBShareTools.h"
#include "web/NetworkDrive.h"

#include "core/KTBHelpers.h"
#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "platform/Opener.h"
#include "platform/ShareMounter.h"

#include <wx/log.h>
#include <wx/utils.h>

#include <chrono>
#include <mutex>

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

bool MakeFolder(const wxString& path)
{
    const wxScopedCharBuffer p = path.utf8_str();
    struct stat st;
    // A link left by an earlier mount of this share is replaced.
    if (lstat(p.data(), &st) == 0 && S_ISLNK(st.st_mode))
        unlink(p.data());
    if (mkdir(p.data(), 0700) == 0)
        return true;
    return errno == EEXIST && stat(p.data(), &st) == 0 && S_ISDIR(st.st_mode);
}

long long NowMs(const KTBToolContext& ctx)
{
    if (ctx.clockMs)
        return ctx.clockMs();
    return (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Warn(KTBToolContext& ctx, const wxString& text)
{
    if (ctx.showWarning)
        ctx.showWarning(text);
    else
        wxLogWarning(wxT("%s"), text);
}
} // namespace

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
    for (const wxString& entry : shareList) {
        const wxString perm = entry.Find(wxT(',')) == wxNOT_FOUND ? wxString() : entry.AfterFirst(wxT(','));
        if (perm != wxT("rw") && perm != wxT("r"))
            continue;
        const wxString share = entry.BeforeFirst(wxT(','));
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

int KTBSharedFolder(KTBToolContext& ctx)
{
    NAS* nas = ctx.selectedNAS ? ctx.selectedNAS() : nullptr;
    if (!nas || !ctx.settings || !ctx.loginPopup)
        return KTB_SHARE_NO_DEVICE;
    const wxString mac = nas->GetMACText();

    KTBLoginPrompt prompt;
    if (!ShareLogin(ctx, mac, ctx.settings->GetMountGuest(), prompt))
        return KTB_SHARE_CANCELLED;
    nas = KTBReselect(ctx, mac);
    if (!nas)
        return KTB_SHARE_NO_DEVICE;

    const wxString host = nas->GetAccessIP();
    const wxArrayString shares = nas->GetShareList();
    if (shares.empty())
        return KTB_SHARE_NO_SHARES;

    const wxString user = prompt.guest ? wxString() : prompt.user;
    const wxString password = prompt.guest ? wxString() : prompt.password;
    StoreNetworkCredential(host, wxString(), user, password);
    ConnectNetworkDrive(wxString(), wxT("\\\\") + host, user, password, false);

    wxString home = ctx.homeDir.empty() ? wxGetHomeDir() : ctx.homeDir;
    while (home.length() > 1 && home.EndsWith(wxT("/")))
        home.RemoveLast();
    if (home.empty() || IsInvalidIPv4(host.utf8_str()) != 0) {
        Warn(ctx, _("The shared folders cannot be mounted: no home folder or no device address."));
        SaveShareLogin(ctx, mac, prompt);
        return KTB_SHARE_FAILED;
    }

    const KTBMountPlan plan = KTBMakeMountPlan(home, host, shares);
    wxArrayString problems;
    for (const wxString& name : plan.unsafe)
        problems.Add(wxString::Format(_("The share \"%s\" has a name that cannot be a folder; it was skipped."), name));

    // One time limit for all mounts, so a silent server cannot hold the window
    // for a minute per share.
    const long long start = NowMs(ctx);
    wxArrayString notReached;
    if (!MakeFolder(plan.deviceFolder)) {
        problems.Add(wxString::Format(_("The folder %s could not be made."), plan.deviceFolder));
    } else {
        for (const KTBMountEntry& entry : plan.mounts) {
            const long long leftMs = KTB_SHARE_TOOL_SECONDS * 1000LL - (NowMs(ctx) - start);
            if (leftMs <= 0) {
                notReached.Add(entry.share);
                continue;
            }
            if (!MakeFolder(entry.mountPoint)) {
                problems.Add(wxString::Format(_("The folder %s could not be made."), entry.mountPoint));
                continue;
            }
            ShareMountResult r;
            if (ctx.mounter) {
                ShareMountRequest req;
                req.host = host;
                req.share = entry.share;
                req.user = user;
                req.password = password;
                req.guest = prompt.guest;
                req.mountPoint = entry.mountPoint;
                req.timeoutSeconds = (int)((leftMs + 999) / 1000);
                r = ctx.mounter->Mount(req);
            } else {
                r.message = wxT("No share mounter.");
            }
            if (!r.ok) {
                // Leave no empty folder that looks like a mounted share.
                rmdir(entry.mountPoint.utf8_str());
                problems.Add(wxString::Format(_("The share \"%s\" could not be mounted: %s"), entry.share,
                                              r.message));
            }
        }
    }
    if (!notReached.empty()) {
        wxString names;
        for (const wxString& name : notReached)
            names << (names.empty() ? wxT("\"") : wxT(", \"")) << name << wxT("\"");
        problems.Add(wxString::Format(_("Time ran out before these shares were mounted: %s."), names));
    }

    if (ctx.opener)
        ctx.opener->Open(wxT("file://") + plan.deviceFolder);
    SaveShareLogin(ctx, mac, prompt);

    if (!problems.empty()) {
        Warn(ctx, wxJoin(problems, wxT('\n'), 0));
        return KTB_SHARE_FAILED;
    }
    return KTB_SHARE_DONE;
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

wxString KTBImporterAddress(const wxString& ip, const wxString& ip2, const wxString& accessIP,
                            const std::function<bool(const wxString&)>& isLocalSubnet)
{
    auto usable = [](const wxString& a) { return !a.empty() && a != wxT("0.0.0.0"); };
    auto local = [&](const wxString& a) { return usable(a) && isLocalSubnet && isLocalSubnet(a); };
    if (local(ip))
        return ip;
    if (local(ip2))
        return ip2;
    if (usable(ip))
        return ip;
    if (usable(ip2))
        return ip2;
    if (usable(accessIP))
        return accessIP;
    return wxString();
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

    KTBSettings& s = *ctx.settings;
    std::lock_guard<std::recursive_mutex> lock(s.GetMutex());
    KTBLogin login;
    login.username = prompt.user;
    login.password = prompt.password;
    login.rememberMe = prompt.remember;
    s.SaveLogin(KTB_LOGIN_DORVIK, mac, login);
    s.GetConfig()->Write(wxString::FromUTF8(KTBKey::DorvikMAC), mac);
    const wxString address = KTBImporterAddress(nas->GetIP(), nas->GetIP2(), nas->GetAccessIP(), ctx.isLocalSubnet);
    if (!address.empty())
        s.SetDorvikIP(address);
    else
        s.GetConfig()->DeleteEntry(wxString::FromUTF8(KTBKey::DorvikIP), false);
    s.SetDorvikPort(nas->GetFTPPort());
    const wxArrayString shares = nas->GetShareList();
    // With no shares the key goes: an earlier device's list must not stay behind
    // to be taken for this one's.
    if (!shares.empty())
        s.SetDorvikShareList(KTBShareListText(shares));
    else
        s.GetConfig()->DeleteEntry(wxString::FromUTF8(KTBKey::DorvikShareList), false);
    s.Flush();
    return 0;
}
