// The device manager's search for installed devices (drivers), by legacy
// name ("CAM1:"), device name, bus name or device class. The device has
// one camera device, of class DEVCLASS_CAMERA_GUID, while a camera is
// plugged in.
#pragma once

#include "platform/base/types.h"

// {CB998A05-122C-4166-846A-933E4D7E3C86}: the device class of cameras.
inline constexpr GUID DEVCLASS_CAMERA_GUID{0xCB998A05, 0x122C, 0x4166, {0x84, 0x6A, 0x93, 0x3E, 0x4D, 0x7E, 0x3C, 0x86}};

typedef enum _DeviceSearchType {
  DeviceSearchByLegacyName = 0,  // parameter: a name pattern, '*' matching any run ("CAM*")
  DeviceSearchByDeviceName = 1,  // parameter: a name pattern
  DeviceSearchByBusName = 2,     // parameter: a name pattern
  DeviceSearchByGuid = 3,        // parameter: the GUID of a device class
  DeviceSearchByParent = 4,      // parameter: the parent's device handle
} DeviceSearchType;

#define DEVMGR_LEGACY_NAME_CHARS 6

// dwSize must be sizeof(DEVMGR_DEVICE_INFORMATION).
typedef struct _DEVMGR_DEVICE_INFORMATION {
  DWORD dwSize;
  HANDLE hDevice;        // the device; not a kernel handle
  HANDLE hParentDevice;  // its bus, or NULL
  WCHAR szLegacyName[DEVMGR_LEGACY_NAME_CHARS];
  WCHAR szDeviceKey[MAX_PATH];
  WCHAR szDeviceName[MAX_PATH];
  WCHAR szBusName[MAX_PATH];
} DEVMGR_DEVICE_INFORMATION, *PDEVMGR_DEVICE_INFORMATION;

// Fills `info` with the first device that matches and answers a search
// handle for FindNextDevice, closed with CloseHandle. INVALID_HANDLE_VALUE
// with ERROR_NO_MORE_ITEMS when nothing matches, ERROR_INVALID_PARAMETER for
// a NULL parameter or record or a wrong dwSize.
HANDLE FindFirstDevice(DeviceSearchType searchType, LPCVOID searchParam, PDEVMGR_DEVICE_INFORMATION info);
// The next device of the search; FALSE with ERROR_NO_MORE_ITEMS after the
// last, ERROR_INVALID_HANDLE for a handle that is not a device search.
BOOL FindNextDevice(HANDLE search, PDEVMGR_DEVICE_INFORMATION info);
