/*
 * Builds login prompts, checks the selection again after a wait, and falls back to the log or a
 * direct call where the context has no callback.
 */
#include "web/KTBToolContext.h"

#include "core/KTBSettings.h"
#include "device/NAS.h"

#include <wx/log.h>

KTBLoginPrompt KTBPromptForStoredLogin(const KTBLogin& stored)
{
    KTBLoginPrompt prompt;
    prompt.shareRequest = true;
    prompt.ftpRequest = true;
    prompt.user = stored.username;
    prompt.password = stored.password;
    prompt.remember = stored.rememberMe;
    prompt.hasGuest = false;
    prompt.flags = KTB_POPLOGIN_USERNAME_SHOWN | KTB_POPLOGIN_PASSWORD_SHOWN | KTB_POPLOGIN_REMEMBER_SHOWN;
    return prompt;
}

NAS* KTBReselect(KTBToolContext& ctx, const wxString& mac)
{
    NAS* nas = ctx.selectedNAS ? ctx.selectedNAS() : nullptr;
    // Matching by MAC text lets callers drop the pointer they held before the popup.
    return nas && nas->GetMACText() == mac ? nas : nullptr;
}

void KTBWarn(KTBToolContext& ctx, const wxString& text)
{
    // Logging passes the text through "%s", so a percent sign in a share name is not read as a
    // format.
    if (ctx.showWarning)
        ctx.showWarning(text);
    else
        wxLogWarning(wxT("%s"), text);
}

void KTBRunInBackground(KTBToolContext& ctx, const wxString& what,
                        std::function<void(const std::atomic<bool>& cancel)> work,
                        std::function<void(bool cancelled)> done)
{
    if (ctx.runInBackground) {
        ctx.runInBackground(what, std::move(work), std::move(done));
        return;
    }
    // Nothing sets this flag, so done gets false.
    const std::atomic<bool> never(false);
    work(never);
    done(false);
}
