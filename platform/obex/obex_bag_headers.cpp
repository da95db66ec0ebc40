// The property bag of a found device and the header collection.
#include "platform/base/utf.h"
#include "platform/obex/obex_objects.h"

namespace obx {

namespace {

// The object push service and the channel it listens on.
constexpr char16_t kObjectPushService[] = u"{00001105-0000-1000-8000-00805F9B34FB}";
constexpr LONG kObjectPushPort = 9;

// The type tag is set only after the allocation succeeds, so on E_OUTOFMEMORY the caller still
// holds the empty variant made by VariantInit. On success the string belongs to the caller, who
// frees it with VariantClear.
HRESULT PutText(VARIANT* value, const std::u16string& text) {
  value->bstrVal = SysAllocString(text.c_str());
  if (!value->bstrVal) return E_OUTOFMEMORY;
  value->vt = VT_BSTR;
  return S_OK;
}

std::u16string TransportText() {
  // A GUID in text form takes 38 characters and a terminator, 39 in all, so 40 is enough.
  WCHAR text[40] = {};
  StringFromGUID2(CLSID_BthTransport, text, 40);
  return text;
}

}  // namespace

CDeviceBag::CDeviceBag(const pl::RemoteDevice& device)
    : CUnknown(u"OBEX device properties", nullptr), m_address(device.address), m_name(device.name) {}

STDMETHODIMP CDeviceBag::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IPropertyBag)) return GetInterface(static_cast<IPropertyBag*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CDeviceBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (!name || !value) return E_POINTER;
  // Empties the result without freeing what it held before, so an unknown property gives
  // E_INVALIDARG with VT_EMPTY.
  VariantInit(value);
  const std::u16string key(name);
  // Property names are compared exactly, case included: "Name" is answered, "name" is not.
  if (key == u"Name") return PutText(value, m_name);
  if (key == u"Address") return PutText(value, pl::Utf8ToUtf16(m_address));
  if (key == u"Transport") return PutText(value, TransportText());
  if (key == u"ServiceUUID") return PutText(value, kObjectPushService);
  if (key == u"Port") {
    value->vt = VT_I4;
    value->lVal = kObjectPushPort;
    return S_OK;
  }
  return E_INVALIDARG;
}

// What discovery found is not the caller's to change.
STDMETHODIMP CDeviceBag::Write(LPCOLESTR, VARIANT*) { return E_ACCESSDENIED; }

CUnknown* CHeaderCollection::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  // The object starts with no references; the first one is left to the caller to take.
  auto* object = new CHeaderCollection(outer);
  if (phr) *phr = S_OK;
  return object;
}

STDMETHODIMP CHeaderCollection::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IHeaderCollection)) return GetInterface(static_cast<IHeaderCollection*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CHeaderCollection::AddName(LPCWSTR name) {
  if (!name) return E_POINTER;
  m_name = name;
  m_hasName = true;
  return S_OK;
}

// Lends the collection's own buffer: the pointer holds until the next AddName or the end of the
// collection. An empty string that was added still counts as a name and gives S_OK.
STDMETHODIMP CHeaderCollection::GetName(LPCWSTR* name) {
  if (!name) return E_POINTER;
  *name = m_hasName ? m_name.c_str() : nullptr;
  return m_hasName ? S_OK : E_FAIL;
}

}  // namespace obx
