/*
 * Makes the wizard's page windows on the first call and returns the same welcome page on later
 * calls. The pointers live in the main dialog's KTBWizardPages, so the set is shared by every run
 * of the wizard.
 */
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
    // The start pointer stands for the whole set, and the password page is used without a test of
    // its own, so it must exist whenever start does.
    if (pages.start) {
        pages.passwd->ClearPasswords();
        return pages.start;
    }
    WBKTB_MainDlg* owner = &mainDlg;
    ShellHost& host = mainDlg.GetHost();
    pages.start = new WBKTBInitWiz_Start(host, owner);
    pages.wizType = new WBKTBInitWiz_WizType(host, owner);
    pages.checkNet = new WBKTBInitWiz_CheckNet(host, owner);
    pages.vol = new WBKTBInitWiz_Vol(host, owner);
    pages.passwd = new WBKTBInitWiz_Passwd(host, owner);
    pages.confirm = new WBKTBInitWiz_Confirm(host, owner);
    pages.setupPPPoE = new WBKTBInitWiz_SetupPPPoE(host, owner);
    pages.setupEth = new WBKTBInitWiz_SetupEth(host, owner);
    pages.general = new WBKTBInitWiz_General(host, owner);
    pages.mount = new WBKTBInitWiz_Mount(host, owner);
    pages.goSetup = new WBKTBInitWiz_GoSetup(host, owner);
    pages.finalPage = new WBKTBInitWiz_Final(host, owner);
    // Both chains leave the type page's previous link alone, so it has to be set here; without it,
    // the walks for Back and Cancel would end at the type page.
    pages.start->SetNextPage(pages.wizType);
    pages.wizType->SetPrevPage(pages.start);
    return pages.start;
}
