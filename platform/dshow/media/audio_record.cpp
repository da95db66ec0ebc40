/*
 * Delivers a computed 440 Hz sine tone as 16-bit mono PCM, in buffers of a tenth of a second paced
 * by the device clock. Pause from the stopped state starts the streaming thread, Run sets the
 * moment from which samples are counted, and Stop ends and joins the thread. The filter's m_Lock
 * orders these state changes, while m_StreamLock guards the flags and start time shared with the
 * thread. The sample rate can change only while the filter is stopped, so it stays fixed for the
 * life of a streaming thread.
 */
#include "platform/dshow/media/audio_record.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <vector>

#include "platform/kernel/clock.h"

namespace media {

namespace {

constexpr REFERENCE_TIME kUnits = 10000000;
constexpr int kBuffersPerSecond = 10;
constexpr double kToneHz = 440.0;
// Peak value of the tone, about a quarter of the 16-bit range, so the conversion to int16_t cannot
// overflow.
constexpr double kToneLevel = 8000.0;
constexpr double kPi = 3.14159265358979323846;

// The derived fields follow from one 2-byte sample per block: 8000 Hz gives 16000 bytes per
// second. cbSize stays 0, as PCM has no extra data.
WAVEFORMATEX PcmFormat(DWORD rate) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 2;
  f.nAvgBytesPerSec = rate * 2;
  return f;
}

const WAVEFORMATEX* WaveFormat(const AM_MEDIA_TYPE* type) {
  if (!IsEqualGUID(type->formattype, FORMAT_WaveFormatEx) || type->cbFormat < sizeof(WAVEFORMATEX) ||
      !type->pbFormat)
    return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
}

}  // namespace

CAudioCapturePin::CAudioCapturePin(CAudioRecord* filter, CCritSec* lock)
    : CBaseOutputPin(u"Audio capture", filter, lock, nullptr, u"Capture"), CPinCategory(PIN_CATEGORY_CAPTURE) {}

STDMETHODIMP CAudioCapturePin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IAMStreamConfig)) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
  if (IsEqualIID(iid, IID_IKsPropertySet)) return GetInterface(static_cast<IKsPropertySet*>(this), object);
  if (IsEqualIID(iid, IID_IAMStreamControl)) return GetInterface(static_cast<IAMStreamControl*>(this), object);
  return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

void CAudioCapturePin::Describe(CMediaType* type) const {
  const WAVEFORMATEX f = PcmFormat(m_dwRate);
  type->SetType(&MEDIATYPE_Audio);
  type->SetSubtype(&MEDIASUBTYPE_PCM);
  type->SetFormatType(&FORMAT_WaveFormatEx);
  type->SetSampleSize(2);
  type->SetFormat(reinterpret_cast<const BYTE*>(&f), sizeof f);
}

HRESULT CAudioCapturePin::CheckMediaType(const CMediaType* type) {
  const WAVEFORMATEX* f = WaveFormat(type);
  if (!IsEqualGUID(type->majortype, MEDIATYPE_Audio) || !IsEqualGUID(type->subtype, MEDIASUBTYPE_PCM) || !f)
    return VFW_E_TYPE_NOT_ACCEPTED;
  // The rate must equal the one set through SetFormat; a peer cannot choose another while
  // connecting.
  return f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels == 1 && f->wBitsPerSample == 16 &&
                 f->nSamplesPerSec == m_dwRate
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAudioCapturePin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  Describe(type);
  return S_OK;
}

HRESULT CAudioCapturePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  ALLOCATOR_PROPERTIES want = *request;
  want.cBuffers = std::max<LONG>(want.cBuffers, 4);
  // DeliverBuffer writes its samples without looking at the buffer size, so this minimum has to
  // cover them. At 11025 Hz it asks for 2205 bytes, and a buffer of 1102 samples takes 2204.
  want.cbBuffer = std::max<LONG>(want.cbBuffer, static_cast<LONG>(m_dwRate * 2 / kBuffersPerSecond));
  if (want.cbAlign < 1) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES got{};
  const HRESULT hr = allocator->SetProperties(&want, &got);
  // SetProperties may succeed with smaller buffers than requested, so the size granted is compared
  // as well.
  return FAILED(hr) ? hr : (got.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL);
}

STDMETHODIMP CAudioCapturePin::SetFormat(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  const WAVEFORMATEX* f = WaveFormat(type);
  if (!f || f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels != 1 || f->wBitsPerSample != 16 ||
      f->nSamplesPerSec < 8000 || f->nSamplesPerSec > 48000)
    return VFW_E_TYPE_NOT_ACCEPTED;
  CAutoLock lock(m_pLock);
  // The streaming thread reads the rate without taking this lock, which works because the rate
  // cannot change while the filter is paused or running.
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  // A connected peer has agreed to the present rate, so only setting the same rate again is
  // accepted.
  if (IsConnected() && f->nSamplesPerSec != m_dwRate) return VFW_E_ALREADY_CONNECTED;
  m_dwRate = f->nSamplesPerSec;
  return S_OK;
}

STDMETHODIMP CAudioCapturePin::GetFormat(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  CMediaType now;
  Describe(&now);
  *type = CreateMediaType(&now);
  return *type ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CAudioCapturePin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = 1;
  *size = 0;
  return S_OK;
}

STDMETHODIMP CAudioCapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE*) {
  if (!type) return E_POINTER;
  *type = nullptr;
  // The single entry is the current format. S_FALSE tells a caller counting upwards that the list
  // has ended, with *type already null.
  return index == 0 ? GetFormat(type) : S_FALSE;
}

CUnknown* CAudioRecord::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* filter = new (std::nothrow) CAudioRecord(outer);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CAudioRecord::CAudioRecord(LPUNKNOWN outer)
    : CBaseFilter(u"Audio capture", outer, &m_Lock, CLSID_AudioRecord), m_Pin(this, &m_Lock) {}

// Destroying a std::thread that is still joinable ends the process, so the thread is joined here
// at the latest.
CAudioRecord::~CAudioRecord() { Stop(); }

STDMETHODIMP CAudioRecord::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IPersistPropertyBag)) return GetInterface(static_cast<IPersistPropertyBag*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CAudioRecord::Pause() {
  CAutoLock lock(&m_Lock);
  // Read before the base class changes the state. Pausing a running filter finds the thread
  // already there and must not start a second one.
  const bool starting = IsStopped();
  const HRESULT hr = CBaseFilter::Pause();
  if (SUCCEEDED(hr) && starting) {
    {
      std::lock_guard<std::mutex> g(m_StreamLock);
      m_bQuit = false;
      m_bRunning = false;
    }
    // Started after the flags are reset, or the thread could see m_bQuit left over from the last
    // Stop and end at once.
    m_Thread = std::thread([this] { StreamLoop(); });
  }
  return hr;
}

STDMETHODIMP CAudioRecord::Run(REFERENCE_TIME start) {
  CAutoLock lock(&m_Lock);
  const HRESULT hr = CBaseFilter::Run(start);
  if (SUCCEEDED(hr)) {
    std::lock_guard<std::mutex> g(m_StreamLock);
    // A repeated Run keeps the first start time, because StreamLoop's sample count goes on from
    // it.
    if (!m_bRunning) m_RunStartMs = pl::Clock_NowMs();
    m_bRunning = true;
  }
  m_Wake.notify_all();
  return hr;
}

STDMETHODIMP CAudioRecord::Stop() {
  HRESULT hr;
  {
    CAutoLock lock(&m_Lock);
    {
      std::lock_guard<std::mutex> g(m_StreamLock);
      // Set under m_StreamLock so that the change cannot fall between the loop's test of m_bQuit
      // and its wait, where the wake-up would be lost.
      m_bQuit = true;
    }
    m_Wake.notify_all();
    hr = CBaseFilter::Stop();  // decommitting wakes a thread waiting for a buffer
  }
  // Joined after m_Lock is released, so the thread can finish a delivery that needs the filter
  // lock. A second Stop finds nothing to join.
  if (m_Thread.joinable()) m_Thread.join();
  return hr;
}

// Buffers go out as the device clock passes their end; a stopped clock
// holds the microphone still.
void CAudioRecord::StreamLoop() {
  int64_t next = 0;  // the next sample to deliver, counted from Run
  std::unique_lock<std::mutex> lock(m_StreamLock);
  while (!m_bQuit) {
    const DWORD rate = m_Pin.SampleRate();
    const int count = static_cast<int>(rate / kBuffersPerSecond);
    const int64_t now = pl::Clock_NowMs();
    // A buffer is due once its last sample has been reached. At 8000 Hz count is 800: 99 ms gives
    // 792 and waits, 100 ms gives 800 and delivers. When the loop is late it goes round without
    // waiting until it has caught up.
    if (m_bRunning && (now - m_RunStartMs) * rate / 1000 >= next + count) {
      // Delivery can block on a free buffer or downstream, and Stop needs this lock to set
      // m_bQuit.
      lock.unlock();
      DeliverBuffer(next, count);
      lock.lock();
      next += count;
      continue;
    }
    const int64_t dueMs = m_RunStartMs + (next + count) * 1000 / rate;
    // Before Run there is no due time, so the loop looks again every 50 ms or when notified. The
    // lower limit of 1 ms below keeps it from spinning.
    const int64_t slice = m_bRunning ? pl::Clock_RealSliceMs(dueMs - now) : 50;
    m_Wake.wait_for(lock, std::chrono::milliseconds(slice > 0 ? slice : 1));
  }
}

void CAudioRecord::DeliverBuffer(int64_t firstSample, int count) {
  const DWORD rate = m_Pin.SampleRate();
  // Times are in 100 ns units from Run: at 8000 Hz, samples 800 to 1600 span 1000000 to 2000000.
  REFERENCE_TIME start = firstSample * kUnits / rate;
  REFERENCE_TIME stop = (firstSample + count) * kUnits / rate;
  // The caller advances its position even when nothing is sent, so skipped buffers leave a gap in
  // time and do not shift later ones.
  if (!m_Pin.IsConnected() || !m_Pin.Streams(start)) return;
  IMediaSample* sample = nullptr;
  // Fails once the allocator is decommitted during Stop; the buffer is dropped and the loop then
  // sees m_bQuit.
  if (FAILED(m_Pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  auto* pcm = reinterpret_cast<int16_t*>(data);
  // The phase comes from the sample's position since Run and not from its index in the buffer, so
  // the wave continues without a break from one buffer to the next.
  for (int i = 0; i < count; ++i)
    pcm[i] = static_cast<int16_t>(kToneLevel * std::sin(2.0 * kPi * kToneHz * (firstSample + i) / rate));
  sample->SetActualDataLength(count * 2);
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  m_Pin.Deliver(sample);
  // Gives up the reference from GetDeliveryBuffer; without this the allocator would run out of
  // buffers.
  sample->Release();
}

}  // namespace media
