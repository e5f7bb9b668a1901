#include "web/KTBWebLogin.h"
#include "web/KTBHTTP.h"

#include "core/KTBHelpers.h"
#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "device/NDUFields.h"
#include "device/PortRule.h"
#include "platform/Opener.h"
#include "platform/Utf8Text.h"

#include <wx/log.h>
#include <wx/sckaddr.h>

#include <wx/intl.h>
#include <wx/thread.h>

#include <algorithm>
#include <memory>

namespace
{
// Most of a reply body we read (and drop) before the connection is ended.
const size_t kMaxDiscardedBody = 1024 * 1024;

// The whole text is a dotted IPv4 address (a NUL inside must not end the check early).
bool IsDottedIPv4(const wxString& text)
{
    return text.find(wxUniChar(0)) == wxString::npos && IsInvalidIPv4(text.utf8_str()) == 0;
}
}   // namespace

bool KTBUseNewWebPath(const wxString& firmwareVersion, const wxString& revision)
{
    const long rev = wxAtol(revision);
    if (firmwareVersion.Find(wxT("LMV")) != wxNOT_FOUND)
        return rev >= 38261;
    if (firmwareVersion.Find(wxT("LMW")) != wxNOT_FOUND)
        return rev >= 38358;
    return rev >= 37457;
}

wxString KTBWebPathRevision(const wxString& revision)
{
    for (wxString::const_iterator it = revision.begin(); it != revision.end(); ++it) {
        const wxUniChar c = *it;
        const bool plain = (c >= wxT('0') && c <= wxT('9')) || (c >= wxT('a') && c <= wxT('z')) ||
                           (c >= wxT('A') && c <= wxT('Z')) || c == wxT(' ');
        if (!plain)
            return wxString::Format(wxT("%ld"), wxAtol(revision));
    }
    return revision;
}

wxString KTBWebPath(const wxString& newForm, const wxString& oldForm, const wxString& firmwareVersion,
                    const wxString& revision)
{
    if (!KTBUseNewWebPath(firmwareVersion, revision))
        return oldForm;
    wxString path = newForm;
    path.Replace(wxT("%s"), KTBWebPathRevision(revision), false);
    return path;
}

wxString KTBWebLoginPath(const wxString& firmwareVersion, const wxString& revision)
{
    return KTBWebPath(wxT("/r%s,/adv,/cgi-bin/weblogin.cgi"), wxT("/quorv/cgi-bin/weblogin.cgi"), firmwareVersion,
                      revision);
}

wxString KTBWebLoginBody(const wxString& user, const wxString& password)
{
    return wxT("lease_time=20160&reauth_time=20160&username=") + URLEncode(user) + wxT("&password=") +
           URLEncode(password);
}

wxString KTBWebBaseURL(const wxString& url, const wxString& fallbackHost)
{
    wxString host;
    if (url.StartsWith(wxT("http://"), &host) && IsDottedIPv4(host))
        return url;
    if (IsDottedIPv4(fallbackHost))
        return wxT("http://") + fallbackHost;
    return wxString();
}

wxString KTBWebPortText(const wxString& webGUIPort)
{
    long long port;
    if (!NDUParseNumber(TextToUtf8(webGUIPort), NDU_RANGE_PORT, &port))
        return wxT("80");
    return webGUIPort;
}

unsigned short KTBWebPort(const wxString& webGUIPort)
{
    return (unsigned short)wxAtoi(KTBWebPortText(webGUIPort));
}

wxString KTBWebRootURL(const wxString& url, const wxString& webGUIPort, const wxString& fallbackHost)
{
    const wxString base = KTBWebBaseURL(url, fallbackHost);
    if (base.empty())
        return wxString();
    const wxString port = KTBWebPortText(webGUIPort);
    if (port != wxT("80"))
        return base + wxT(":") + port + wxT("/");
    return base + wxT("/");
}

wxString KTBHandOffURL(const wxString& url, const wxString& webGUIPort, const wxString& token, const wxString& location,
                       const wxString& fallbackHost)
{
    wxString address = KTBWebRootURL(url, webGUIPort, fallbackHost);
    if (address.empty())
        return wxString();
    if (!token.empty()) {
        address << wxT("cmd,/vd7nq2hwa/register_main/setCookie?") << wxT("cookie=")
                << URLEncode(wxT("authtok=") + token + wxT(";path=/")) << wxT("&location=") << URLEncode(location);
    }
    return address;
}

wxString KTBRedactToken(const wxString& text, const wxString& token)
{
    if (token.empty())
        return text;
    wxString out = text;
    out.Replace(URLEncode(token), wxT("<token>"));
    out.Replace(token, wxT("<token>"));
    return out;
}

wxString DoWebAuth(const wxString& user, const wxString& password, const wxSockAddress& address, const wxString& path,
                   long limitMs, const std::atomic<bool>* cancel)
{
    KTBHTTP http;
    // A worker thread's socket waits on itself; it must not join the main loop.
    if (!wxIsMainThread())
        http.SetFlags(wxSOCKET_BLOCK);
    http.SetCancelFlag(cancel);
    http.SetHeader(wxT("Content-Type"), wxT("application/x-www-form-urlencoded; charset=UTF-8"));
    http.SetPostBuffer(KTBWebLoginBody(user, password));
    http.SetTimeout(10);
    http.SetExchangeLimit(limitMs);
    http.Connect(address, true);

    std::unique_ptr<wxInputStream> stream(http.GetInputStream(path));
    if (http.GetError() != wxPROTO_NOERR || !stream) {
        wxLogMessage(wxT("WBKTB_MainDlg::DoWebAuth: the login exchange failed (error %d, status %d)."),
                     (int)http.GetError(), http.GetResponse());
        stream.reset();
        http.Close();
        return wxString();
    }

    // The body carries nothing we need; drain a bounded amount of it, within
    // what is left of the exchange's time. The socket is read one arrival at a
    // time: the stream would keep waiting until its whole buffer is full, so a
    // peer trickling bytes could stretch a single read without end.
    http.SetFlags(wxSOCKET_BLOCK);
    char buf[4096];
    size_t total = 0;
    while (total < kMaxDiscardedBody) {
        const size_t n = http.ReadSome(buf, sizeof buf);
        if (n == 0)
            break;
        total += n;
    }

    const wxString token = http.GetCookie(wxT("authtok"));
    if (token.empty())
        wxLogMessage(wxT("WBKTB_MainDlg::DoWebAuth: authtok is empty."));
    else
        wxLogMessage(wxT("WBKTB_MainDlg::DoWebAuth: authtok=(%s)"), KTBRedactToken(token, token));
    stream.reset();
    http.Close();
    return token;
}

wxString DoWebAuth(const wxString& user, const wxString& password, const wxString& host, unsigned short port,
                   const wxString& path, long limitMs, const std::atomic<bool>* cancel)
{
    wxIPV4address addr;
    addr.Hostname(host);
    addr.Service(port);
    return DoWebAuth(user, password, addr, path, limitMs, cancel);
}

namespace
{
// After the web login: the token in the record, the "/Web" keys, the browser.
int HandOff(KTBToolContext& ctx, const wxString& mac, const KTBLoginPrompt& prompt, const wxString& host,
            const wxString& token, const wxString& page, const wxString& nonAdminPage)
{
    // The selection may have gone or changed during the exchange.
    NAS* nas = KTBReselect(ctx, mac);
    if (!nas)
        return KTB_PAGE_NO_DEVICE;
    nas->SetAuthToken(token);

    KTBLogin login;
    login.username = prompt.user;
    login.password = prompt.password;
    login.rememberMe = prompt.remember;
    ctx.settings->SaveLogin(KTB_LOGIN_WEB, mac, login);
    ctx.settings->Flush();

    wxString location = page;
    if (!nonAdminPage.empty() && !nas->IsAdmin())
        location = nonAdminPage;
    // The browser goes to the device's own address whatever its URL text says.
    const wxString access = nas->GetAccessIP();
    const wxString fallback = IsInvalidIPv4(access.utf8_str()) == 0 ? access : host;
    const wxString url = KTBHandOffURL(nas->GetURL(), nas->GetWebGUIPort(), token, location, fallback);
    if (url.empty()) {
        wxLogMessage(wxT("WBKTB_MainDlg::ConnectPage: the device has no usable web address."));
        return KTB_PAGE_NO_DEVICE;
    }
    wxLogMessage(wxT("WBKTB_MainDlg::ConnectPage: url=(%s)"), KTBRedactToken(url, token));
    if (token.empty()) {
        // Without a session the device's start page opens, named as itself.
        if (ctx.opener)
            ctx.opener->Open(url);
        KTBWarn(ctx, _("The login to the device's web interface did not succeed, so its start page opens "
                       "instead. Please log in there."));
        return KTB_PAGE_OPENED;
    }
    // Logs and messages name the page itself, never the token.
    const wxString shown = KTBHandOffURL(nas->GetURL(), nas->GetWebGUIPort(), wxString(), wxString(), fallback) +
                           (location.StartsWith(wxT("/")) ? location.Mid(1) : location);
    if (ctx.opener)
        ctx.opener->Open(url, shown);
    return KTB_PAGE_OPENED;
}
}   // namespace

void KTBConnectPage(KTBToolContext& ctx, const wxString& page, const wxString& nonAdminPage, KTBToolDone done)
{
    auto finish = [done](int result) {
        if (done)
            done(result);
    };
    NAS* nas = ctx.selectedNAS ? ctx.selectedNAS() : nullptr;
    if (!nas || !ctx.settings || !ctx.loginPopup)
        return finish(KTB_PAGE_NO_DEVICE);
    const wxString mac = nas->GetMACText();

    const KTBLogin stored = ctx.settings->ReadLogin(KTB_LOGIN_WEB, mac);
    KTBLoginPrompt prompt = KTBPromptForStoredLogin(stored);
    if (ctx.loginPopup(prompt) != 0)
        return finish(KTB_PAGE_CANCELLED);

    // The popup ran a nested loop: the selection may have gone or changed.
    nas = KTBReselect(ctx, mac);
    if (!nas)
        return finish(KTB_PAGE_NO_DEVICE);

    // The exchange runs off the main thread with copies of what it needs.
    const wxString host = KTBPortRuleAddress(nas->GetIP(), nas->GetIP2(), ctx.isLocalSubnet);
    // The same checked port as the browser hand-off.
    const unsigned short port = KTBWebPort(nas->GetWebGUIPort());
    const wxString path = KTBWebLoginPath(nas->GetFirmwareVersion(), nas->GetRevision());
    const auto webAuth = ctx.webAuth;
    const std::shared_ptr<wxString> token = std::make_shared<wxString>();
    if (!webAuth && !wxSocketBase::IsInitialized())
        wxSocketBase::Initialize();   // here, on the main thread, before a worker makes a socket
    const std::shared_ptr<KTBToolContext> after = std::make_shared<KTBToolContext>(ctx);
    KTBRunInBackground(
        ctx, _("Logging in to the device..."),
        [=](const std::atomic<bool>& cancel) {
            *token = webAuth ? webAuth(prompt.user, prompt.password, host, port, path)
                             : DoWebAuth(prompt.user, prompt.password, host, port, path, KTBHTTP::DEFAULT_EXCHANGE_MS,
                                         &cancel);
        },
        [=](bool cancelled) {
            if (cancelled)
                return finish(KTB_PAGE_CANCELLED);
            finish(HandOff(*after, mac, prompt, host, *token, page, nonAdminPage));
        });
}
