// The upload engine reaching for the discovery controller, which it does not stand on.
#include "upload/Queue.h"
#include "discovery/Controller.h"
