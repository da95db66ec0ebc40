// Small shared vocabulary of frames handed between layers: the storage
// depth of the display and bitmap formats, the description of a frame
// (PixelBuffer), and the output description a session's owner supplies
// (OutputDesc). Header-only so that every layer above the codec may use it.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

// Storage bits of one pixel of a display or bitmap format: 8 for grey (20),
// 16 for the 5:6:5 words (38, 39) and packed YCbCr 4:2:2 (67), 24 for every
// other code. Rows are ((width x bits + 31) / 32) x 4 bytes.
inline int32_t PixelFormat_BitsPerPixel(PixelFormat format) {
  switch (format) {
    case kPixelFormatGrey8:
      return 8;
    case kPixelFormatRgb565:
    case kPixelFormatBgr565:
    case kPixelFormatCbYCrY:
      return 16;
    default:
      return 24;
  }
}

// Bytes per pixel of a display or bitmap format: 1 for grey (20), 2 for the
// 5:6:5 words (38, 39), 3 for every other code (67 included).
inline int32_t PixelFormat_BytesPerPixel(PixelFormat format) {
  switch (format) {
    case kPixelFormatGrey8:
      return 1;
    case kPixelFormatRgb565:
    case kPixelFormatBgr565:
      return 2;
    default:
      return 3;
  }
}

// One frame: `pixels` holds height rows of `stride` bytes in pixelFormat;
// left and top place the frame (always 0 in this system).
struct PixelBuffer {
  int32_t left;
  int32_t top;
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  PixelFormat pixelFormat;
  int32_t stride;  // bytes from one row to the next
};

// Callbacks of an OutputDesc; `user` is OutputDesc::user.
// Fills `buffer` (size points to {width, height}) before a finished picture
// is handed over; rect is the part to be drawn.
typedef int32_t (*OutputPrepareFn)(uint8_t* buffer, const int32_t* size, PixelFormat format, int32_t stride,
                                   const Rect* rect, void* user);
// Shows the picture held in rect of `buffer`; non-zero fails the drawing step.
typedef int32_t (*OutputPresentFn)(uint8_t* buffer, const Rect* rect, void* user);
// Stores in *buffer a block for a picture of rect's size in the output's
// format (*bytes is its size in bytes); non-zero stops the drawing step.
typedef int32_t (*OutputAcquireFn)(uint8_t** buffer, int32_t* bytes, int32_t* value, const Rect* rect, void* user);
// Gives back a block of the acquire callback; the result is ignored.
typedef int32_t (*OutputReleaseFn)(uint8_t* buffer, void* user, int32_t value);

// The output description that a caller gives to a session; the session
// keeps a copy. width and height are at least 32.
struct OutputDesc {
  int32_t width;
  int32_t height;
  PixelFormat pixelFormat;
  void* ownerWord;  // kept by the session's document, never interpreted
  OutputPrepareFn prepare;
  OutputPresentFn present;
  OutputAcquireFn acquire;
  OutputReleaseFn release;
  void* user;  // the last argument of every callback
};
