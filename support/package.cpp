#include "support/package.h"

int FileFindInPackages(MemoryStream*, const char*) { return 1; }
