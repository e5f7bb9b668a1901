/*
 * Shows the collected settings and, on Next, sends them and starts the apply phase. Each showing
 * runs UpdateSummary, which stamps the time into the controller's working record, derives the
 * texts from that record and two other pages, and fills the value labels. The disk text is also
 * kept for OnPaint, which derives the erase warning from it. OnNext sends the same working record,
 * and only a successful send resets the result code, starts the progress page and clears the
 * passwords.
 */
#include "wizard/WBKTBInitWiz_Confirm.h"

#include "device/NAS.h"
#include "device/NDUPacket.h"
#include "discovery/WBKTBController.h"
#include "platform/ResourcePaths.h"
#include "ui/KTBLayoutFont.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_MainDlg.h"
#include "wizard/DeviceSettingsLogic.h"
#include "wizard/WizPageLabel.h"
#include "wizard/WBKTBInitWiz_General.h"
#include "wizard/WBKTBInitWiz_GoSetup.h"
#include "wizard/WBKTBInitWiz_Passwd.h"

#include <wx/datetime.h>
#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/stattext.h>

namespace
{
// Shared by the captions, the values and the painted bullets, so the three stay aligned when a row
// moves.
const int kRowY[5] = {110, 135, 160, 185, 210};
const wxPoint kWarningPicture(40, 266);

wxBitmap Picture(const char* name)
{
    // A picture that fails to load gives an invalid bitmap, which is why OnPaint tests IsOk before
    // drawing.
    return wxBitmap(ResourcePaths::Resolve(wxString(BRAMBLE_BUNDLE_PREFIX "resource/") + name), wxBITMAP_TYPE_PNG);
}
}

WBKTBInitWiz_Confirm::WBKTBInitWiz_Confirm(ShellHost& host, wxWindow* owner) : WBKTBInitWiz_PageBase(host, owner)
{
    SetPageTitle(_("Confirm Settings"));
    m_descLabel->SetSize(590, 25);
    SetPageDesc(_("The wizard is about to apply the following settings to the device"));
    m_bulletBitmap = Picture("dot.png");
    m_warningBitmap = Picture("i_warning.png");

    const wxString captions[5] = {_("Server Name:"), _("Timezone:"), _("Network:"), _("New admin password:"),
                                  _("HDD Configuration:")};
    // Addresses of the members, in the same order as the captions and kRowY, so one loop can
    // create each label and store it. The three arrays must keep matching orders.
    wxStaticText** captionLabels[5] = {&m_serverNameCaption, &m_timeZoneCaption, &m_networkCaption, &m_passwordCaption,
                                       &m_hddCaption};
    wxStaticText** valueLabels[5] = {&m_serverNameValue, &m_timeZoneValue, &m_networkValue, &m_passwordValue,
                                     &m_hddValue};
    for (int i = 0; i < 5; ++i) {
        *captionLabels[i] = WizFittedLabel(this, captions[i], wxPoint(47, kRowY[i]), m_bodyFont);
    }
    // Placeholders until the page is shown.
    for (int i = 0; i < 5; ++i) {
        *valueLabels[i] = WizFittedLabel(this, captions[i], wxPoint(257, kRowY[i]), m_bodyFont);
    }
    m_eraseWarning = WizFittedLabel(this, _("All data on disk will be erased if you proceed."), wxPoint(80, 268),
                                    KTBLayoutFont(15, wxFONTWEIGHT_BOLD));
    m_eraseWarning->SetForegroundColour(wxColour(255, 0, 0));
}

WBKTBInitWiz_Confirm::~WBKTBInitWiz_Confirm() {}

void WBKTBInitWiz_Confirm::OnInitDialog(wxInitDialogEvent& event)
{
    // The base page is set up first, then the summary is rebuilt, so changes made on earlier pages
    // appear when the user comes back.
    WBKTBInitWiz_PageBase::OnInitDialog(event);
    UpdateSummary();
}

void WBKTBInitWiz_Confirm::UpdateSummary()
{
    WBKTBController* controller = Controller();
    if (!controller)
        return;
    NAS* working = controller->GetWorkingNAS();
    KTBWizardPages* pages = Pages();
    // Either page may be absent: the time zone text is then empty and the password counts as not
    // entered.
    WBKTBInitWiz_General* general = pages ? pages->general : nullptr;
    WBKTBInitWiz_Passwd* passwd = pages ? pages->passwd : nullptr;

    // One reading of the clock for both; sent with the settings.
    StampDateTime(*working, wxDateTime::Now());
    const ConfirmSummaryTexts texts = GetConfirmSummary(*working, general ? general->GetTimeZoneString() : wxString(),
                                                        passwd && passwd->IsPasswordEntered());
    // The disk text must be stored before the warning is decided below and before the next paint,
    // since both read this member. The password text goes straight to its label and is not kept.
    m_serverNameText = texts.serverName;
    m_timeZoneText = texts.timeZone;
    m_networkText = texts.network;
    m_hddText = texts.hdd;
    m_serverNameValue->SetLabel(m_serverNameText);
    m_timeZoneValue->SetLabel(m_timeZoneText);
    m_networkValue->SetLabel(m_networkText);
    m_passwordValue->SetLabel(texts.password);
    m_hddValue->SetLabel(m_hddText);
    // Painting decides it again each time; set here too so it never lags the summary.
    m_eraseWarning->Show(ShowsEraseWarning(m_hddText));
    Refresh();
}

void WBKTBInitWiz_Confirm::OnPaint(wxPaintEvent& event)
{
    WBKTBInitWiz_PageBase::OnPaint(event);
    wxPaintDC dc(this);
    // Bullets sit 3 pixels below the row's top, so the row at 110 gets its dot at 113.
    if (m_bulletBitmap.IsOk())
        for (int y : kRowY)
            dc.DrawBitmap(m_bulletBitmap, 25, y + 3, true);
    const bool warn = ShowsEraseWarning(m_hddText);
    m_eraseWarning->Show(warn);
    if (warn && m_warningBitmap.IsOk())
        dc.DrawBitmap(m_warningBitmap, kWarningPicture, true);
}

void WBKTBInitWiz_Confirm::OnNext(wxCommandEvent& event)
{
    WBKTBController* controller = Controller();
    NAS* selected = controller ? controller->GetSelectedNAS() : nullptr;
    // This also covers a missing controller, because selected is null in that case; the calls
    // below can therefore use controller without another test.
    if (!selected) {
        CloseWithoutDevice();
        return;
    }
    // Sent first: a request that cannot be built (a text the protocol cannot
    // carry, settings too long for one datagram) starts no wait. The device's
    // answers arrive on this thread after this handler, when the wait is set.
    const int rc = controller->SendWizConfig(controller->GetWorkingNAS());
    // Leaves before any state changes: the result code, the progress page and the typed passwords
    // are untouched, so the user can go back, correct a text and try again.
    if (rc != NDU_OK) {
        wxLogMessage("Wizard settings not sent (%d).", rc);
        ShowWarning(_("The settings could not be sent: a text holds a character the device cannot take, or the "
                      "settings are too long."));
        return;
    }
    // -1 is the progress logic's "no answer yet". A code left from an earlier run would end the
    // new wait at once; a leftover 0 would even pass as success.
    selected->SetErrCode(-1);
    WBKTB_MainDlg* main = MainDlg();
    KTBWizardPages* pages = Pages();
    if (pages && pages->goSetup) {
        // The bar is reset before the timer starts, so the run does not begin with an old
        // position.
        pages->goSetup->SetProgress(0);
        pages->goSetup->StartTimer();
    }
    if (main)
        main->HideImporterWindow();
    m_host.SetWizardApplying(true);
    // Done only after the request has been sent, since a refused send must leave the passwords in
    // place for another attempt.
    if (pages && pages->passwd)
        pages->passwd->ClearPasswordsAfterApply();
    WBKTBInitWiz_PageBase::OnNext(event);
}
