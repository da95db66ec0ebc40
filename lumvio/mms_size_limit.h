// The largest clip that may go into an MMS: the smaller of what the MMS
// centre accepts and the program's own "mms video size".
#pragma once

#include "platform/base/types.h"

// Always TRUE; *limit receives the size in bytes (0 without an MMS centre).
BOOL GetMmsSizeLimit(DWORD* limit);
