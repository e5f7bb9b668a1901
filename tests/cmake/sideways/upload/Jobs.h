#include "upload/Jobs.h"
