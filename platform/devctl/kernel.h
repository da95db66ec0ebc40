// Device control: conditions of the kernel area. Only tests, tools and the
// display backend call these; the system's own code never does.
#pragma once

#include "platform/base/types.h"

// Makes GlobalMemoryStatus report `totalPhys` bytes of physical memory of
// which `availPhys` are free (at most the total), for every process of the
// device until cleared. The other figures stay the host's.
void DevCtl_SetMemoryStatus(DWORD totalPhys, DWORD availPhys);
// Back to the host's figures.
void DevCtl_ClearMemoryStatus();
