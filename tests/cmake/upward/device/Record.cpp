// A record that reaches up into the windows.
#include "device/NAS.h"
#include "ui/WBKTB_MainDlg.h"
