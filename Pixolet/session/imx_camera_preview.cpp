/*
 * Turns one camera frame into the picture shown on screen. ImxCameraFrameProcess fills the state's
 * preview buffer with 24-bit rows, either directly through TakeFrame or through ZoomFrame, then
 * lets the current mode change that buffer in place and asks for a redraw. The order matters:
 * effects, frame overlay and panorama guide work on the finished 24-bit picture, and the redraw is
 * reached only if the earlier steps succeeded.
 */
#include "Pixolet/session/imx_camera_preview.h"

#include <algorithm>
#include <cstring>

#include "Pixolet/codec/pixel_buffer.h"
#include "Pixolet/imaging/dib_convert.h"
#include "Pixolet/imaging/imaging.h"
#include "Pixolet/imaging/stretch.h"
#include "Pixolet/session/imx_camera_effects.h"
#include "Pixolet/session/imx_camera_frame.h"
#include "Pixolet/session/imx_camera_panorama.h"

namespace {

// Rows are padded to 4 bytes, so a width of 101 takes 303 bytes of pixels and a stride of 304.
int64_t PreviewStride(const ImxCameraState* state) { return Image_RowStride(state->previewWidth, 24); }

// The whole frame into `out` (24-bit rows of the preview size) unscaled.
ResultCode TakeFrame(const ImxCameraState* state, const uint8_t* pixels, uint8_t* out) {
  const int32_t w = state->previewWidth, h = state->previewHeight;
  switch (state->inputFormat) {
    case kPixelFormatBgr24:
      // Input and preview share size, format and row padding here, so all rows are copied as one
      // block.
      std::memcpy(out, pixels, static_cast<size_t>(PreviewStride(state) * h));
      return kResultOk;
    case kPixelFormatCbYCrY:
      Color_YCbCr422ToRgb(out, pixels, w, h, kPixelFormatCbYCrY, state->ycbcr);
      return kResultOk;
    default: {
      const Rect all = {0, 0, w, h};
      return Dib_ConvertRect(nullptr, out, pixels, kPixelFormatBgr24, state->inputFormat, w, h, w, h, 1, 1, &all,
                             &all);
    }
  }
}

// The centre part that zoom z keeps, rounded to whole pixels (at least one).
Rect ZoomWindow(int32_t width, int32_t height, int32_t zoom) {
  // At twice kCameraZoomNone a width of 320 gives a window of 160 from 80 to 240. Adding z / 2
  // rounds to the nearest pixel, and 64-bit products avoid overflow. The zoom must not be zero,
  // and from kCameraZoomNone upwards the window stays inside the frame.
  const int64_t z = zoom;
  const auto cw = static_cast<int32_t>(std::max<int64_t>(1, (width * int64_t{kCameraZoomNone} + z / 2) / z));
  const auto ch = static_cast<int32_t>(std::max<int64_t>(1, (height * int64_t{kCameraZoomNone} + z / 2) / z));
  const int32_t left = (width - cw) / 2, top = (height - ch) / 2;
  return {left, top, left + cw, top + ch};
}

// The zoomed frame: its centre stretched smoothly over the whole preview.
ResultCode ZoomFrame(ImxCameraState* state, const uint8_t* pixels) {
  const int32_t w = state->previewWidth, h = state->previewHeight;
  const int64_t stride = PreviewStride(state);
  const uint8_t* source = pixels;
  uint8_t* converted = nullptr;
  // The stretch is given 24-bit pixels on both sides, so other formats are first converted whole
  // into a working buffer that lives for this one frame.
  if (state->inputFormat != kPixelFormatBgr24) {
    converted = static_cast<uint8_t*>(MemBudget_Alloc(state->budget, static_cast<int32_t>(stride * h), 0));
    if (!converted) return kResultNoMemory;
    const ResultCode r = TakeFrame(state, pixels, converted);
    if (r != kResultOk) {
      MemBudget_Free(state->budget, converted);
      return r;
    }
    source = converted;
  }
  const BitmapDesc from = {1, const_cast<uint8_t*>(source), w, h, 24, static_cast<int32_t>(stride),
                           ZoomWindow(w, h, state->info.zoom)};
  const BitmapDesc to = {1, state->preview, w, h, 24, static_cast<int32_t>(stride), {0, 0, w, h}};
  const ResultCode r = Stretch_Blit(&to, &from, kStretchSmooth);
  MemBudget_Free(state->budget, converted);
  return r;
}

// The mode's treatment of the preview buffer.
ResultCode TreatPreview(ImxCameraState* state) {
  switch (state->mode) {
    case kCameraModeEffect:
      return ColorEffect_Apply(state->capture->effectValue, state->capture->effectType, state->preview,
                               state->previewWidth, state->previewHeight);
    case kCameraModePhotoFrame:
      ImxCameraFrame_Overlay(state);
      return kResultOk;
    case kCameraModePanorama:
      ImxCameraPanorama_BlendGuide(state);
      return kResultOk;
    default:
      return kResultOk;
  }
}

}  // namespace

ResultCode ImxCameraFrameProcess(ImxSession* session, const uint8_t* pixels) {
  ImxCameraState* state = ImxCamera_State(session);
  if (!state || !pixels || !state->preview || !(state->capture || state->panorama)) return kResultBadArgument;
  // Packed 4:2:2 frames are shown whole.
  if (state->inputFormat == kPixelFormatCbYCrY) state->info.zoom = kCameraZoomNone;
  // In panorama mode the zoom is passed over but its stored value is kept.
  const bool unscaled = state->info.zoom == kCameraZoomNone || state->mode == kCameraModePanorama;
  ResultCode r = unscaled ? TakeFrame(state, pixels, state->preview) : ZoomFrame(state, pixels);
  if (r == kResultOk) r = TreatPreview(state);
  if (r != kResultOk) return r;
  return ImxCamera_Redraw(session->data, 0);
}
