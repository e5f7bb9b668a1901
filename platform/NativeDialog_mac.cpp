#include "platform/NativeDialog.h"

// A message box here ends with its window's modal loop.
bool EndNativeDialog(void*)
{
    return false;
}

// A popup menu here ends when its tracking ends; nothing to close from outside.
bool EndNativeMenu(void*)
{
    return false;
}
