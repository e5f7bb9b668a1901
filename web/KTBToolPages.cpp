/*
 * Maps a tool button to a path on the selected device and takes the user there through the web
 * login. KTBOpenToolPage reads firmware version and revision from the selected record,
 * KTBGetToolPage turns them into a page, and KTBConnectPage logs in and opens the browser. The
 * cloud portal skips these steps and needs only the opener.
 */
#include "web/KTBToolPages.h"
#include "web/KTBWebLogin.h"

#include "device/NAS.h"
#include "platform/Opener.h"

const char* const KTB_CLOUD_PORTAL_URL = "http://cloud.example.com/";

namespace
{
// newForm holds one "%s", which KTBWebPath fills with the checked revision; oldForm is used as it
// stands.
struct PathRow
{
    KTBWebTool tool;
    const wxChar* newForm;
    const wxChar* oldForm;
};

const PathRow kPaths[] = {
    {KTB_TOOL_EMULE,
     wxT("/r%s,/adv,/admin/index.html?pkg=eMule/apps_aMule_server.html&title=Applications:eMule:Server"),
     wxT("/quorv/admin/index.html?pkg=eMule/apps_aMule_server.html&title=Applications:eMule:Server")},
    {KTB_TOOL_PYLOAD, wxT("/r%s,/adv,/admin/index.html?pkg=pyLoad/pyLoad.html&title=Applications:pyLoad"),
     wxT("/quorv/admin/index.html?pkg=pyLoad/pyLoad.html&title=Applications:pyLoad")},
    {KTB_TOOL_P2P_DOWNLOAD, wxT("/r%s,/adv,/admin/index.html?dest=dservice"),
     wxT("/quorv/admin/index.html?dest=dservice")},
    {KTB_TOOL_SMART,
     wxT("/r%s,/adv,/admin/index.html?pkg=SMART/storage_smart.html&title=Applications:Storage:S.M.A.R.T"),
     wxT("/quorv/admin/index.html?pkg=SMART/storage_smart.html&title=Applications:Storage:S.M.A.R.T")},
    {KTB_TOOL_DROPBOX, wxT("/r%s,/adv,/admin/index.html?dest=dropbox"), wxT("/quorv/admin/index.html?dest=dropbox")},
    {KTB_TOOL_ADMINISTRATION, wxT("/r%s,/adv,/admin/index.html"), wxT("/quorv/admin/index.html")},
    {KTB_TOOL_MEDIA_PLAYER, wxT("/r%s,/mediaroom,/"), wxT("/mediaroom,/")},
};
}   // namespace

KTBToolPage KTBGetToolPage(KTBWebTool tool, const wxString& firmwareVersion, const wxString& revision,
                           bool isLegacyModel)
{
    KTBToolPage result;
    if (tool == KTB_TOOL_WORDPRESS) {
        result.page = wxT("/pkg/WordPress/");
        return result;
    }
    if (tool == KTB_TOOL_GALLERY) {
        result.page = wxT("/pkg/gallery/");
        return result;
    }
    // Only here do administrators and others get different pages: revision 37457 gives
    // "/r37457,/desktop,/index.html" and, for non-administrators, "/r37457,/mediaroom,/". Legacy
    // models, the LMV and LMW families and lower revisions fall through to the table, whose media
    // player row serves everyone the mediaroom page.
    if (tool == KTB_TOOL_MEDIA_PLAYER && !isLegacyModel && firmwareVersion.Find(wxT("LMV")) == wxNOT_FOUND &&
        firmwareVersion.Find(wxT("LMW")) == wxNOT_FOUND && wxAtol(revision) >= 37457) {
        const wxString rev = KTBWebPathRevision(revision);
        result.page = wxString(wxT("/r")) + rev + wxT(",/desktop,/index.html");
        result.nonAdminPage = wxString(wxT("/r")) + rev + wxT(",/mediaroom,/");
        return result;
    }
    // Each tool has at most one row, so the loop needs no break; a tool without a row would leave
    // page empty.
    for (const PathRow& row : kPaths)
        if (row.tool == tool)
            result.page = KTBWebPath(row.newForm, row.oldForm, firmwareVersion, revision);
    return result;
}

void KTBOpenToolPage(KTBToolContext& ctx, KTBWebTool tool, bool isLegacyModel, KTBToolDone done)
{
    // Both callbacks may be unset, so each is tested before its call.
    NAS* nas = ctx.selectedNAS ? ctx.selectedNAS() : nullptr;
    if (!nas) {
        if (done)
            done(KTB_PAGE_NO_DEVICE);
        return;
    }
    const KTBToolPage page = KTBGetToolPage(tool, nas->GetFirmwareVersion(), nas->GetRevision(), isLegacyModel);
    KTBConnectPage(ctx, page.page, page.nonAdminPage, done);
}

bool KTBOpenCloudPortal(KTBToolContext& ctx)
{
    return ctx.opener && ctx.opener->Open(wxString::FromUTF8(KTB_CLOUD_PORTAL_URL));
}
