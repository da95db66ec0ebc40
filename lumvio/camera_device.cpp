// Finding the camera device and binding the capture filter to it.
#include "lumvio/cam_graph.h"
#include "lumvio/property_bag.h"
#include "lumvio/trace.h"
#include "platform/dshow/device_manager.h"

namespace {

constexpr WCHAR kBindProperty[] = u"VCapName";
constexpr size_t kDeviceNameChars = MAX_PATH;

}  // namespace

// Copies the legacy name of the first device of the camera class. The buffer must hold
// kDeviceNameChars characters.
HRESULT GetCameraDeviceName(WCHAR* name) {
  if (!name) return E_POINTER;
  DEVMGR_DEVICE_INFORMATION info{};
  // The structure carries its own size, which has to be set before the search reads it.
  info.dwSize = sizeof(info);
  HANDLE search = FindFirstDevice(DeviceSearchByGuid, &DEVCLASS_CAMERA_GUID, &info);
  if (search == INVALID_HANDLE_VALUE) return 1;
  if (!info.hDevice) {
    CloseHandle(search);
    return 1;
  }
  size_t n = 0;
  // Stops at the terminator or at either array's limit, and leaves room for the closing zero.
  for (; n + 1 < kDeviceNameChars && n < DEVMGR_LEGACY_NAME_CHARS && info.szLegacyName[n]; ++n)
    name[n] = info.szLegacyName[n];
  name[n] = 0;
  CloseHandle(search);
  return 0;
}

HRESULT BindCaptureDevice(IBaseFilter* filter) {
  if (!filter) return 1;
  WCHAR deviceName[kDeviceNameChars] = {};
  // Compared with 0 because the result 1 is not negative and would pass a SUCCEEDED test.
  if (GetCameraDeviceName(deviceName) != 0) {
    Trace(u"BindCaptureDevice: no camera device");
    return 1;
  }
  CPropertyBag bag;
  IPersistPropertyBag* persist = nullptr;
  HRESULT hr = filter->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist));
  if (FAILED(hr)) return hr;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(deviceName);
  if (!value.bstrVal) {
    persist->Release();
    return 1;
  }
  hr = bag.Write(kBindProperty, &value);
  if (SUCCEEDED(hr)) hr = persist->Load(&bag, nullptr);
  // The string is released only after Load has returned, so it stays valid while the filter reads
  // the bag.
  VariantClear(&value);
  persist->Release();
  bag.Clear();
  return hr;
}
