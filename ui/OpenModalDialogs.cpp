#include "ui/OpenModalDialogs.h"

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

// The gate registered last; null while none is.
OpenModalDialogs* s_gate = nullptr;
}

OpenModalDialogs::OpenModalDialogs() : m_refuse(false), m_ended(nullptr)
{
    m_ending.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (m_open.empty())
            m_ending.Stop();
        else
            EndInnermost();
    });
    m_showing.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ShowWaiting(); });
    s_gate = this;
}

OpenModalDialogs::~OpenModalDialogs()
{
    m_ending.Stop();
    m_showing.Stop();
    if (s_gate == this)
        s_gate = nullptr;
}

void OpenModalDialogs::RefuseNew()
{
    m_refuse = true;
    m_waiting.clear();
    m_showing.Stop();
}

void OpenModalDialogs::WhenNoModal(std::function<void()> show)
{
    if (!s_gate || s_gate->m_open.empty()) {
        show();
        return;
    }
    if (s_gate->m_refuse)
        return;
    s_gate->m_waiting.push_back(std::move(show));
}

bool OpenModalDialogs::IsModalOpen()
{
    return s_gate && !s_gate->m_open.empty();
}

wxDialog* OpenModalDialogs::Innermost()
{
    return IsModalOpen() ? s_gate->m_open.back() : nullptr;
}

void OpenModalDialogs::ShowWaiting()
{
    // A window shown here may be modal itself: what comes after it waits for it.
    while (m_open.empty() && !m_waiting.empty() && !m_refuse) {
        std::function<void()> show = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        show();
    }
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
    // Not from here: the code after the dialog's ShowModal runs first.
    if (m_open.empty() && !m_waiting.empty() && !m_refuse)
        m_showing.StartOnce(1);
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
