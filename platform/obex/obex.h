// Object push over Bluetooth: the OBEX object that finds devices nearby and
// binds to one, the device it answers (connect, a put streamed through an
// IStream, disconnect), the header collection of a request and the sink
// interface through which device discovery reports arrivals, departures and
// updates.
//
// The objects live in the COM server Obex.dll; programs create them with
// CoCreateInstance. A found device is a property bag with the texts
// "Name", "Transport" (the transport's class id in braces), "Address" and
// "ServiceUUID", and the VT_I4 "Port".
#pragma once

#include "platform/com/com.h"

// {30A7BC00-59B6-40BB-AA2B-89EB49EF274E}
inline constexpr CLSID CLSID_Obex{0x30A7BC00, 0x59B6, 0x40BB, {0xAA, 0x2B, 0x89, 0xEB, 0x49, 0xEF, 0x27, 0x4E}};
// {30A7BC01-59B6-40BB-AA2B-89EB49EF274E}
inline constexpr CLSID CLSID_HeaderCollection{
    0x30A7BC01, 0x59B6, 0x40BB, {0xAA, 0x2B, 0x89, 0xEB, 0x49, 0xEF, 0x27, 0x4E}};
// The Bluetooth transport: {30A7BC03-59B6-40BB-AA2B-89EB49EF274E}
inline constexpr CLSID CLSID_BthTransport{0x30A7BC03, 0x59B6, 0x40BB, {0xAA, 0x2B, 0x89, 0xEB, 0x49, 0xEF, 0x27, 0x4E}};
// {0C5A5B12-2979-42D1-9E15-A63E34383B58}
inline constexpr IID IID_IObex{0x0C5A5B12, 0x2979, 0x42D1, {0x9E, 0x15, 0xA6, 0x3E, 0x34, 0x38, 0x3B, 0x58}};
// {6561D66B-8CC1-49F9-8071-632D288EDAF3}
inline constexpr IID IID_IHeaderCollection{
    0x6561D66B, 0x8CC1, 0x49F9, {0x80, 0x71, 0x63, 0x2D, 0x28, 0x8E, 0xDA, 0xF3}};
// {80DFC5AB-BF07-4612-BACE-AEBC0129590A}
inline constexpr IID IID_IObexSink{0x80DFC5AB, 0xBF07, 0x4612, {0xBA, 0xCE, 0xAE, 0xBC, 0x01, 0x29, 0x59, 0x0A}};
// The bound device's interface, as this device's server answers it.
// {6C2F8E71-3B0A-4D5E-9F12-7A41C0D3B865}
inline constexpr IID IID_IObexDevice{0x6C2F8E71, 0x3B0A, 0x4D5E, {0x9F, 0x12, 0x7A, 0x41, 0xC0, 0xD3, 0xB8, 0x65}};

// What discovery reports to a sink; the first IUnknown of Notify is the
// device's property bag.
typedef enum {
  OE_DEVICE_ARRIVAL = 5,
  OE_DEVICE_DEPARTURE = 6,
  OE_DEVICE_UPDATE = 7,
} OBEX_EVENT;

struct IObexSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Notify(OBEX_EVENT event, IUnknown* unk1, IUnknown* unk2) = 0;
};

struct IHeaderCollection : IUnknown {
  // The object's name as the receiver should store it.
  virtual HRESULT STDMETHODCALLTYPE AddName(LPCWSTR name) = 0;
  // The name added last; E_FAIL (and *name NULL) when there is none. The
  // text stays the collection's.
  virtual HRESULT STDMETHODCALLTYPE GetName(LPCWSTR* name) = 0;
};

struct IObexDevice : IUnknown {
  // Opens an OBEX session with the device; E_FAIL when the device is out of
  // range or refuses.
  virtual HRESULT STDMETHODCALLTYPE Connect(LPCWSTR password, DWORD capabilities, IHeaderCollection* headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect(IHeaderCollection* headers) = 0;
  // Starts sending the object named in `headers`: its bytes are written to
  // *stream and arrive once the stream is committed; a stream released
  // without Commit abandons the object.
  virtual HRESULT STDMETHODCALLTYPE Put(IHeaderCollection* headers, IStream** stream) = 0;
};

struct IObex : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize() = 0;
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
  // Discovery: while it runs, the advised sinks hear about every device
  // that comes into range, leaves it or changes its name (on a thread of
  // the object). Starting it again reports the devices in range anew.
  virtual HRESULT STDMETHODCALLTYPE StartDeviceEnum() = 0;
  virtual HRESULT STDMETHODCALLTYPE StopDeviceEnum() = 0;
  // The device of a property bag found by discovery (its "Address").
  virtual HRESULT STDMETHODCALLTYPE BindToDevice(IPropertyBag* device, IObexDevice** bound) = 0;
};
