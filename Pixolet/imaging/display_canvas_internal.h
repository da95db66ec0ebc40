// Steps shared by the display canvas's source files.
#pragma once

#include <cstdint>

#include "Pixolet/imaging/display_canvas.h"

namespace pl {

// Bytes of one frame (stride x height) of the canvas; false for a size that
// is not positive or does not fit in 32 bits.
bool Canvas_FrameBytes(const DisplayCanvas* canvas, int32_t* bytes);
// The frame as a PixelBuffer of the canvas's size and format.
PixelBuffer Canvas_FrameBuffer(const DisplayCanvas* canvas, uint8_t* pixels);
// A budget block of one frame (strict level as given), or NULL.
uint8_t* Canvas_AllocFrame(DisplayCanvas* canvas, int32_t strict);
// Copies a whole frame of the canvas from source to destination.
void Canvas_CopyFrame(const DisplayCanvas* canvas, uint8_t* destination, const uint8_t* source);
// The owner's prepare callback on a whole buffer of the canvas; nothing
// without an OutputDesc copy or a prepare thunk.
void Canvas_Prepare(DisplayCanvas* canvas, uint8_t* pixels);
// Bytes of one pixel in the frame's rows (the stride's bits / 8; format
// 67 has 16-bit pixels although PixelFormat_BytesPerPixel counts 3).
int32_t Canvas_BytesPerPixel(const DisplayCanvas* canvas);
// Intersection of two rectangles; empty ones come out with right <= left
// or bottom <= top.
Rect Canvas_Intersect(const Rect& a, const Rect& b);
inline bool Canvas_IsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace pl
