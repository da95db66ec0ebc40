// COM of the device: interfaces, identifiers, result codes, the runtime
// (initialisation, in-process servers, task memory) and the automation
// helpers (GUID strings, BSTR, VARIANT).
//
// Interfaces are C++ abstract classes whose virtual methods come in the
// documented order, so that a pointer to one is a pointer to its vtable as
// COM expects. Calls are direct: there are no apartments and no proxies,
// so any thread may call any object.
//
// In-process servers are found under HKEY_CLASSES_ROOT
// "CLSID\{...}\InprocServer32" (default value: the module's path) and are
// entered through their exports "DllGetClassObject" and "DllCanUnloadNow".
// A server stays loaded until CoFreeUnusedLibraries (or the last
// CoUninitialize of the process) finds that it can be unloaded.
#pragma once

#include "platform/base/types.h"

#define STDMETHODCALLTYPE
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define NOERROR S_OK

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
// A length-prefixed string: the 32-bit byte count lies just before the
// first character, and a terminator follows the last.
typedef OLECHAR* BSTR;
typedef int32_t SCODE;
typedef double DATE;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef GUID* LPGUID;

#define VARIANT_TRUE static_cast<VARIANT_BOOL>(-1)
#define VARIANT_FALSE static_cast<VARIANT_BOOL>(0)

// ---------------------------------------------------------------------------
// Result codes.

#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE static_cast<HRESULT>(0x80040111u)
#define REGDB_E_READREGDB static_cast<HRESULT>(0x80040150u)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154u)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0u)
#define CO_E_CLASSSTRING static_cast<HRESULT>(0x800401F3u)
#define CO_E_DLLNOTFOUND static_cast<HRESULT>(0x800401F8u)
#define CO_E_ERRORINDLL static_cast<HRESULT>(0x800401F9u)
#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106u)
#define DISP_E_BADVARTYPE static_cast<HRESULT>(0x80020008u)
#define CONNECT_E_NOCONNECTION static_cast<HRESULT>(0x80040200u)
#define CONNECT_E_ADVISELIMIT static_cast<HRESULT>(0x80040201u)
#define CONNECT_E_CANNOTCONNECT static_cast<HRESULT>(0x80040202u)
#define SELFREG_E_CLASS static_cast<HRESULT>(0x80040201u)
#define STG_E_INVALIDFUNCTION static_cast<HRESULT>(0x80030001u)

// ---------------------------------------------------------------------------
// Identifiers.

inline constexpr GUID GUID_NULL{0x00000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr CLSID CLSID_NULL = GUID_NULL;

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IStream{0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersist{0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ISequentialStream{
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_IPropertyBag{0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IErrorLog{0x3127CA40, 0x446E, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IPersistPropertyBag{
    0x37D84F60, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IConnectionPointContainer{
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnectionPoints{
    0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnections{0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// ---------------------------------------------------------------------------
// Automation values.

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct IUnknown;

typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;        // VT_I8
    LONG lVal;             // VT_I4
    BYTE bVal;             // VT_UI1
    SHORT iVal;            // VT_I2
    FLOAT fltVal;          // VT_R4
    double dblVal;         // VT_R8
    VARIANT_BOOL boolVal;  // VT_BOOL
    SCODE scode;           // VT_ERROR
    LONGLONG cyVal;        // VT_CY: currency, units of 1/10000
    DATE date;             // VT_DATE
    BSTR bstrVal;          // VT_BSTR
    IUnknown* punkVal;     // VT_UNKNOWN, and VT_DISPATCH (a dispatch interface is an IUnknown)
    CHAR cVal;             // VT_I1
    USHORT uiVal;          // VT_UI2
    ULONG ulVal;           // VT_UI4
    ULONGLONG ullVal;      // VT_UI8
    INT intVal;            // VT_INT
    UINT uintVal;          // VT_UINT
    PVOID byref;           // any type with VT_BYREF: the variant does not own what it points to
  };
} VARIANT, *LPVARIANT, VARIANTARG;

typedef struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
  SCODE scode;
} EXCEPINFO;

// ---------------------------------------------------------------------------
// Interfaces.

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

// When `outer` is given the object is made part of that aggregate, and then
// `iid` must be IID_IUnknown: the outer object needs the inner object's own
// unknown, the only one that does not delegate back to it.
struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};

struct IPersist : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) = 0;
};

#define STREAM_SEEK_SET 0u
#define STREAM_SEEK_CUR 1u
#define STREAM_SEEK_END 2u
#define STGTY_STREAM 2u
#define STATFLAG_DEFAULT 0u
#define STATFLAG_NONAME 1u
#define STGC_DEFAULT 0u

typedef struct tagSTATSTG {
  LPOLESTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
} STATSTG;

struct ISequentialStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG bytes, ULONG* read) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG bytes, ULONG* written) = 0;
};

struct IStream : ISequentialStream {
  virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read,
                                           ULARGE_INTEGER* written) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER bytes, DWORD lockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER bytes, DWORD lockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IStream** copy) = 0;
};

struct IErrorLog : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddError(LPCOLESTR propertyName, EXCEPINFO* info) = 0;
};

struct IPropertyBag : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR propertyName, VARIANT* value, IErrorLog* log) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR propertyName, VARIANT* value) = 0;
};

struct IPersistPropertyBag : IPersist {
  virtual HRESULT STDMETHODCALLTYPE InitNew() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAllProperties) = 0;
};

// Connection points: an object that calls out (the source) offers one
// connection point per outgoing interface; a client hands its sink to
// Advise and receives a cookie for Unadvise.
typedef struct tagCONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
} CONNECTDATA;

struct IConnectionPoint;
struct IConnectionPointContainer;

struct IEnumConnections : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumConnections** copy) = 0;
};

struct IConnectionPoint : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) = 0;
};

struct IEnumConnectionPoints : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** copy) = 0;
};

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};

// ---------------------------------------------------------------------------
// Runtime.

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// The exports of an in-process server, as COM calls them.
typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID classId, REFIID iid, LPVOID* object);
typedef HRESULT (*LPFNCANUNLOADNOW)();

// Counts per thread: S_OK the first time, S_FALSE again; RPC_E_CHANGED_MODE
// (not counted) when the thread was initialised with the other concurrency
// model; E_INVALIDARG for a non-NULL `reserved` or unknown flags. A thread
// that never initialised COM may still use it while another thread of the
// process holds the multithreaded model.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// Undoes one successful CoInitializeEx of this thread. The last one of the
// process also frees every server that can be unloaded.
void CoUninitialize();

// Creates an object of an in-process server: REGDB_E_CLASSNOTREG when the
// class is not registered (or `context` has no CLSCTX_INPROC_SERVER),
// CO_E_DLLNOTFOUND when its module does not load, CO_E_ERRORINDLL when it
// exports no DllGetClassObject, CLASS_E_NOAGGREGATION for an `outer` with an
// iid other than IID_IUnknown, CO_E_NOTINITIALIZED without COM on this
// thread; otherwise what the server answers. *object is NULL on failure.
HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);
// The class object (usually IID_IClassFactory) of an in-process server;
// errors as CoCreateInstance. `serverInfo` must be NULL.
HRESULT CoGetClassObject(REFCLSID classId, DWORD context, LPVOID serverInfo, REFIID iid, LPVOID* object);
// Unloads every server whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// Task memory: blocks that one module allocates and another frees.
// CoTaskMemAlloc(0) gives a unique block; NULL when memory runs out.
LPVOID CoTaskMemAlloc(SIZE_T bytes);
// A NULL block allocates; 0 bytes frees and answers NULL. On failure the
// block is left as it was and NULL answered.
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
void CoTaskMemFree(LPVOID block);

// ---------------------------------------------------------------------------
// GUID strings: the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// in upper-case hexadecimal, 38 characters.

#define GUID_STRING_CHARS 39  // with the terminator

// Reads the braced form (hex digits of either case). A NULL string gives
// CLSID_NULL. CO_E_CLASSSTRING for anything else, E_INVALIDARG for a NULL
// `classId`.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID classId);
// Writes the braced form and answers the characters written with the
// terminator (39), or 0 when `cchMax` is smaller than that.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);
// The braced form in task memory; E_OUTOFMEMORY, E_INVALIDARG.
HRESULT StringFromCLSID(REFCLSID classId, LPOLESTR* text);

// ---------------------------------------------------------------------------
// BSTR and VARIANT.

// A copy of the terminated text; NULL for NULL or when memory runs out.
BSTR SysAllocString(const OLECHAR* text);
// `length` characters of `text` (which may hold NULs), or `length` zeroed
// characters when `text` is NULL.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
// Characters, not counting the terminator; 0 for NULL.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

void VariantInit(VARIANTARG* value);
// Frees what the variant owns (a BSTR, a reference on an interface) and
// makes it VT_EMPTY. DISP_E_BADVARTYPE, the variant untouched, for a type
// this device does not hold in a VARIANT (arrays, records, decimals).
HRESULT VariantClear(VARIANTARG* value);
// Clears `dest`, then copies `src` into it: a BSTR is duplicated, an
// interface gets a reference. E_OUTOFMEMORY leaves `dest` VT_EMPTY.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
