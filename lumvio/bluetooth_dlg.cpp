/*
 * Finds Bluetooth devices through OBEX discovery and pushes one file to those the user marks.
 * Discovery events arrive as kMsgObexEvent and edit the device list, whose status column holds the
 * state of an item: empty, marked, sent or failed. Marking stops discovery; the timer then starts
 * one send thread at a time and restarts discovery when no marked item is left. Discovery and
 * sending thus exclude each other, which keeps the list index of a running send valid.
 * m_bCanceling asks the thread to stop, and m_nRunningSends must reach 0 before the dialog's
 * objects are released.
 */
#include "lumvio/bluetooth_dlg.h"

#include <initializer_list>

#include "lumvio/file_helpers.h"
#include "lumvio/resource_ids.h"

namespace {

constexpr int kChunkBytes = 1024;
constexpr int kStatusColumn = 1;
// Item data that names no device.
bool IsNoDevice(LPARAM data) { return data == 0 || data == -1 || data == -2; }

// Copies at most MAX_PATH - 1 characters and terminates.
void CopyText(LPWSTR out, LPCWSTR text) {
  // wcsncpy adds no terminator when the text fills the count, so the last element, index 259, is
  // set by hand.
  wcsncpy(out, text, MAX_PATH - 1);
  out[MAX_PATH - 1] = 0;
}

// A property that is a text, copied into `out` (MAX_PATH characters).
BOOL ReadText(IPropertyBag* bag, LPCWSTR name, LPWSTR out) {
  VARIANT value;
  VariantInit(&value);
  if (FAILED(bag->Read(name, &value, nullptr))) return FALSE;
  const BOOL ok = value.vt == VT_BSTR && value.bstrVal;
  if (ok) CopyText(out, value.bstrVal);
  // Frees the BSTR, so the text has to be copied before this.
  VariantClear(&value);
  return ok;
}

// "Address" as a text or a VT_I4 written in decimal; FALSE for other kinds.
BOOL ReadAddress(IPropertyBag* bag, LPWSTR out) {
  VARIANT value;
  VariantInit(&value);
  if (FAILED(bag->Read(u"Address", &value, nullptr))) return FALSE;
  BOOL ok = FALSE;
  if (value.vt == VT_BSTR && value.bstrVal) {
    CopyText(out, value.bstrVal);
    ok = TRUE;
  } else if (value.vt == VT_I4) {
    // The number is written signed, so a value with its top bit set gets a minus sign; addresses
    // are compared as text in this form.
    swprintf(out, MAX_PATH, u"%ld", static_cast<long>(value.lVal));
    ok = TRUE;
  }
  VariantClear(&value);
  return ok;
}

// The transport is a CLSID in text form; a text that does not parse counts as not Bluetooth.
BOOL IsBluetooth(LPCWSTR transport) {
  CLSID id{};
  return SUCCEEDED(CLSIDFromString(transport, &id)) && IsEqualCLSID(id, CLSID_BthTransport);
}

void AddColumn(HWND list, int index, int width) {
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH | LVCF_SUBITEM;
  column.cx = width;
  column.iSubItem = index;
  ListView_InsertColumn(list, index, &column);
}

void AddItem(HWND list, int index, int image, LPCWSTR text, LPARAM data) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  item.iItem = index;
  item.iImage = image;
  item.pszText = const_cast<LPWSTR>(text);
  item.lParam = data;
  ListView_InsertItem(list, &item);
}

}  // namespace

void ShowBluetoothDlg(HINSTANCE resourceModule, HWND parent, LPCWSTR path) {
  if (!path) return;
  auto* dialog = new CBluetoothDlg(path);
  dialog->SetResourceModule(resourceModule);
  dialog->DoModal(kDialogBluetooth, parent, resourceModule);
  // The destructor waits for a send still running, so this call may return some time after the
  // dialog has closed.
  delete dialog;
}

// The event is manual-reset and starts signalled, which matches the idle state of no running send;
// StartSend resets it.
CBluetoothDlg::CBluetoothDlg(LPCWSTR path)
    : m_pConnectionPoint(nullptr),
      m_pContainer(nullptr),
      m_dwCookie(0),
      m_bEnumerating(FALSE),
      m_pDevices(nullptr),
      m_pSink(nullptr),
      m_hImageList(nullptr),
      m_pObex(nullptr),
      m_pszFile(path),
      m_bCanceling(0),
      m_nRunningSends(0),
      m_pBoundDevice(nullptr),
      m_hDeviceList(nullptr),
      m_nSendingIndex(-1),
      m_szMarked(),
      m_szFailed(),
      m_szSent(),
      m_szEndItem(),
      m_bComInitialized(FALSE),
      m_hSendFinished(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

// A send thread still running (the back key ends the dialog without
// waiting) is told to stop and waited for before anything it uses goes.
CBluetoothDlg::~CBluetoothDlg() {
  // Set before the wait, so the thread leaves at its next check instead of finishing the file.
  InterlockedExchange(&m_bCanceling, 1);
  WaitForSends();
  if (m_pConnectionPoint) {
    // The sink is disconnected and discovery stopped before the queue is emptied, so that the
    // events dropped below are not followed by new ones.
    m_pConnectionPoint->Unadvise(m_dwCookie);
    m_pConnectionPoint->Release();
  }
  if (m_bEnumerating && m_pObex) m_pObex->StopDeviceEnum();
  DropQueuedEvents();
  // Gives back the references taken by KeepDevice, including those of devices whose items have
  // left the list.
  while (m_pDevices) {
    DeviceNode* node = m_pDevices;
    m_pDevices = node->next;
    node->device->Release();
    delete node;
  }
  // Still set when a cancel was noticed right after the device was bound, since RunSend returns
  // there without releasing it.
  if (m_pBoundDevice) m_pBoundDevice->Release();
  if (m_pContainer) m_pContainer->Release();
  if (m_pObex) {
    m_pObex->Shutdown();
    m_pObex->Release();
  }
  if (m_pSink) m_pSink->Release();
  if (m_hImageList) ImageList_Destroy(m_hImageList);
  if (m_hSendFinished) CloseHandle(m_hSendFinished);
  // Last, because the COM objects above must be released while COM is still initialised.
  if (m_bComInitialized) CoUninitialize();
}

BOOL CBluetoothDlg::OnCreate() {
  // The answer is ignored: without OBEX the dialog still opens, with no devices in it.
  InitObex();
  LoadStringW(m_hResModule, kTextSendMarked, m_szMarked, MAX_PATH);
  LoadStringW(m_hResModule, kTextSendDone, m_szSent, MAX_PATH);
  LoadStringW(m_hResModule, kTextSendFailed, m_szFailed, MAX_PATH);
  LoadStringW(m_hResModule, kTextSendSearching, m_szEndItem, MAX_PATH);

  m_hImageList = ImageList_Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 4);
  // The order fixes the image numbers that AddItem is given: 0 file, 1 device, 2 searching.
  for (UINT icon : {kIconFile, kIconDevice, kIconSearching}) {
    HICON handle = LoadIconW(m_hResModule, MAKEINTRESOURCEW(icon));
    ImageList_AddIcon(m_hImageList, handle);
    // The image list keeps a copy of the picture, so the icon is no longer needed.
    if (handle) DestroyIcon(handle);
  }

  HWND fileList = GetDlgItem(m_hWnd, kCtlFileList);
  m_hDeviceList = GetDlgItem(m_hWnd, kCtlDeviceList);
  AddColumn(fileList, 0, 176);
  // The two columns of this list, 126 and 50, add up to the 176 of the file list.
  AddColumn(m_hDeviceList, 0, 126);
  AddColumn(m_hDeviceList, 1, 50);
  for (HWND list : {fileList, m_hDeviceList}) {
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    ListView_SetImageList(list, m_hImageList, LVSIL_SMALL);
  }
  WCHAR name[MAX_PATH] = {};
  SplitPath(m_pszFile, nullptr, name);
  AddItem(fileList, 0, 0, name, 0);
  // The closing row, with item data 0 for no device. New devices go in above it, so it stays last,
  // and DeviceItemCount leaves it out.
  AddItem(m_hDeviceList, 0, 2, m_szEndItem, 0);
  CreateMenuBar(kMenuBluetooth, m_hResModule, TRUE);
  SetFocus(m_hDeviceList);
  return TRUE;
}

// FALSE when the OBEX object can't be created or initialised. Later failures answer TRUE and leave
// the dialog without discovery.
BOOL CBluetoothDlg::InitObex() {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // S_FALSE, COM already initialised on this thread, is a success as well and needs its own
  // CoUninitialize.
  if (SUCCEEDED(init)) m_bComInitialized = TRUE;
  if (!m_pObex && FAILED(CoCreateInstance(CLSID_Obex, nullptr, CLSCTX_INPROC_SERVER, IID_IObex,
                                          reinterpret_cast<void**>(&m_pObex))))
    return FALSE;
  if (FAILED(m_pObex->Initialize())) return FALSE;
  m_pSink = new CObexSink(m_hWnd);
  m_pSink->AddRef();
  if (FAILED(m_pObex->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&m_pContainer))))
    return TRUE;
  if (FAILED(m_pContainer->FindConnectionPoint(IID_IObexSink, &m_pConnectionPoint))) return TRUE;
  if (FAILED(m_pConnectionPoint->Advise(m_pSink, &m_dwCookie))) {
    // Without a connection there is no cookie, so the pointer is cleared to keep the destructor
    // from calling Unadvise.
    m_pConnectionPoint->Release();
    m_pConnectionPoint = nullptr;
    return TRUE;
  }
  if (FAILED(m_pObex->StartDeviceEnum())) return TRUE;
  m_bEnumerating = TRUE;
  // Set only after discovery has started; this timer drives the sends and the later restarts of
  // discovery.
  SetTimer(m_hWnd, kTimerSendNext, kSendNextMs, nullptr);
  return TRUE;
}

BOOL CBluetoothDlg::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case kMsgObexEvent:
      OnObexEvent(static_cast<OBEX_EVENT>(wParam), reinterpret_cast<IUnknown*>(lParam));
      *result = 0;
      return TRUE;
    case WM_TIMER:
      OnTimer(wParam);
      *result = 0;
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kCmdSendMark) {
        MarkSelected();
        *result = 0;
        return TRUE;
      }
      if (LOWORD(wParam) == kCmdSendCancel) {
        // The flag goes up before the wait, and the dialog ends after it, so the thread still has
        // a window to write its status to.
        InterlockedExchange(&m_bCanceling, 1);
        WaitForSends();
        EndDialog(m_hWnd, kCmdSendCancel);
        *result = 0;
        return TRUE;
      }
      break;
    case WM_DESTROY:
      KillTimer(hwnd, kTimerSendNext);
      DropQueuedEvents();
      break;
    default:
      break;
  }
  return CBaseWnd::WindowProc(hwnd, message, wParam, lParam, result);
}

// Discovery events left in the queue when the dialog ends still carry
// their references.
void CBluetoothDlg::DropQueuedEvents() {
  if (!m_hWnd) return;
  MSG msg;
  // The filter is the message number for the whole thread, so messages of other windows may come
  // out too. They are already off the queue and must be dispatched here, or they would be lost.
  while (PeekMessageW(&msg, nullptr, kMsgObexEvent, kMsgObexEvent, PM_REMOVE)) {
    if (msg.hwnd == m_hWnd && msg.lParam) {
      reinterpret_cast<IUnknown*>(msg.lParam)->Release();
    } else {
      DispatchMessageW(&msg);
    }
  }
}

// Takes over the reference that the message carries and releases it on each path with a device.
// The property bag has a reference of its own, which keeps the object alive through the handlers.
// Events still queued when discovery was stopped are discarded, because m_bEnumerating is then
// FALSE.
void CBluetoothDlg::OnObexEvent(OBEX_EVENT event, IUnknown* device) {
  if (!device) return;
  IPropertyBag* bag = nullptr;
  const bool usable = m_bEnumerating && SUCCEEDED(device->QueryInterface(IID_IPropertyBag,
                                                                         reinterpret_cast<void**>(&bag)));
  device->Release();
  if (!usable || !bag) return;
  if (event == OE_DEVICE_ARRIVAL) OnArrival(bag);
  if (event == OE_DEVICE_DEPARTURE) OnDeparture(bag);
  if (event == OE_DEVICE_UPDATE) OnUpdate(bag);
  bag->Release();
}

void CBluetoothDlg::OnArrival(IPropertyBag* device) {
  WCHAR name[MAX_PATH] = {}, transport[MAX_PATH] = {}, address[MAX_PATH] = {};
  if (!ReadText(device, u"Name", name) || !ReadText(device, u"Transport", transport)) return;
  if (!IsBluetooth(transport)) return;
  // Two tests for duplicates: the same object, then the same address under another object. Both
  // pass over items with a status, so a device already marked or sent can appear again as a new
  // item at the top. A device without a readable address is still listed.
  if (FindUnmarkedItem(device) >= 0) return;
  if (ReadAddress(device, address) && FindItemByAddress(address, TRUE) >= 0) return;
  // The list item holds a bare pointer; this reference keeps it valid.
  KeepDevice(device);
  InsertDevice(0, name, device);
}

void CBluetoothDlg::OnDeparture(IPropertyBag* device) {
  WCHAR address[MAX_PATH] = {};
  if (!ReadAddress(device, address)) return;
  const int index = FindUnmarkedItem(device);
  // Marked items stay, and the reference in m_pDevices is kept until the destructor.
  if (index >= 0) ListView_DeleteItem(m_hDeviceList, index);
}

// A renamed device: its unmarked item is replaced in place; a marked one
// stays, below the new item.
void CBluetoothDlg::OnUpdate(IPropertyBag* device) {
  WCHAR name[MAX_PATH] = {}, transport[MAX_PATH] = {}, address[MAX_PATH] = {};
  if (!ReadAddress(device, address) || !ReadText(device, u"Name", name) ||
      !ReadText(device, u"Transport", transport))
    return;
  const int index = FindItemByAddress(address, FALSE);
  if (index < 0 || !IsBluetooth(transport)) return;
  // With the item at index 2: an unmarked one is deleted and the new one takes index 2; a marked
  // one moves to 3 when the new one is inserted.
  if (!IsMarked(index)) ListView_DeleteItem(m_hDeviceList, index);
  KeepDevice(device);
  InsertDevice(index, name, device);
}

void CBluetoothDlg::KeepDevice(IPropertyBag* device) {
  device->AddRef();
  m_pDevices = new DeviceNode{m_pDevices, device};
}

void CBluetoothDlg::InsertDevice(int index, LPCWSTR name, IPropertyBag* device) {
  AddItem(m_hDeviceList, index, 1, name, reinterpret_cast<LPARAM>(device));
}

int CBluetoothDlg::DeviceItemCount() const {
  const int count = ListView_GetItemCount(m_hDeviceList);
  // The closing row is not a device: 4 rows mean 3 devices, and an empty list gives 0 rather than
  // -1.
  return count > 0 ? count - 1 : 0;
}

// TRUE for an item with any status text, so sent and failed items count as marked too.
BOOL CBluetoothDlg::IsMarked(int index) const {
  WCHAR status[MAX_PATH] = {};
  ListView_GetItemText(m_hDeviceList, index, kStatusColumn, status, MAX_PATH);
  return status[0] != 0;
}

// The pointer is borrowed: no reference is added, and the caller must not release it.
IPropertyBag* CBluetoothDlg::ItemDevice(int index) const {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  if (!ListView_GetItem(m_hDeviceList, &item) || IsNoDevice(item.lParam)) return nullptr;
  return reinterpret_cast<IPropertyBag*>(item.lParam);
}

int CBluetoothDlg::FindUnmarkedItem(IPropertyBag* device) const {
  for (int i = 0; i < DeviceItemCount(); ++i)
    if (ItemDevice(i) == device && !IsMarked(i)) return i;
  return -1;
}

// Compares addresses without regard to case and passes over items whose address can't be read; -1
// when none matches.
int CBluetoothDlg::FindItemByAddress(LPCWSTR address, BOOL unmarkedOnly) const {
  for (int i = 0; i < DeviceItemCount(); ++i) {
    IPropertyBag* device = ItemDevice(i);
    WCHAR other[MAX_PATH] = {};
    if (!device || (unmarkedOnly && IsMarked(i)) || !ReadAddress(device, other)) continue;
    if (_wcsicmp(other, address) == 0) return i;
  }
  return -1;
}

void CBluetoothDlg::SetStatus(int index, LPCWSTR text) {
  ListView_SetItemText(m_hDeviceList, index, kStatusColumn, text);
}

BOOL CBluetoothDlg::MarkSelected() {
  const int index = ListView_GetSelectionMark(m_hDeviceList);
  // Refuses no selection (-1), the closing row, and an item that already has a status, so a sent
  // or failed item can't be marked again.
  if (index < 0 || index >= DeviceItemCount() || IsMarked(index)) return FALSE;
  if (m_bEnumerating) {
    m_pObex->StopDeviceEnum();
    m_bEnumerating = FALSE;
  }
  SetStatus(index, m_szMarked);
  UpdateWindow(m_hWnd);
  return TRUE;
}

// Starts the next send when the dialog is in front and idle; with nothing
// left to send, discovery runs again.
void CBluetoothDlg::OnTimer(UINT_PTR id) {
  if (id != kTimerSendNext || GetForegroundWindow() != m_hWnd) return;
  // One send at a time, and none while discovery may still move the items.
  if (m_bEnumerating || m_bCanceling || m_nRunningSends > 0) return;
  for (int i = 0; i < DeviceItemCount(); ++i) {
    WCHAR status[MAX_PATH] = {};
    ListView_GetItemText(m_hDeviceList, i, kStatusColumn, status, MAX_PATH);
    // The text itself is the state, so the marked text must differ from the sent and failed ones,
    // or a finished item would be sent again.
    if (wcscmp(status, m_szMarked) != 0) continue;
    if (StartSend(i)) return;
    // No thread could be started: the item is given up and the next marked one is tried in the
    // same tick.
    SetStatus(i, m_szFailed);
  }
  if (m_pObex && SUCCEEDED(m_pObex->StartDeviceEnum())) m_bEnumerating = TRUE;
}

BOOL CBluetoothDlg::StartSend(int index) {
  // Count, index and event are set before the thread exists, because it may read or change them at
  // once; a failed start takes the count and the event back.
  InterlockedIncrement(&m_nRunningSends);
  m_nSendingIndex = index;
  ResetEvent(m_hSendFinished);
  HANDLE thread = CreateThread(nullptr, 0, SendThread, this, 0, nullptr);
  if (thread) {
    // Closing the handle does not stop the thread; its end is tracked by the event and the count.
    CloseHandle(thread);
    return TRUE;
  }
  SetEvent(m_hSendFinished);
  InterlockedDecrement(&m_nRunningSends);
  return FALSE;
}

void CBluetoothDlg::WaitForSends() {
  // Loops on the count, not the event, since the thread sets the event first and still touches the
  // dialog after it. A plain wait would deadlock: the thread's list calls are messages that this
  // thread must answer, hence QS_SENDMESSAGE and the PeekMessageW below.
  while (m_nRunningSends > 0) {
    MsgWaitForMultipleObjects(1, &m_hSendFinished, FALSE, kSendNextMs, QS_SENDMESSAGE);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // serves the thread's list updates
  }
}

// The status is shown before the thread lets go of the dialog; the running
// count drops last, since the dialog may be deleted at once after it.
DWORD WINAPI CBluetoothDlg::SendThread(LPVOID param) {
  auto* dialog = static_cast<CBluetoothDlg*>(param);
  const DWORD result = dialog->RunSend();
  dialog->SetStatus(dialog->m_nSendingIndex, result == kSendDone ? dialog->m_szSent : dialog->m_szFailed);
  UpdateWindow(dialog->m_hWnd);
  SetEvent(dialog->m_hSendFinished);
  InterlockedDecrement(&dialog->m_nRunningSends);
  return result;
}

DWORD CBluetoothDlg::RunSend() {
  IPropertyBag* device = ItemDevice(m_nSendingIndex);
  if (!device || !m_pObex || FAILED(m_pObex->BindToDevice(device, &m_pBoundDevice))) return kSendNoDevice;
  // The bound device is left for the destructor. No later send overwrites it, because m_bCanceling
  // stays set and OnTimer then starts none.
  if (m_bCanceling) return kSendNoDevice;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  DWORD result = m_pBoundDevice ? PushFile(m_pBoundDevice) : kSendNotBound;
  if (m_pBoundDevice) {
    m_pBoundDevice->Release();
    m_pBoundDevice = nullptr;
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return result;
}

DWORD CBluetoothDlg::PushFile(IObexDevice* device) {
  IHeaderCollection* headers = nullptr;
  if (FAILED(CoCreateInstance(CLSID_HeaderCollection, nullptr, CLSCTX_INPROC_SERVER, IID_IHeaderCollection,
                              reinterpret_cast<void**>(&headers))))
    return kSendNoConnection;
  BOOL connected = FALSE;
  IStream* stream = nullptr;
  // OpenPut may stop halfway; `connected` and `stream` tell which parts have to be undone below.
  DWORD result = OpenPut(device, headers, &connected, &stream);
  if (result == kSendDone) result = StreamFile(stream);
  if (stream) stream->Release();  // without Commit the object is abandoned
  if (connected) device->Disconnect(headers);
  headers->Release();
  return result;
}

// Connects and starts the put of the file's name; kSendDone when the
// stream is ready for the bytes.
DWORD CBluetoothDlg::OpenPut(IObexDevice* device, IHeaderCollection* headers, BOOL* connected, IStream** stream) {
  if (m_bCanceling) return kSendCancelled;
  if (FAILED(device->Connect(nullptr, 0, headers))) return kSendNoConnection;
  *connected = TRUE;
  // The flag is read again after the connection, which can take long; the caller still
  // disconnects.
  if (m_bCanceling) return kSendCancelled;
  WCHAR name[MAX_PATH] = {};
  SplitPath(m_pszFile, nullptr, name);
  if (FAILED(headers->AddName(name)) || FAILED(device->Put(headers, stream)) || !*stream) return kSendNotStarted;
  return kSendDone;
}

// The file in chunks of 1024 bytes, then Commit; a cancel is noticed after
// each chunk.
DWORD CBluetoothDlg::StreamFile(IStream* stream) {
  if (m_bCanceling) return kSendCancelled;
  HANDLE file = CreateFileW(m_pszFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kSendNotStarted;
  // The default for leaving the loop early: a failed read, write or Commit, or a short write, ends
  // with this value.
  DWORD result = kSendWriteFailed;
  for (;;) {
    BYTE chunk[kChunkBytes];
    DWORD read = 0;
    if (!ReadFile(file, chunk, kChunkBytes, &read, nullptr)) break;  // a read error fails the send
    // End of the file. One of 2500 bytes is written as 1024, 1024 and 452 bytes; the fourth read
    // gives 0 and leads to Commit.
    if (read == 0) {
      if (SUCCEEDED(stream->Commit(STGC_DEFAULT))) result = kSendDone;
      break;
    }
    ULONG written = 0;
    if (FAILED(stream->Write(chunk, read, &written)) || written < read) break;
    // Also checked after the last chunk, so a cancel at that point still prevents the Commit.
    if (m_bCanceling) {
      result = kSendCancelled;
      break;
    }
  }
  CloseHandle(file);
  return result;
}
