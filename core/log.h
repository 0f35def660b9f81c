// The core's log slot: the LogCallback of the running export.
//
// The dispatcher stores the front end's log function here at the start of
// every export; every routine of the export core and the track builder that
// logs reads it from here. The slot is never cleared, so it keeps the function
// of the latest export. It starts empty: a routine that logs must accept a
// null function and then stay silent.
#pragma once

#include "core/scene.h"

void CoreSetLogFunction(LogCallback log);
// The function in the slot, or null before the first export.
LogCallback CoreLogFunction();
