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
}

void OpenModalDialogs::EndAll()
{
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
        wxDialog* dialog = *it;
        if (dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
        else
            EndNativeMessageBox(dialog);
    }
}
