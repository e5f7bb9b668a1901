#include "app/OpenModalDialogs.h"

#include "platform/NativeDialog.h"

#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include <algorithm>

namespace
{
// A native message box runs its own loop that EndModal does not reach.
bool EndNativeMessageBox(wxDialog* dialog)
{
    if (!dynamic_cast<wxMessageDialog*>(dialog) || !dialog->GetHandle())
        return false;
    return EndNativeDialog(dialog->GetHandle());
}

const int kEndingInterval = 20;   // ms between looks at the innermost loop
}

OpenModalDialogs::OpenModalDialogs() : m_refuse(false), m_ended(nullptr)
{
    m_ending.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (m_open.empty())
            m_ending.Stop();
        else
            EndInnermost();
    });
}

OpenModalDialogs::~OpenModalDialogs()
{
    m_ending.Stop();
}

int OpenModalDialogs::Enter(wxDialog* dialog)
{
    if (m_refuse)
        return wxID_CANCEL;
    m_open.push_back(dialog);
    return wxID_NONE;
}

void OpenModalDialogs::Exit(wxDialog* dialog)
{
    m_open.erase(std::remove(m_open.begin(), m_open.end(), dialog), m_open.end());
    if (dialog == m_ended)
        m_ended = nullptr;
}

void OpenModalDialogs::EndAll()
{
    RefuseNew();
    EndInnermost();
    if (!m_open.empty() && !m_ending.IsRunning())
        m_ending.Start(kEndingInterval, wxTIMER_CONTINUOUS);
}

void OpenModalDialogs::EndInnermost()
{
    if (m_open.empty() || m_open.back() == m_ended)
        return;
    wxDialog* dialog = m_open.back();
    if (dialog->IsModal())
        dialog->EndModal(wxID_CANCEL);
    else if (!EndNativeMessageBox(dialog))
        return;   // its loop has not started yet: the next look ends it
    m_ended = dialog;
}
