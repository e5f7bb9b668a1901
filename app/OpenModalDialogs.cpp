#include "app/OpenModalDialogs.h"

#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include <algorithm>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace
{
// A native message box runs its own loop (gtk_dialog_run) that EndModal does
// not reach: it ends on a response. GTK is loaded with the library, so its
// function is looked up rather than linked.
bool EndNativeMessageBox(wxDialog* dialog)
{
#ifdef __WXGTK__
    if (!dynamic_cast<wxMessageDialog*>(dialog) || !dialog->GetHandle())
        return false;
    typedef void (*ResponseFn)(void*, int);
    static const ResponseFn respond = reinterpret_cast<ResponseFn>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    if (!respond)
        return false;
    const int kResponseDeleteEvent = -4;  // GTK_RESPONSE_DELETE_EVENT: the window was closed
    respond(dialog->GetHandle(), kResponseDeleteEvent);
    return true;
#else
    (void)dialog;
    return false;
#endif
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
