#include "wizard/WizardPages.h"

#include "ui/WBKTB_MainDlg.h"
#include "wizard/WBKTBInitWiz_CheckNet.h"
#include "wizard/WBKTBInitWiz_Confirm.h"
#include "wizard/WBKTBInitWiz_Final.h"
#include "wizard/WBKTBInitWiz_General.h"
#include "wizard/WBKTBInitWiz_GoSetup.h"
#include "wizard/WBKTBInitWiz_Mount.h"
#include "wizard/WBKTBInitWiz_Passwd.h"
#include "wizard/WBKTBInitWiz_SetupEth.h"
#include "wizard/WBKTBInitWiz_SetupPPPoE.h"
#include "wizard/WBKTBInitWiz_Start.h"
#include "wizard/WBKTBInitWiz_Vol.h"
#include "wizard/WBKTBInitWiz_WizType.h"

WBKTBInitWiz_Start* CreateWizardPages(WBKTB_MainDlg& mainDlg)
{
    KTBWizardPages& pages = mainDlg.GetWizardPages();
    if (pages.start) {
        pages.passwd->ClearPasswords();
        return pages.start;
    }
    WBKTB_MainDlg* owner = &mainDlg;
    pages.start = new WBKTBInitWiz_Start(owner);
    pages.wizType = new WBKTBInitWiz_WizType(owner);
    pages.checkNet = new WBKTBInitWiz_CheckNet(owner);
    pages.vol = new WBKTBInitWiz_Vol(owner);
    pages.passwd = new WBKTBInitWiz_Passwd(owner);
    pages.confirm = new WBKTBInitWiz_Confirm(owner);
    pages.setupPPPoE = new WBKTBInitWiz_SetupPPPoE(owner);
    pages.setupEth = new WBKTBInitWiz_SetupEth(owner);
    pages.general = new WBKTBInitWiz_General(owner);
    pages.mount = new WBKTBInitWiz_Mount(owner);
    pages.goSetup = new WBKTBInitWiz_GoSetup(owner);
    pages.finalPage = new WBKTBInitWiz_Final(owner);
    pages.start->SetNextPage(pages.wizType);
    pages.wizType->SetPrevPage(pages.start);
    return pages.start;
}
