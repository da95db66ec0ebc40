#include "lumvio/contacts.h"

#include <new>

#include "platform/files/files.h"
#include "platform/kernel/kernel.h"

namespace {

// COM initialisations of this thread that PoomLogoff has to undo. A thread
// that already runs COM in the other model can use it all the same, but
// that initialisation is not ours to undo.
thread_local int t_comInitialisations = 0;

void UndoComInitialisation() {
  if (t_comInitialisations <= 0) return;
  --t_comInitialisations;
  CoUninitialize();
}

// Releases an interface when it goes out of scope.
template <typename T>
class Held {
 public:
  Held() = default;
  ~Held() {
    if (m_p) m_p->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T** Out() { return &m_p; }
  T* Get() const { return m_p; }

 private:
  T* m_p = nullptr;
};

// Reads the whole of an open file into a new buffer of `size` bytes.
HRESULT ReadWholeFile(HANDLE file, DWORD size, BYTE** bytes) {
  // One byte at least, so that an empty file has a buffer as well.
  *bytes = new (std::nothrow) BYTE[size ? size : 1];
  if (!*bytes) return E_OUTOFMEMORY;
  DWORD got = 0;
  if (size && (!ReadFile(file, *bytes, size, &got, nullptr) || got != size)) return E_FAIL;
  return S_OK;
}

HRESULT WriteAndCommit(IStream* stream, const BYTE* bytes, DWORD size) {
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes, size, &written);
  if (FAILED(hr)) return hr;
  // A short write leaves a cut picture behind: it is not committed.
  if (written != size) return E_FAIL;
  return stream->Commit(STGC_DEFAULT);
}

}  // namespace

HRESULT WriteFileToStream(LPCWSTR path, IStream* stream, BOOL setSize) {
  if (!path || !stream) return E_INVALIDARG;
  HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return E_INVALIDARG;
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  // A file of 4 GB or more does not fit one buffer of this device.
  HRESULT hr = size == INVALID_FILE_SIZE || high != 0 ? E_FAIL : S_OK;
  if (SUCCEEDED(hr) && setSize) {
    ULARGE_INTEGER newSize{};
    newSize.QuadPart = size;
    hr = stream->SetSize(newSize);
  }
  BYTE* bytes = nullptr;
  if (SUCCEEDED(hr)) hr = ReadWholeFile(file, size, &bytes);
  if (SUCCEEDED(hr)) hr = WriteAndCommit(stream, bytes, size);
  CloseHandle(file);
  delete[] bytes;
  return hr;
}

HRESULT PoomLogon(IPOutlookApp2** app) {
  if (!app) return E_POINTER;
  *app = nullptr;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) return init;
  if (SUCCEEDED(init)) ++t_comInitialisations;
  HRESULT hr = CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp2,
                                reinterpret_cast<void**>(app));
  if (SUCCEEDED(hr)) hr = (*app)->Logon(0);
  if (FAILED(hr)) {
    if (*app) (*app)->Release();
    *app = nullptr;
    if (SUCCEEDED(init)) UndoComInitialisation();
  }
  return hr;
}

HRESULT PoomLogoff(IPOutlookApp2* app) {
  if (!app) return E_POINTER;
  const HRESULT hr = app->Logoff();
  app->Release();
  UndoComInitialisation();
  return hr;
}

HRESULT ChooseContactItem(IPOutlookApp2* app, IItem** item) {
  if (!app || !item) return E_POINTER;
  *item = nullptr;
  CHOOSECONTACT choose{};
  choose.cbSize = sizeof choose;
  choose.dwFlags = CCF_CHOOSECONTACTONLY;
  const HRESULT chosen = ChooseContact(&choose);
  if (choose.bstrContactName) SysFreeString(choose.bstrContactName);
  if (choose.bstrPropertyValueSelected) SysFreeString(choose.bstrPropertyValueSelected);
  if (FAILED(chosen)) return chosen;
  Held<IUnknown> found;
  if (FAILED(app->GetItemFromOid(choose.oidContactID, found.Out())) || !found.Get()) return E_FAIL;
  if (FAILED(found.Get()->QueryInterface(IID_IItem, reinterpret_cast<void**>(item))) || !*item) {
    *item = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT SetContactPicture(IPOutlookApp2* app, IItem* item, LPCWSTR path) {
  if (!app || !item) return E_POINTER;
  Held<IStream> stream;
  HRESULT hr = item->OpenProperty(kContactPictureProperty, kContactPictureAccess, stream.Out());
  if (SUCCEEDED(hr)) hr = WriteFileToStream(path, stream.Get(), TRUE);
  if (SUCCEEDED(hr)) hr = item->Save();
  return hr;
}

BOOL AssignToContact(LPCWSTR path) {
  if (!path) return FALSE;
  IPOutlookApp2* app = nullptr;
  if (FAILED(PoomLogon(&app))) return FALSE;
  IItem* item = nullptr;
  const HRESULT chosen = ChooseContactItem(app, &item);
  HRESULT assigned = S_OK;
  if (item) {
    assigned = SetContactPicture(app, item, path);
    item->Release();
  }
  const HRESULT loggedOff = PoomLogoff(app);
  // Backing out of the chooser is the user's choice, not a failure.
  if (FAILED(chosen) && chosen != E_ABORT) return FALSE;
  return SUCCEEDED(assigned) && SUCCEEDED(loggedOff) ? TRUE : FALSE;
}
