// A header of the engine that exposes a core type.
#include "core/KTBDefs.h"
