// The host-name lookup's teardown until the lookup layer exists: no lookup thread to stop.
#include "base/os/exe/exe_local.h"

void ExeLookupTeardown(uint32_t) {}
