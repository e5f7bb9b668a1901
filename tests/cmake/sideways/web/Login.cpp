// The web layer reaching across into its neighbour.
#include "upload/Jobs.h"
