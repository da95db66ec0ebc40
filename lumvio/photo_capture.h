// The road of one photo inside the program: the frame buffer the still
// sink fills, the zoom and quality the imaging library is given, and the
// save thread (CMainWnd::CaptureImage and CMainWnd::SavePhotoFile).
#pragma once

#include "platform/base/types.h"

// The program's still-frame buffer: a 40-byte header (positive biHeight)
// followed at once by the pixels of one 16-bit frame, the top row of the
// picture first. Allocated once for the largest photo size.
typedef BITMAPINFOHEADER FrameBuffer;
inline constexpr DWORD kFrameHeaderBytes = 40;
inline constexpr int kFrameBits = 16;

// A zeroed frame buffer for 1280 x 1024 pixels of 16 bits, or NULL.
FrameBuffer* AllocFrameBuffer();
// The pixels behind the header.
inline const void* FramePixels(const FrameBuffer* frame) {
  return reinterpret_cast<const BYTE*>(frame) + kFrameHeaderBytes;
}

// Pixel formats of the imaging library's save call: the camera's RGB565
// frames, and the code passed for the colour-format mode.
inline constexpr int kPixelFormatRgb565 = 38;
inline constexpr int kPixelFormatColorMode = 66;

// Below this many zoomed pixels (width x height x zoom x zoom) the
// library is given no zoom: the camera's own zoom has already done it.
inline constexpr long long kSaveZoomPixels = 0x140000;  // 1310720 = 1280 x 1024

// The zoom the library is given for a photo of `width` x `height` at the
// camera's zoom step `zoom`: the step itself above kSaveZoomPixels, else 1.
int SaveZoomFor(int zoom, int width, int height);
// The factor of a save zoom step: 4 is 3.5, 3 is 2.7, any other step its
// own value.
float SaveZoomFactor(int saveZoom);
// The library's pixel format for the colour format setting.
inline constexpr int SavePixelFormat(int colorFormat) {
  return colorFormat == 0 ? kPixelFormatRgb565 : kPixelFormatColorMode;
}
