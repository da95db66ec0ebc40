// The still sink: a DirectShow renderer for one 16-bit video frame at a
// time, in the COM server Quillet.dll.
//
// The program hands it a frame buffer and an event through IStillSink. At
// the next frame the sink's input pin copies the frame behind the buffer's
// 40-byte header area (which stays the program's), with the top row of the
// picture first, and signals the event once. Rows are DIB rows: ((16 x
// width + 31) / 32) x 4 bytes apart in the sample and in the buffer. The
// sink accepts RGB565 and UYVY frames of at most kStillSinkMaxWidth x
// kStillSinkMaxHeight pixels' worth of bytes, so a buffer of
// kStillSinkBufferBytes holds every frame it takes.
#pragma once

#include "platform/com/com.h"

// {93FAF72C-18A9-4743-BFE2-8E7975C223CB}: the object's class; also the
// filter's.
inline constexpr CLSID CLSID_StillSink{0x93FAF72C, 0x18A9, 0x4743, {0xBF, 0xE2, 0x8E, 0x79, 0x75, 0xC2, 0x23, 0xCB}};
// {48D541B8-3E85-4230-83E8-8CDB0D019C52}
inline constexpr IID IID_IStillSink{0x48D541B8, 0x3E85, 0x4230, {0x83, 0xE8, 0x8C, 0xDB, 0x0D, 0x01, 0x9C, 0x52}};

// SetParam kinds.
inline constexpr int kStillSinkParamEvent = 1;        // value: the event HANDLE to signal at the next frame
inline constexpr int kStillSinkParamFrameBuffer = 2;  // value: the frame buffer (BYTE*)

inline constexpr int kStillSinkHeaderBytes = 40;  // the program's BITMAPINFOHEADER, never written
inline constexpr int kStillSinkMaxWidth = 1280;
inline constexpr int kStillSinkMaxHeight = 1024;
inline constexpr int kStillSinkBitsPerPixel = 16;
inline constexpr int kStillSinkMaxFrameBytes = kStillSinkMaxWidth * kStillSinkMaxHeight * kStillSinkBitsPerPixel / 8;
inline constexpr int kStillSinkBufferBytes = kStillSinkHeaderBytes + kStillSinkMaxFrameBytes;

struct IStillSink : IUnknown {
  // Kind 1 stores the event to signal at the next frame (signalled once,
  // then forgotten); kind 2 stores the frame buffer (kept until replaced
  // or taken). S_OK; another kind changes nothing and answers S_FALSE. The
  // value is pointer-sized, as it carries a handle or a pointer.
  virtual HRESULT STDMETHODCALLTYPE SetParam(int kind, INT_PTR value) = 0;
  // Hands out the frame buffer and forgets it (NULL when none is set).
  // S_FALSE for a NULL `buffer`.
  virtual HRESULT STDMETHODCALLTYPE TakeBuffer(BYTE** buffer) = 0;
};
