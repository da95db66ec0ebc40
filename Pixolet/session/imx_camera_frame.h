// The photo frame of the camera's mode 2: a GIF (palette with a
// transparent index) or a 32-bit PNG (alpha) laid over the live preview
// and over every row of a capture. The preview gets the frame decoded at
// the preview size; a capture is encoded at the frame's own size, the
// camera rows cropped and scaled to it, and each row blended with the
// frame's row decoded alongside.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec_session.h"
#include "Pixolet/session/imx_camera.h"

// The photo-frame record (from the budget, zero-filled); it lives in the
// capture record while mode 2 is set.
struct ImxPhotoFrame {
  FileType type;     // 4 GIF and 8 PNG are drawn; 128 and 256 only size a capture
  WCHAR* path;       // kCameraPathChars; NULL when the frame is a caller's stream
  uint8_t* pixels;   // preview: 32-bit B, G, R, A top-down rows (alpha 255 opaque); manager allocator
  int32_t captureWidth;   // the frame's own size, from its decoder at capture setup
  int32_t captureHeight;
  int32_t targetWidth;    // the preview size at load time, then the decoded size
  int32_t targetHeight;
  Stream* stream;
  int32_t ownsStream;     // 1: opened here from the path, closed here
  CodecSession* decoder;  // from capture setup to capture end
  uint8_t* rowBuffer;     // one decoded frame row: PNG 4 bytes a pixel, GIF an index a pixel
  uint8_t* palette;       // GIF: 256 entries B, G, R, spare
  int32_t transparent;    // GIF: the transparent index is in use
  uint8_t transparentIndex;
  int32_t adjustedZoom;   // thousandths, of the capture
};

inline constexpr int32_t kFrameMaxPathChars = kCameraPathChars - 1;

// Slots 52 and 53: load the photo frame from a file (its type from the
// extension) or from a caller's stream of the given FileType. 2 outside
// mode 2, without a mode record or for a NULL path or stream (or a path
// longer than 255 characters); 4 without memory; else the load's result.
ResultCode ImxCameraFrameFileSet(ImxSession* session, const WCHAR* path);
ResultCode ImxCameraFrameStreamSet(ImxSession* session, Stream* stream, uint32_t fileType);

// (Re)decodes the frame's preview pixels at its target size (the decoded
// size is written back). 0x1008 when the file cannot be opened; 3 for a
// PNG that is not 32-bit; types other than GIF and PNG load nothing (0).
ResultCode ImxCamera_LoadFrame(MemBudget* budget, ImxPhotoFrame* frame, ComponentManager* manager);

// The record's life. Destroy ends a capture, closes an owned stream and
// frees everything; NULL does nothing.
ResultCode ImxCameraFrame_Create(MemBudget* budget, ImxPhotoFrame** out);
void ImxCameraFrame_Destroy(ImxCameraState* state, ImxPhotoFrame* frame);
// The frame decoded again at the current preview size, when it has a
// source. The load's result.
ResultCode ImxCameraFrame_Reload(ImxCameraState* state);

// Lays the preview frame over the preview buffer and whitens the margins
// around it; nothing without pixels or when the frame is larger than the
// preview.
void ImxCameraFrame_Overlay(ImxCameraState* state);

// Capture setup of mode 2 for a capture of width x height: the frame's
// decoder and row buffer, its capture size (*encodedWidth x
// *encodedHeight), the adjusted zoom, the crop and, when the crop is not
// the frame's size, the LineScaler. 3 for a frame type that cannot size a
// capture; 0x1008 when the file cannot be opened; 4 without memory.
ResultCode ImxCameraFrame_SetupCapture(ImxCameraState* state, int32_t width, int32_t height, int32_t* encodedWidth,
                                       int32_t* encodedHeight);
// Blends the next decoded frame row into one 24-bit row of the frame's
// capture width. Types without a decoder leave the row as it is.
ResultCode ImxCameraFrame_BlendRow(ImxCameraState* state, uint8_t* row);
// Releases the capture decoder, palette and row buffer, and closes a
// stream opened for the capture.
void ImxCameraFrame_EndCapture(ImxCameraState* state, ImxPhotoFrame* frame);
