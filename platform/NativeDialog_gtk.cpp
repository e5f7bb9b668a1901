#include "platform/NativeDialog.h"

#include <dlfcn.h>

// GTK is loaded with the window library, so its functions are looked up rather
// than linked: nothing below the windows links GTK.
bool EndNativeDialog(void* handle)
{
    typedef void (*ResponseFn)(void*, int);
    static const ResponseFn respond = reinterpret_cast<ResponseFn>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    if (!respond || !handle)
        return false;
    const int kResponseDeleteEvent = -4;   // GTK_RESPONSE_DELETE_EVENT: the window was closed
    respond(handle, kResponseDeleteEvent);
    return true;
}

bool EndNativeMenu(void* handle)
{
    typedef void (*PopdownFn)(void*);
    static const PopdownFn popdown = reinterpret_cast<PopdownFn>(dlsym(RTLD_DEFAULT, "gtk_menu_popdown"));
    if (!popdown || !handle)
        return false;
    popdown(handle);
    return true;
}
