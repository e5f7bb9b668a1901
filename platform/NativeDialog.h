// A message box or a popup menu the toolkit runs in a loop of its own (GTK's
// gtk_dialog_run, the iterations of a popup menu), which ending the window's
// modal loop does not reach: it ends on a response or when the menu closes.
#ifndef BRAMBLE_PLATFORM_NATIVEDIALOG_H
#define BRAMBLE_PLATFORM_NATIVEDIALOG_H

// Gives the native dialog behind handle (a window's GetHandle()) the response
// of a closed window. False where the platform has no such loop or the
// toolkit's function cannot be found.
bool EndNativeDialog(void* handle);

// Closes the native popup menu behind handle (the toolkit's menu widget), as
// if it had been dismissed: the loop that waits for it then returns. False
// where the platform has no such menu or the function cannot be found.
bool EndNativeMenu(void* handle);

#endif
