#include "platform/NativeDialog.h"

// A message box here ends with its window's modal loop.
bool EndNativeDialog(void*)
{
    return false;
}
