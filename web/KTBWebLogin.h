// Web login to the device and the hand-off of its session token to the browser;
// the device's web page paths.
#ifndef BRAMBLE_WEB_KTBWEBLOGIN_H
#define BRAMBLE_WEB_KTBWEBLOGIN_H

#include "web/KTBHTTP.h"
#include "web/KTBToolContext.h"

#include <wx/socket.h>
#include <wx/string.h>

#include <atomic>

// True when the device's web server takes the new path form ("/r<rev>,...").
// Family "LMV" from revision 38261, "LMW" from 38358, others from 37457.
bool KTBUseNewWebPath(const wxString& firmwareVersion, const wxString& revision);

// The revision as it goes into a new-form path: the stored text when it holds
// only ASCII letters, digits and blanks, else its number (the digits the rule
// above reads), so device text cannot add "/", "?", "#" or "%" to a path.
wxString KTBWebPathRevision(const wxString& revision);

// newForm with the revision (KTBWebPathRevision) in place of "%s", or oldForm,
// by the rule above.
wxString KTBWebPath(const wxString& newForm, const wxString& oldForm, const wxString& firmwareVersion,
                    const wxString& revision);

// Path of the device's login form.
wxString KTBWebLoginPath(const wxString& firmwareVersion, const wxString& revision);

// The login form body: user name and password form-encoded (UTF-8).
wxString KTBWebLoginBody(const wxString& user, const wxString& password);

// The device's web base: url when it is exactly "http://" + a dotted IPv4
// address, else "http://" + fallbackHost when that is one; empty otherwise.
wxString KTBWebBaseURL(const wxString& url, const wxString& fallbackHost = wxString());

// webGUIPort when it reads as a port of a device's answer (plain decimal digits, 1 to
// 65535), else "80".
wxString KTBWebPortText(const wxString& webGUIPort);
// The same port as a number, for the login exchange.
unsigned short KTBWebPort(const wxString& webGUIPort);

// base + "/" (port "80") or base + ":" + port + "/", with base and port as
// checked above; empty when there is no usable base.
wxString KTBWebRootURL(const wxString& url, const wxString& webGUIPort, const wxString& fallbackHost = wxString());

// The browser address that hands the session token to the device and shows
// location; the root address alone when the token is empty. Empty when there
// is no usable base (the token then goes nowhere).
wxString KTBHandOffURL(const wxString& url, const wxString& webGUIPort, const wxString& token, const wxString& location,
                       const wxString& fallbackHost = wxString());

// Text with the session token (and its encoded forms) replaced, for logs.
wxString KTBRedactToken(const wxString& text, const wxString& token);

// Posts the login form to path on the device's web server; the "authtok"
// cookie of the reply, empty on any failure. The whole exchange, the drained
// body included, ends within limitMs (plus at most a second), and soon after
// *cancel is set. Blocks: off the main thread it waits on the
// socket itself (KTBConnectPage runs it so); on the main thread the event loop
// runs during the reply's head.
wxString DoWebAuth(const wxString& user, const wxString& password, const wxSockAddress& address, const wxString& path,
                   long limitMs = KTBHTTP::DEFAULT_EXCHANGE_MS, const std::atomic<bool>* cancel = nullptr);
wxString DoWebAuth(const wxString& user, const wxString& password, const wxString& host, unsigned short port,
                   const wxString& path, long limitMs = KTBHTTP::DEFAULT_EXCHANGE_MS,
                   const std::atomic<bool>* cancel = nullptr);

enum KTBPageResult
{
    KTB_PAGE_OPENED = 0,      // the browser was asked to open the page (or the root after a failed web login)
    KTB_PAGE_CANCELLED = 1,   // the user left the login popup or stopped the wait for the device
    KTB_PAGE_NO_DEVICE = -1   // no device selected, the selection changed during the login,
                              // or the device has no usable web address
};

// Login popup, web login (run through ctx.runInBackground), "/Web" keys,
// browser at the hand-off address. nonAdminPage: shown instead of page to a
// user who is not an administrator. done gets a KTBPageResult.
void KTBConnectPage(KTBToolContext& ctx, const wxString& page, const wxString& nonAdminPage,
                    KTBToolDone done = KTBToolDone());

#endif
