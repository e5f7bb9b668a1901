// A message box the toolkit runs in a loop of its own (GTK's gtk_dialog_run),
// which ending the window's modal loop does not reach: it ends on a response.
#ifndef BRAMBLE_PLATFORM_NATIVEDIALOG_H
#define BRAMBLE_PLATFORM_NATIVEDIALOG_H

// Gives the native dialog behind handle (a window's GetHandle()) the response
// of a closed window. False where the platform has no such loop or the
// toolkit's function cannot be found.
bool EndNativeDialog(void* handle);

#endif
