// Device control: storage conditions. Only tests, tools and the display
// backend call these; the system's own code never does. Every setting is
// device-wide: all processes of the device see it at once, and it lasts
// until it is changed, also after the process that made it has ended.
#pragma once

#include "platform/base/types.h"

// Makes GetDiskFreeSpaceExW report `freeBytes` free (to the caller and in
// all) of `totalBytes` on a volume: the storage card for u"\\Storage Card"
// (or any path under it), else the device (u"\\"; NULL). FALSE with
// ERROR_INVALID_PARAMETER when `freeBytes` exceeds `totalBytes`. The
// figures are reported only; writes still go as far as the host allows.
BOOL DevCtl_SetFreeSpace(LPCWSTR volume, ULONGLONG freeBytes, ULONGLONG totalBytes);
// Back to the host's real figures for that volume.
BOOL DevCtl_ClearFreeSpace(LPCWSTR volume);

// Inserts or removes the storage card. A removed card keeps its files out
// of the device's reach and brings them back when it is inserted again; a
// card inserted for the first time is empty. FALSE with
// ERROR_ALREADY_EXISTS when a card is removed while the files of another
// removed card are still kept (a card folder made by hand meanwhile).
BOOL DevCtl_SetCardPresent(BOOL present);
