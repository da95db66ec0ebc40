// DirectShow of the device: the interfaces through which filters, pins,
// allocators and samples talk, the records they pass (media types, pin and
// filter information, allocator properties, VIDEOINFOHEADER), the media
// type and format identifiers, event codes and result codes.
//
// Times (REFERENCE_TIME) are in units of 100 nanoseconds.
//
// Reference rules of the graph: a filter does not hold a reference on the
// graph it joined, and a pin's references count on its filter.
#pragma once

#include "platform/base/types.h"
#include "platform/com/com.h"

// One second is 10,000,000 units, so a frame at 30 per second lasts about 333,333. The type is
// signed, so a difference between two times may be negative.
typedef LONGLONG REFERENCE_TIME;
// These two carry Win32 event and semaphore handles as integers; a caller casts its HANDLE when it
// passes one to AdviseTime or AdvisePeriodic.
typedef DWORD_PTR HEVENT;
typedef DWORD_PTR HSEMAPHORE;

// ---------------------------------------------------------------------------
// Result codes.

#define VFW_S_NO_MORE_ITEMS static_cast<HRESULT>(0x00040103u)
// The VFW_S codes have the top bit clear, so SUCCEEDED accepts them; a caller that must tell them
// from S_OK has to compare the exact value. GetState answers this one while a state change is
// still under way.
#define VFW_S_STATE_INTERMEDIATE static_cast<HRESULT>(0x00040237u)
#define VFW_S_NO_STOP_TIME static_cast<HRESULT>(0x00040270u)
// From here on the top bit is set and FAILED catches the codes.
#define VFW_E_INVALIDMEDIATYPE static_cast<HRESULT>(0x80040200u)
#define VFW_E_INVALIDSUBTYPE static_cast<HRESULT>(0x80040201u)
#define VFW_E_NEED_OWNER static_cast<HRESULT>(0x80040202u)
// The set behind an enumerator changed since it was made; Reset brings the enumerator back in
// step, and items already fetched may be stale.
#define VFW_E_ENUM_OUT_OF_SYNC static_cast<HRESULT>(0x80040203u)
#define VFW_E_ALREADY_CONNECTED static_cast<HRESULT>(0x80040204u)
#define VFW_E_FILTER_ACTIVE static_cast<HRESULT>(0x80040205u)
#define VFW_E_NO_TYPES static_cast<HRESULT>(0x80040206u)
#define VFW_E_NO_ACCEPTABLE_TYPES static_cast<HRESULT>(0x80040207u)
#define VFW_E_INVALID_DIRECTION static_cast<HRESULT>(0x80040208u)
#define VFW_E_NOT_CONNECTED static_cast<HRESULT>(0x80040209u)
#define VFW_E_NO_ALLOCATOR static_cast<HRESULT>(0x8004020Au)
#define VFW_E_RUNTIME_ERROR static_cast<HRESULT>(0x8004020Bu)
#define VFW_E_BUFFER_NOTSET static_cast<HRESULT>(0x8004020Cu)
#define VFW_E_BUFFER_OVERFLOW static_cast<HRESULT>(0x8004020Du)
#define VFW_E_BADALIGN static_cast<HRESULT>(0x8004020Eu)
#define VFW_E_ALREADY_COMMITTED static_cast<HRESULT>(0x8004020Fu)
#define VFW_E_BUFFERS_OUTSTANDING static_cast<HRESULT>(0x80040210u)
// GetBuffer answers this on an allocator that is not committed, which is also how a thread waiting
// for a buffer learns that streaming has stopped.
#define VFW_E_NOT_COMMITTED static_cast<HRESULT>(0x80040211u)
#define VFW_E_SIZENOTSET static_cast<HRESULT>(0x80040212u)
#define VFW_E_NO_CLOCK static_cast<HRESULT>(0x80040213u)
#define VFW_E_NO_SINK static_cast<HRESULT>(0x80040214u)
#define VFW_E_NO_INTERFACE static_cast<HRESULT>(0x80040215u)
#define VFW_E_NOT_FOUND static_cast<HRESULT>(0x80040216u)
#define VFW_E_CANNOT_CONNECT static_cast<HRESULT>(0x80040217u)
#define VFW_E_CANNOT_RENDER static_cast<HRESULT>(0x80040218u)
#define VFW_E_STATE_CHANGED static_cast<HRESULT>(0x80040223u)
#define VFW_E_NOT_STOPPED static_cast<HRESULT>(0x80040224u)
#define VFW_E_NOT_PAUSED static_cast<HRESULT>(0x80040225u)
#define VFW_E_NOT_RUNNING static_cast<HRESULT>(0x80040226u)
#define VFW_E_WRONG_STATE static_cast<HRESULT>(0x80040227u)
#define VFW_E_TYPE_NOT_ACCEPTED static_cast<HRESULT>(0x8004022Au)
#define VFW_E_SAMPLE_REJECTED static_cast<HRESULT>(0x8004022Bu)
// Among other uses, the answer of GetBuffer when AM_GBF_NOWAIT is set and no buffer is free.
#define VFW_E_TIMEOUT static_cast<HRESULT>(0x8004022Eu)
#define VFW_E_SAMPLE_TIME_NOT_SET static_cast<HRESULT>(0x80040249u)
#define VFW_E_MEDIA_TIME_NOT_SET static_cast<HRESULT>(0x80040251u)

// ---------------------------------------------------------------------------
// Event codes a filter sends to its graph (IMediaEventSink::Notify).

#define EC_COMPLETE 0x01  // a renderer reached the end of its stream; param2 is its IBaseFilter
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03  // param1 is the failure
#define EC_STREAM_ERROR_STOPPED 0x06

// ---------------------------------------------------------------------------
// Interface identifiers.

inline constexpr IID IID_IPin{0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// IID_IPin through IID_IMediaEventSink differ only in the last byte of Data1, so a wrong digit
// there still compiles and may name another interface of the family.
inline constexpr IID IID_IEnumPins{0x56A86892, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumFilters{0x56A86893, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBaseFilter{0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IReferenceClock{0x56A86897, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaFilter{0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSample{0x56A8689A, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMemAllocator{0x56A8689C, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMemInputPin{0x56A8689D, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IFilterGraph{0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventSink{0x56A868A2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumMediaTypes{0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr IID IID_IFileSinkFilter{0xA2104830, 0x7C70, 0x11CF, {0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
inline constexpr IID IID_IAMovieSetup{0xA3D8CEC0, 0x7E5A, 0x11CF, {0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20}};

// ---------------------------------------------------------------------------
// Media types and formats.

inline constexpr GUID MEDIATYPE_Video{0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIATYPE_Audio{0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The RGB subtypes are plain GUIDs that differ in the last byte of Data1, not FOURCC codes. RGB565
// and RGB555 both use 16 bits per pixel, so biBitCount alone cannot tell them apart.
inline constexpr GUID MEDIASUBTYPE_RGB565{0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB555{0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB24{0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB32{0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// FOURCC subtypes: Data1 is the code ('UYVY', 'YUY2') read as a
// little-endian word.
inline constexpr GUID MEDIASUBTYPE_UYVY{0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// 0x32595559 lies in memory as the bytes 59 55 59 32, which read 'Y', 'U', 'Y', '2'.
inline constexpr GUID MEDIASUBTYPE_YUY2{0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Marks a media type that has no format block, so pbFormat must not be read.
inline constexpr GUID FORMAT_None{0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID FORMAT_VideoInfo{0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// The format block is task memory (CoTaskMemAlloc) owned by the record;
// pUnk, when set, holds a reference.
typedef struct _AMMediaType {
  // majortype gives the broad kind of data and subtype the exact layout within it; both have to
  // agree before two pins can share samples.
  GUID majortype;
  GUID subtype;
  // When TRUE, each sample has lSampleSize bytes; when FALSE, lSampleSize carries no usable size.
  BOOL bFixedSizeSamples;
  // TRUE when a sample may depend on earlier ones, so that decoding can start only at a sync
  // point.
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  // Says how to read pbFormat. Check it together with cbFormat before casting: a FORMAT_VideoInfo
  // block must have at least 88 bytes.
  GUID formattype;
  // A plain struct copy duplicates this pointer and pbFormat without a second reference or block,
  // and freeing both records would then release them twice. A real copy needs its own block and an
  // AddRef.
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
} AM_MEDIA_TYPE;

// The format block of FORMAT_VideoInfo. Uncompressed RGB rows are
// bottom-up when bmiHeader.biHeight is positive and top-down when it is
// negative; YUV rows are top-down either way.
typedef struct tagVIDEOINFOHEADER {
  // The part of the picture to use; an empty rectangle stands for the whole of it.
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;  // bits per second
  DWORD dwBitErrorRate;
  // The frame rate is 10,000,000 divided by this value, so 666,666 gives about 15 frames a second.
  // The field may be zero when the rate is unknown, so test it before dividing.
  REFERENCE_TIME AvgTimePerFrame;
  // Comes last because colour masks or a palette may follow it in the same block; cbFormat can
  // therefore exceed the size of the struct.
  BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;
// Two RECTs of 16 bytes, two DWORDs, the 8-byte time and the 40-byte bitmap header: 32 + 8 + 8 +
// 40 = 88. The block passes between separately built components, so its layout must not change.
static_assert(sizeof(VIDEOINFOHEADER) == 88);

// ---------------------------------------------------------------------------
// Records.

#define MAX_PIN_NAME 128
// Both limits count WCHARs and include the terminating zero, so a longer name has to be cut to 127
// characters.
#define MAX_FILTER_NAME 128

// Seen from the filter that owns the pin: data leaves through an output pin and enters the next
// filter through an input pin.
typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;
// A filter passes through Paused on its way between Stopped and Running, in both directions.
typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

// The records below hold pointers to interfaces that are declared only further down.
struct IBaseFilter;
struct IFilterGraph;
struct IPin;

// pFilter and pGraph hold a reference that the receiver releases.
typedef struct _PinInfo {
  // Filled even when the caller wants just the name or direction, so forgetting to release it
  // leaks the filter. QueryDirection gives the direction without a reference.
  IBaseFilter* pFilter;
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

// pGraph is NULL while the filter belongs to no graph, so test it before the release.
typedef struct _FilterInfo {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;
} FILTER_INFO;

// Serves both as a request and as the answer of SetProperties, and the two may differ. A 320 by
// 240 RGB565 frame needs a cbBuffer of 320 * 2 * 240 = 153,600; the prefix comes on top of that.
typedef struct _AllocatorProperties {
  // Also the number of samples that can be in flight at once; when all are held, GetBuffer waits
  // for one to come back.
  LONG cBuffers;
  LONG cbBuffer;  // usable bytes of each buffer
  LONG cbAlign;   // alignment of the usable part; a power of two
  LONG cbPrefix;  // bytes reserved in front of the usable part
} ALLOCATOR_PROPERTIES;

// IMemAllocator::GetBuffer flags.
#define AM_GBF_PREVFRAMESKIPPED 1u
#define AM_GBF_NOTASYNCPOINT 2u
// The flags are bits and may be combined. This one makes GetBuffer fail at once instead of
// blocking when no buffer is free.
#define AM_GBF_NOWAIT 4u

// ---------------------------------------------------------------------------
// Interfaces.

struct IReferenceClock : IUnknown {
  // The clock does not run backwards, but it may answer the same time twice.
  virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) = 0;
  // Signals the event once, when the clock reaches baseTime + streamTime. The cookie cancels the
  // request through Unadvise.
  virtual HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                               DWORD_PTR* cookie) = 0;
  // Releases the semaphore at startTime and again after each periodTime, until Unadvise is called
  // with the cookie.
  virtual HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                                   HSEMAPHORE semaphore, DWORD_PTR* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR cookie) = 0;
};

// Next answers S_OK only when it delivered the full count and S_FALSE when it ran short, so a loop
// must compare with S_OK rather than use SUCCEEDED.
struct IEnumMediaTypes : IUnknown {
  // Each type comes in task memory (the record and its format block).
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  // The copy starts at the current position of this enumerator, and the two then move
  // independently.
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** copy) = 0;
};

// The order of declaration fixes the vtable slots after those of IUnknown. Inserting, removing or
// reordering methods breaks callers built against the old order, and the same holds for the other
// interfaces here.
struct IPin : IUnknown {
  // Called on the output pin, which settles a type and then calls ReceiveConnection on the input
  // pin. The type may be NULL to leave the choice to the pins.
  virtual HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  // Ends only this pin's side of the connection, so the peer has to be disconnected as well.
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
  // The peer comes with a reference that the caller releases.
  virtual HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) = 0;
  // Fills a record of the caller, who then owns its format block and must free it.
  virtual HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) = 0;
  // The id is task memory for the caller to free; it is the string that IBaseFilter::FindPin
  // takes, and may differ from the name in PIN_INFO.
  virtual HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) = 0;
  // A refusal can be S_FALSE, which SUCCEEDED would take for consent.
  virtual HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) = 0;
  // Travels downstream in order with the samples, after the last Receive of the stream.
  virtual HRESULT STDMETHODCALLTYPE EndOfStream() = 0;
  // Overtakes the queued data: the pin drops what it holds and refuses samples until EndFlush,
  // which frees an upstream thread blocked in Receive.
  virtual HRESULT STDMETHODCALLTYPE BeginFlush() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndFlush() = 0;
  // Sample times that follow are counted from the start given here.
  virtual HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

// Each pin delivered carries a reference that the caller releases.
struct IEnumPins : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumPins** copy) = 0;
};

struct IMediaFilter : IPersist {
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  // A sample stamped t is due when the clock shows start + t: with start 50,000,000 and a stamp of
  // 10,000,000 it is due at 60,000,000.
  virtual HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) = 0;
  // Waits up to the given time for a pending state change to finish.
  virtual HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE* state) = 0;
  // NULL is allowed and makes the filter run without a clock, so that renderers do not wait for
  // sample times.
  virtual HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) = 0;
};

struct IBaseFilter : IMediaFilter {
  virtual HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) = 0;
  // Called by the graph when a filter is added, and with NULL when it is removed. As the filter
  // holds no reference, it must forget the graph at that point.
  virtual HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* vendorInfo) = 0;
};

struct IEnumFilters : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumFilters** copy) = 0;
};

struct IFilterGraph : IUnknown {
  // The graph keeps its own reference on the filter, so the caller may release its own afterwards.
  virtual HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** filters) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
  // Connects the two pins without putting other filters between them.
  virtual HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reconnect(IPin* pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() = 0;
};

struct IMediaEventSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2) = 0;
};

// The last Release hands the sample back to its allocator for reuse instead of destroying it;
// keeping samples too long therefore starves the source.
struct IMediaSample : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) = 0;
  // The capacity of the buffer; the bytes that hold valid data are given by GetActualDataLength.
  virtual LONG STDMETHODCALLTYPE GetSize() = 0;
  // Fails with VFW_E_SAMPLE_TIME_NOT_SET when there are no times, and answers VFW_S_NO_STOP_TIME
  // when only the start is known.
  virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  // Answers S_OK for yes and S_FALSE for no, as IsPreroll and IsDiscontinuity do, so compare with
  // S_OK.
  virtual HRESULT STDMETHODCALLTYPE IsSyncPoint() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL syncPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsPreroll() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) = 0;
  virtual LONG STDMETHODCALLTYPE GetActualDataLength() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) = 0;
  // S_FALSE and NULL when the type did not change with this sample;
  // otherwise a task-memory copy for the caller to delete.
  virtual HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsDiscontinuity() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
};

// The calls go in order: SetProperties, Commit, GetBuffer as often as needed, Decommit. The
// properties cannot be changed while the allocator is committed.
struct IMemAllocator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
  // Makes waiting GetBuffer calls fail; buffers still held by others are freed only after they
  // come back.
  virtual HRESULT STDMETHODCALLTYPE Decommit() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                              DWORD flags) = 0;
  // Called by a sample on its last Release; holders of a sample call Release instead.
  virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) = 0;
};

struct IMemInputPin : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) = 0;
  // Tells the input pin which allocator was chosen. With readOnly TRUE it must not change the
  // samples in place.
  virtual HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;
  // A receiver that keeps the sample after returning must AddRef it. S_FALSE tells the sender to
  // stop sending.
  virtual HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
  // S_FALSE means that Receive does not block; S_OK means that it might.
  virtual HRESULT STDMETHODCALLTYPE ReceiveCanBlock() = 0;
};

struct IFileSinkFilter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) = 0;
  // The name comes in task memory for the caller to free.
  virtual HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) = 0;
};

// Registration of a filter with the filter mapper, offered by filters that
// register more than their COM class.
struct IAMovieSetup : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Register() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unregister() = 0;
};
