#include "wizard/WBKTBInitWiz_General.h"

#include "core/KTBTimeZone.h"

WBKTBInitWiz_General::WBKTBInitWiz_General(wxWindow* owner)
    : WBKTBInitWiz_PageBase(owner)
{
    SetPageTitle(_("Enter General Information"));
    SetStep(3, 5);
}

void WBKTBInitWiz_General::SelectLocalTimeZone()
{
    m_timeZoneIndex = KTBTimeZoneRowForOffset(KTBLocalUtcOffset());
}

int WBKTBInitWiz_General::GetTimeZoneIndex()
{
    return m_timeZoneIndex;
}

wxString WBKTBInitWiz_General::GetTimeZoneString()
{
    return KTBTimeZoneEntryText(m_timeZoneIndex);
}

void WBKTBInitWiz_General::LoadHostName()
{
}
