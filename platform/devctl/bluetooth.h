// Device control: the Bluetooth surroundings of the device. Only tests,
// tools and the display backend call these; the system's own code never
// does. Everything is device-wide and lasts until changed.
//
// Addresses are six hex pairs, with or without colons, without case.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

// A device named `name` comes into range; for an address already in range
// only the name changes (discovery reports an update). FALSE for a bad
// address or a name that is empty or holds a tab or line end.
BOOL DevCtl_BluetoothAddDevice(LPCWSTR address, LPCWSTR name);
// The device leaves the range; FALSE when it was not in range.
BOOL DevCtl_BluetoothRemoveDevice(LPCWSTR address);
// The device refuses connections while `refuse` is set.
BOOL DevCtl_BluetoothRefuseConnect(LPCWSTR address, BOOL refuse);
// Writes to objects pushed to the device fail once `bytes` of one object
// have arrived; (DWORD)-1 lifts the limit.
BOOL DevCtl_BluetoothSetWriteLimit(LPCWSTR address, DWORD bytes);
// While held, every write to any device waits.
void DevCtl_BluetoothHoldWrites(BOOL hold);

// What the device saw, one line per request, oldest first: "connect",
// "refused", "put <name>", "write <bytes>", "commit <name>", "abort",
// "disconnect". Answers the number of lines; copies line `index` into
// `line` (cut to `size`, terminated) when it exists.
UINT DevCtl_BluetoothJournal(LPCWSTR address, UINT index, char* line, size_t size);
// The host path where the device keeps a received object named `name`;
// FALSE for a bad address or when `size` is too small.
BOOL DevCtl_BluetoothReceivedPath(LPCWSTR address, LPCWSTR name, char* path, size_t size);
