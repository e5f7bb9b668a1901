#include "web/KTBWebLogin.h"
#include "web/KTBHTTP.h"

#include "app/KTBHelpers.h"
#include "app/KTBSettings.h"
#include "device/NAS.h"
#include "platform/Opener.h"

#include <wx/log.h>
#include <wx/sckaddr.h>

#include <memory>

namespace
{
// Most of a reply body we read (and drop) before the connection is ended.
const size_t kMaxDiscardedBody = 1024 * 1024;

// The login form's host: port 1 if local, else port 2 if local, else port 1.
wxString ChooseLoginHost(const NAS& nas, const KTBToolContext& ctx)
{
    const wxString ip = nas.GetIP();
    const wxString ip2 = nas.GetIP2();
    auto local = [&](const wxString& a) {
        return a != wxT("0.0.0.0") && ctx.isLocalSubnet && ctx.isLocalSubnet(a);
    };
    if (local(ip))
        return ip;
    if (local(ip2))
        return ip2;
    return ip;
}
} // namespace

bool KTBUseNewWebPath(const wxString& firmwareVersion, const wxString& revision)
{
    const long rev = wxAtol(revision);
    if (firmwareVersion.Find(wxT("LMV")) != wxNOT_FOUND)
        return rev >= 38261;
    if (firmwareVersion.Find(wxT("LMW")) != wxNOT_FOUND)
        return rev >= 38358;
    return rev >= 37457;
}

wxString KTBWebPath(const wxString& newForm, const wxString& oldForm,
                    const wxString& firmwareVersion, const wxString& revision)
{
    if (!KTBUseNewWebPath(firmwareVersion, revision))
        return oldForm;
    wxString path = newForm;
    path.Replace(wxT("%s"), revision, false);
    return path;
}

wxString KTBWebLoginPath(const wxString& firmwareVersion, const wxString& revision)
{
    return KTBWebPath(wxT("/r%s,/adv,/cgi-bin/weblogin.cgi"), wxT("/quorv/cgi-bin/weblogin.cgi"),
                      firmwareVersion, revision);
}

wxString KTBWebLoginBody(const wxString& user, const wxString& password)
{
    return wxT("lease_time=20160&reauth_time=20160&username=") + URLEncode(user) +
           wxT("&password=") + URLEncode(password);
}

wxString KTBWebRootURL(const wxString& url, const wxString& webGUIPort)
{
    if (webGUIPort != wxT("80"))
        return url + wxT(":") + webGUIPort + wxT("/");
    return url + wxT("/");
}

wxString KTBHandOffURL(const wxString& url, const wxString& webGUIPort,
                       const wxString& token, const wxString& location)
{
    wxString address = KTBWebRootURL(url, webGUIPort);
    if (!token.empty()) {
        address << wxT("cmd,/vd7nq2hwa/register_main/setCookie?")
                << wxT("cookie=") << URLEncode(wxT("authtok=") + token + wxT(";path=/"))
                << wxT("&location=") << URLEncode(location);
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

wxString DoWebAuth(const wxString& user, const wxString& password,
                   const wxSockAddress& address, const wxString& path)
{
    KTBHTTP http;
    http.SetHeader(wxT("Content-Type"), wxT("application/x-www-form-urlencoded; charset=UTF-8"));
    http.SetPostBuffer(KTBWebLoginBody(user, password));
    http.SetTimeout(10);
    http.Connect(address, true);

    std::unique_ptr<wxInputStream> stream(http.GetInputStream(path));
    if (http.GetError() != wxPROTO_NOERR || !stream) {
        stream.reset();
        http.Close();
        return wxString();
    }

    // The body carries nothing we need; drain a bounded amount of it.
    char buf[4096];
    size_t total = 0;
    while (total < kMaxDiscardedBody) {
        stream->Read(buf, sizeof buf);
        const size_t n = stream->LastRead();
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

wxString DoWebAuth(const wxString& user, const wxString& password,
                   const wxString& host, unsigned short port, const wxString& path)
{
    wxIPV4address addr;
    addr.Hostname(host);
    addr.Service(port);
    return DoWebAuth(user, password, addr, path);
}

int KTBConnectPage(KTBToolContext& ctx, const wxString& page, const wxString& nonAdminPage)
{
    NAS* nas = ctx.selectedNAS ? ctx.selectedNAS() : nullptr;
    if (!nas || !ctx.settings || !ctx.loginPopup)
        return KTB_PAGE_NO_DEVICE;
    const wxString mac = nas->GetMACText();

    const KTBLogin stored = ctx.settings->ReadLogin(KTB_LOGIN_WEB, mac);
    KTBLoginPrompt prompt = KTBPromptForStoredLogin(stored);
    if (ctx.loginPopup(prompt) != 0)
        return KTB_PAGE_CANCELLED;

    // The popup ran a nested loop: the selection may have gone or changed.
    nas = KTBReselect(ctx, mac);
    if (!nas)
        return KTB_PAGE_NO_DEVICE;

    const wxString host = ChooseLoginHost(*nas, ctx);
    const unsigned short port = (unsigned short)wxAtoi(nas->GetWebGUIPort());
    const wxString path = KTBWebLoginPath(nas->GetFirmwareVersion(), nas->GetRevision());
    const wxString token = ctx.webAuth ? ctx.webAuth(prompt.user, prompt.password, host, port, path)
                                       : DoWebAuth(prompt.user, prompt.password, host, port, path);

    // The exchange may have let events run too.
    nas = KTBReselect(ctx, mac);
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
    const wxString url = KTBHandOffURL(nas->GetURL(), nas->GetWebGUIPort(), token, location);
    wxLogMessage(wxT("WBKTB_MainDlg::ConnectPage: url=(%s)"), KTBRedactToken(url, token));
    if (ctx.opener)
        ctx.opener->Open(url);
    return KTB_PAGE_OPENED;
}
