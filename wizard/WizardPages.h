// The wizard's twelve pages, made once for the main screen on the first start
// of the wizard. The application calls this from its ShellHost hook, since
// the main screen cannot know the page classes.
#ifndef BRAMBLE_WIZARD_WIZARDPAGES_H
#define BRAMBLE_WIZARD_WIZARDPAGES_H

class WBKTB_MainDlg;
class WBKTBInitWiz_Start;

// Makes the pages with the main screen as their owner, stores each in the
// main screen's set of pages as soon as it exists, and links the welcome page and
// the wizard-type page; the type page links the rest. Returns the welcome
// page. When the pages exist (a later start) it only readies them for the new
// run: the password boxes of an earlier run are emptied.
WBKTBInitWiz_Start* CreateWizardPages(WBKTB_MainDlg& mainDlg);

#endif
