// Its source, which also uses the platform.
#include "upload/Queue.h"
#include "platform/Utf8Text.h"
