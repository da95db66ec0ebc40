// The panorama stitcher: joins a sweep of camera shots into one long
// picture while they arrive, without ever holding the panorama. Each shot
// is warped onto a cylinder (panorama_warp.h), aligned with the kept end
// of the last shot by coarse edge maps (panorama_match.h) and cross-faded
// with it (panorama_blend.h); finished lines go at once to a line sink.
//
// Vertical sweeps continue downwards and their output lines are the
// panorama's rows. Horizontal sweeps continue to the right and their
// output lines are its columns read from the bottom up: the encoded
// picture is the panorama turned 90 degrees clockwise, as wide as a shot
// is high. At the end the stitcher reports the rectangle every shot
// covers, for a lossless crop of the encoded result.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/framework/framework.h"
#include "Pixolet/session/panorama_blend.h"
#include "Pixolet/session/panorama_warp.h"

// The sink. begin gets the target (the file name, else the Stream), the
// output width, the most lines there will be, the quality and the
// creator's context, and leaves its handle in *sink. line gets one line of
// output-width pixels, bytes B, G, R; an answer that is not 0 stops the
// work. end gets the file name or NULL after a finished panorama (complete
// 1), or the name, else the Stream, when it is abandoned (complete 0); its
// answer is not used.
typedef ResultCode (*PanoBeginFn)(void* target, int32_t outputWidth, int32_t maxLines, int32_t quality,
                                  void* context, void** sink);
typedef ResultCode (*PanoEndFn)(void* target, void* sink, int32_t complete);

// The record's first four bytes.
inline constexpr char kPanoTag[4] = {'R', 'Z', 'D', 0};

// Output lines announced to begin: this many times the larger shot side.
inline constexpr int32_t kPanoMaxLinesPerSide = 5;
// The finished panorama has a multiple of this many lines.
inline constexpr int32_t kPanoLineMultiple = 16;
// Margins of the crop rectangle beyond the drifts of all shots.
inline constexpr int32_t kPanoCropMarginVertical = 17;
inline constexpr int32_t kPanoCropLeftHorizontal = 22;
inline constexpr int32_t kPanoCropRightHorizontal = 20;

struct PanoStitcher {
  char tag[4];
  WCHAR* targetName;     // owned copy (file targets), else NULL
  Stream* targetStream;  // borrowed (stream targets), else NULL
  uint8_t* strip;        // the kept end of the last shot, in the shots' format
  uint8_t* line;         // one output line of 24-bit pixels
  int32_t shotWidth;
  int32_t shotHeight;
  int32_t bitsPerPixel;  // 24 (B, G, R) or 16 (5:6:5, red in the top bits)
  int32_t linesEmitted;
  int32_t drift;  // across the sweep, of the last shot, in output pixels
  int32_t stripWidth;
  int32_t stripHeight;
  int32_t radius;
  int32_t searchWidth;
  int32_t searchHeight;
  int32_t quality;  // 0 .. 100
  int32_t smallestDrift;
  int32_t largestDrift;
  int32_t direction;  // non-zero vertical sweep, 0 horizontal
  int32_t started;    // 1 once the first shot has been written
  int32_t ready;      // 1 when the last shot was added completely
  void* sink;         // what begin left
  PanoBeginFn begin;
  PanoLineFn lineFn;
  PanoEndFn end;
  void* context;  // for begin
  // Kept by the stitcher beyond the fields above:
  PanoGeometry geometry;
  int32_t stripOwned;  // 0 when the creator supplied the strip
  int32_t begun;       // 1 once begin was called: a failed first shot is not retried
};

// A stitcher for w x h shots of `bitsPerPixel` (24 or 16), direction
// non-zero for a vertical sweep, quality clamped to 0 .. 100. *out is set
// to NULL first. 2 for a missing name or out value, or for shots the
// stitcher cannot join (PanoGeometry_Compute); 4 when the name copy or the
// record cannot be allocated (nothing stays allocated). `strip` is
// optional: when given it is used as the strip (PanoGeometry::stripBytes
// bytes) and never freed by the stitcher.
ResultCode Pano_CreateForFile(const WCHAR* name, int32_t width, int32_t height, int32_t bitsPerPixel,
                              int32_t direction, int32_t quality, uint8_t* strip, void* context,
                              PanoStitcher** out);
// The same with a borrowed stream (2 when it is missing).
ResultCode Pano_CreateForStream(Stream* stream, int32_t width, int32_t height, int32_t bitsPerPixel,
                                int32_t direction, int32_t quality, uint8_t* strip, void* context,
                                PanoStitcher** out);
// 2 when any argument is missing (or the record has no tag), else 0.
ResultCode Pano_SetSink(PanoStitcher* stitcher, PanoBeginFn begin, PanoLineFn line, PanoEndFn end);
// Adds one shot: w x h pixels in the stitcher's format, rows padded to 4
// bytes, top row first; the buffer is warped in place. 2 for a missing
// argument, a bad tag or no sink set. The first shot calls begin (its
// failure, or 1 when it leaves no handle, is answered). After a failed
// shot every later one is ignored and answers 0. Otherwise 4 for memory,
// or the first line sink answer that is not 0.
ResultCode Pano_AddShot(PanoStitcher* stitcher, uint8_t* pixels);
// Ends the panorama and frees the stitcher: 0 with *crop = {left, 0,
// right, lines} when it was completed, 1 (*crop all 0) when it was
// abandoned (no shot, a failed shot, or a failed tail). 2 for a missing
// argument or a bad tag; the stitcher then stays.
ResultCode Pano_Finish(PanoStitcher* stitcher, Rect* crop);
