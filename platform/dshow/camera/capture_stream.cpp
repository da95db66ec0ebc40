// The camera's streaming thread. It follows the device clock: each new
// frame number while the filter runs goes to the capture and preview pins
// that are connected, and a triggered still frame goes to the still pin
// once its due time has come. It waits in short real-time slices, so that
// a stepped or faster clock is seen promptly.
#include <chrono>
#include <cstring>

#include "platform/dshow/camera/camera_driver.h"
#include "platform/dshow/camera/capture_filter.h"
#include "platform/kernel/clock.h"

namespace cam {

namespace {

inline BYTE Clamp(int v) { return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// BT.601 studio range from 8-bit RGB.
void ToYuv(uint16_t p, int* y, int* u, int* v) {
  const int r = ((p >> 11) & 0x1F) * 255 / 31;
  const int g = ((p >> 5) & 0x3F) * 255 / 63;
  const int b = (p & 0x1F) * 255 / 31;
  *y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
  *u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
  *v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

// One UYVY row from RGB565 pixels; each pair shares the chroma of its average.
void UyvyRow(const uint16_t* src, LONG width, BYTE* out) {
  for (LONG x = 0; x + 1 < width; x += 2) {
    int y0, u0, v0, y1, u1, v1;
    ToYuv(src[x], &y0, &u0, &v0);
    ToYuv(src[x + 1], &y1, &u1, &v1);
    out[2 * x] = Clamp((u0 + u1) / 2);
    out[2 * x + 1] = Clamp(y0);
    out[2 * x + 2] = Clamp((v0 + v1) / 2);
    out[2 * x + 3] = Clamp(y1);
  }
}

}  // namespace

void CCaptureFilter::FillSample(const Frame& f, uint32_t frame, const Controls& controls, BYTE* data) {
  const LONG rows = f.Rows();
  const size_t pixels = static_cast<size_t>(f.width) * static_cast<size_t>(rows);
  if (m_Scratch.size() < pixels) m_Scratch.resize(pixels);
  pl::Camera_Render(frame, f.width, rows, controls.zoom, controls.effect, m_Scratch.data(),
                    static_cast<size_t>(f.width));
  const LONG stride = RowBytes(f.width);
  for (LONG y = 0; y < rows; ++y) {
    const uint16_t* src = m_Scratch.data() + static_cast<size_t>(y) * static_cast<size_t>(f.width);
    // RGB with a positive height is a bottom-up DIB: the top row goes last.
    const bool bottomUp = !f.uyvy && f.height > 0;
    BYTE* out = data + static_cast<size_t>(bottomUp ? rows - 1 - y : y) * static_cast<size_t>(stride);
    if (f.uyvy)
      UyvyRow(src, f.width, out);
    else
      std::memcpy(out, src, static_cast<size_t>(f.width) * 2);
  }
}

void CCaptureFilter::DeliverFrame(CCapturePin* pin, uint32_t frame, const Controls& controls, int64_t streamMs) {
  if (!pin->IsConnected()) return;
  REFERENCE_TIME start = streamMs * 10000;
  if (!pin->Streams(start)) return;
  IMediaSample* sample = nullptr;
  if (FAILED(pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) return;
  const Frame f = pin->ConnectedFrame();
  BYTE* data = nullptr;
  if (SUCCEEDED(sample->GetPointer(&data)) && sample->GetSize() >= f.Bytes()) {
    FillSample(f, frame, controls, data);
    REFERENCE_TIME end = start + kFrameInterval;
    sample->SetTime(&start, &end);
    sample->SetActualDataLength(f.Bytes());
    sample->SetSyncPoint(TRUE);
    pin->Deliver(sample);  // a refusal downstream only loses this frame
  }
  sample->Release();
}

void CCaptureFilter::StreamLoop() {
  std::optional<uint32_t> lastFrame;
  std::unique_lock<std::mutex> lock(m_StreamLock);
  while (!m_bQuit) {
    const int64_t now = pl::Clock_NowMs();
    const bool running = m_State == State_Running;
    const uint32_t frame = pl::Camera_FrameAt(now);
    const bool stillDue = running && m_StillDueMs && *m_StillDueMs <= now;
    const bool newFrame = running && lastFrame != frame;
    if (stillDue || newFrame) {
      const Controls controls = m_Controls;
      const int64_t streamMs = now - m_RunStartMs;
      if (stillDue) m_StillDueMs.reset();
      lock.unlock();
      if (newFrame) {
        DeliverFrame(&m_Capture, frame, controls, streamMs);
        DeliverFrame(&m_Preview, frame, controls, streamMs);
      }
      if (stillDue) DeliverFrame(&m_Still, frame, controls, streamMs);
      lock.lock();
      if (newFrame) lastFrame = frame;
      continue;
    }
    int64_t wakeAt = pl::Camera_FrameStartMs(frame + 1);
    if (m_StillDueMs && *m_StillDueMs < wakeAt) wakeAt = *m_StillDueMs;
    const int64_t slice = running ? pl::Clock_RealSliceMs(wakeAt - now) : 50;
    m_Wake.wait_for(lock, std::chrono::milliseconds(slice > 0 ? slice : 1));
  }
}

}  // namespace cam
