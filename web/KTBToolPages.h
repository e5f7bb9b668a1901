// The device web pages behind the main screen's tool buttons.
#ifndef BRAMBLE_WEB_KTBTOOLPAGES_H
#define BRAMBLE_WEB_KTBTOOLPAGES_H

#include "web/KTBToolContext.h"

#include <wx/string.h>

enum KTBWebTool
{
    KTB_TOOL_MEDIA_PLAYER,    // 6479
    KTB_TOOL_EMULE,           // 6484
    KTB_TOOL_PYLOAD,          // 6485
    KTB_TOOL_P2P_DOWNLOAD,    // 6486
    KTB_TOOL_WORDPRESS,       // 6487
    KTB_TOOL_GALLERY,         // 6488
    KTB_TOOL_SMART,           // 6490
    KTB_TOOL_DROPBOX,         // 6491
    KTB_TOOL_ADMINISTRATION   // menu item 6497
};

struct KTBToolPage
{
    wxString page;
    wxString nonAdminPage;   // empty: everyone gets page
};

// The page of a tool for a device of this firmware and revision.
KTBToolPage KTBGetToolPage(KTBWebTool tool, const wxString& firmwareVersion, const wxString& revision,
                           bool isLegacyModel);

// What a tool button's handler calls: page of the selected device, then
// KTBConnectPage; done gets its result (KTB_PAGE_NO_DEVICE without a selected device).
void KTBOpenToolPage(KTBToolContext& ctx, KTBWebTool tool, bool isLegacyModel, KTBToolDone done = KTBToolDone());

// The maker's cloud portal, opened without a login.
extern const char* const KTB_CLOUD_PORTAL_URL;
bool KTBOpenCloudPortal(KTBToolContext& ctx);

#endif
