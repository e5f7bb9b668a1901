// What the main screen's tool actions need from around them. The main screen
// fills one with the real objects; tests fill it with doubles.
#ifndef BRAMBLE_WEB_KTBTOOLCONTEXT_H
#define BRAMBLE_WEB_KTBTOOLCONTEXT_H

#include <wx/string.h>

#include <atomic>
#include <functional>

class NAS;
class KTBSettings;
struct KTBLogin;
class Opener;
class ShareMounter;

// The login popup's in/out values and options (see WBKTB_PopLogin).
struct KTBLoginPrompt
{
    bool shareRequest = true;
    bool ftpRequest = true;
    wxString user;
    wxString password;
    bool remember = false;
    bool guest = false;
    bool hasGuest = false;   // false: the popup gets no guest value
    long flags = 0;
};

// The login popup's flag bits used by the tools.
enum
{
    KTB_POPLOGIN_USERNAME_SHOWN = 0x0001,
    KTB_POPLOGIN_PASSWORD_SHOWN = 0x0010,
    KTB_POPLOGIN_REMEMBER_SHOWN = 0x0100,
    KTB_POPLOGIN_GUEST_SHOWN = 0x1000
};

struct KTBToolContext
{
    // The selected device record, asked again after every wait; may be null.
    std::function<NAS*()> selectedNAS;
    // WBKTBController::IsLocalSubnet.
    std::function<bool(const wxString&)> isLocalSubnet;
    // Shows the login popup modally; 0 once the device accepted the login.
    std::function<int(KTBLoginPrompt&)> loginPopup;
    // The web login exchange (user, password, host, port, login path) -> token.
    // Empty: the real HTTP login (DoWebAuth).
    std::function<wxString(const wxString&, const wxString&, const wxString&, unsigned short, const wxString&)> webAuth;
    // Tells the user something went wrong (a warning popup in the program).
    std::function<void(const wxString&)> showWarning;
    // Runs work off the main thread while the wait is shown (what: what is
    // being done, for the user), then done on the main thread; cancelled when
    // the user stopped the wait (work sees the flag). Empty: work, then done,
    // at once on the calling thread.
    std::function<void(const wxString& what, std::function<void(const std::atomic<bool>& cancel)> work,
                       std::function<void(bool cancelled)> done)>
        runInBackground;

    KTBSettings* settings = nullptr;   // not owned
    Opener* opener = nullptr;          // not owned
    ShareMounter* mounter = nullptr;   // not owned
    wxString homeDir;                  // empty: $HOME
    // A monotonic clock in milliseconds; empty: the real one.
    std::function<long long()> clockMs;
};

// Called on the main thread when a tool action has ended, with its result.
typedef std::function<void(int result)> KTBToolDone;

// Tells the user through ctx.showWarning; logged as a warning without one.
void KTBWarn(KTBToolContext& ctx, const wxString& text);

// Runs work and then done as ctx.runInBackground says.
void KTBRunInBackground(KTBToolContext& ctx, const wxString& what,
                        std::function<void(const std::atomic<bool>& cancel)> work,
                        std::function<void(bool cancelled)> done);

// Time for all mounts of one Shared Folder run together, in seconds.
enum
{
    KTB_SHARE_TOOL_SECONDS = 60
};

// The prompt for a user-and-password login, filled from what is stored.
KTBLoginPrompt KTBPromptForStoredLogin(const KTBLogin& stored);

// The record selected before a wait (popup, exchange), if it is still the selected
// one; null when the selection has gone or moved to another device.
NAS* KTBReselect(KTBToolContext& ctx, const wxString& mac);

#endif
