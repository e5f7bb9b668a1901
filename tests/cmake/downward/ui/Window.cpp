// Windows may use everything below them.
#include "ui/Other.h"
#include "web/KTBHTTP.h"
#include "platform/Opener.h"
#include <wx/string.h>
