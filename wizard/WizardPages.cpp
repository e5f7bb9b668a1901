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
    if (mainDlg.m_wizStart) {
        mainDlg.m_wizPasswd->ClearPasswords();
        return mainDlg.m_wizStart;
    }
    WBKTB_MainDlg* owner = &mainDlg;
    mainDlg.m_wizStart = new WBKTBInitWiz_Start(owner);
    mainDlg.m_wizWizType = new WBKTBInitWiz_WizType(owner);
    mainDlg.m_wizCheckNet = new WBKTBInitWiz_CheckNet(owner);
    mainDlg.m_wizVol = new WBKTBInitWiz_Vol(owner);
    mainDlg.m_wizPasswd = new WBKTBInitWiz_Passwd(owner);
    mainDlg.m_wizConfirm = new WBKTBInitWiz_Confirm(owner);
    mainDlg.m_wizSetupPPPoE = new WBKTBInitWiz_SetupPPPoE(owner);
    mainDlg.m_wizSetupEth = new WBKTBInitWiz_SetupEth(owner);
    mainDlg.m_wizGeneral = new WBKTBInitWiz_General(owner);
    mainDlg.m_wizMount = new WBKTBInitWiz_Mount(owner);
    mainDlg.m_wizGoSetup = new WBKTBInitWiz_GoSetup(owner);
    mainDlg.m_wizFinal = new WBKTBInitWiz_Final(owner);
    mainDlg.m_wizStart->SetNextPage(mainDlg.m_wizWizType);
    mainDlg.m_wizWizType->SetPrevPage(mainDlg.m_wizStart);
    return mainDlg.m_wizStart;
}
