// CBluetoothDlg: sends the captured file to Bluetooth devices nearby. It
// lists the devices that discovery finds, lets the user mark some, and
// pushes the file to the marked ones one after the other, each on a
// thread of its own, with a status per device.
#pragma once

#include "lumvio/base_wnd.h"
#include "lumvio/obex_sink.h"

// Runs the dialog for `path` (nothing for NULL) as a modal dialog of
// `parent` and deletes it afterwards.
void ShowBluetoothDlg(HINSTANCE resourceModule, HWND parent, LPCWSTR path);

// What a send thread answers.
enum : DWORD {
  kSendDone = 0,
  kSendNoDevice = 1,  // no usable item, binding failed or cancelled before starting
  kSendNotBound = 2,
  kSendNoConnection = 3,  // header collection or Connect failed
  kSendNotStarted = 4,    // AddName, Put or opening the file failed
  kSendWriteFailed = 5,   // a write or Commit failed
  kSendCancelled = 6,
};

inline constexpr UINT_PTR kTimerSendNext = 520;
inline constexpr UINT kSendNextMs = 200;

class CBluetoothDlg : public CBaseWnd {
 public:
  explicit CBluetoothDlg(LPCWSTR path);
  ~CBluetoothDlg() override;

  BOOL OnCreate() override;  // the dialog's initialisation
  BOOL WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  BOOL InitObex();
  // One discovery event; takes over the reference `device` carries.
  void OnObexEvent(OBEX_EVENT event, IUnknown* device);
  void OnTimer(UINT_PTR id);
  BOOL MarkSelected();
  static DWORD WINAPI SendThread(LPVOID dialog);

 private:
  struct DeviceNode {
    DeviceNode* next;
    IPropertyBag* device;  // one reference
  };

  void OnArrival(IPropertyBag* device);
  void OnDeparture(IPropertyBag* device);
  void OnUpdate(IPropertyBag* device);
  void KeepDevice(IPropertyBag* device);
  void InsertDevice(int index, LPCWSTR name, IPropertyBag* device);
  // The items before the fixed end item.
  int DeviceItemCount() const;
  BOOL IsMarked(int index) const;  // the status column is not empty
  IPropertyBag* ItemDevice(int index) const;
  int FindUnmarkedItem(IPropertyBag* device) const;
  int FindItemByAddress(LPCWSTR address, BOOL unmarkedOnly) const;
  void SetStatus(int index, LPCWSTR text);
  BOOL StartSend(int index);
  DWORD RunSend();
  DWORD PushFile(IObexDevice* device);
  DWORD OpenPut(IObexDevice* device, IHeaderCollection* headers, BOOL* connected, IStream** stream);
  DWORD StreamFile(IStream* stream);
  // Waits until no send thread runs, serving the list updates it sends
  // meanwhile.
  void WaitForSends();
  void DropQueuedEvents();

  IConnectionPoint* m_pConnectionPoint;
  IConnectionPointContainer* m_pContainer;
  DWORD m_dwCookie;
  BOOL m_bEnumerating;
  DeviceNode* m_pDevices;
  CObexSink* m_pSink;
  HIMAGELIST m_hImageList;
  IObex* m_pObex;
  LPCWSTR m_pszFile;
  volatile LONG m_bCanceling;
  volatile LONG m_nRunningSends;
  IObexDevice* m_pBoundDevice;
  HWND m_hDeviceList;
  int m_nSendingIndex;
  WCHAR m_szMarked[MAX_PATH];
  WCHAR m_szFailed[MAX_PATH];
  WCHAR m_szSent[MAX_PATH];
  WCHAR m_szEndItem[MAX_PATH];
  BOOL m_bComInitialized;
  HANDLE m_hSendFinished;  // set by a send thread just before it lets go of the dialog
};
