// The panorama stitcher: record, sink, shots and the finish.
#include "Pixolet/session/panorama_stitcher.h"

#include <algorithm>
#include <cstring>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"
#include "Pixolet/imaging/imaging.h"
#include "Pixolet/session/panorama_match.h"

namespace {

// Insets of the matched rectangles from the edges across the sweep.
constexpr int32_t kMatchInsetVertical = 10;
// This one also comes off the right edges, along the sweep. Both rectangles lose the same amount,
// so their maps keep equal sizes.
constexpr int32_t kMatchInsetHorizontal = 1;

bool Tagged(const PanoStitcher* s) { return s && std::memcmp(s->tag, kPanoTag, sizeof(kPanoTag)) == 0; }

// Exactly one of the two is set, depending on which create method was used.
void* Target(const PanoStitcher* s) {
  return s->targetName ? static_cast<void*>(s->targetName) : static_cast<void*>(s->targetStream);
}

WCHAR* CopyName(const WCHAR* name) {
  const size_t units = Plat_WcsLen(name) + 1;
  // Plat_Alloc takes a 32-bit byte count. A name too long for it is answered like a failed
  // allocation, and Create reports both as kResultNoMemory.
  if (units > static_cast<size_t>(INT32_MAX) / sizeof(WCHAR)) return nullptr;
  auto* copy = static_cast<WCHAR*>(Plat_Alloc(nullptr, static_cast<int32_t>(units * sizeof(WCHAR))));
  if (copy) Plat_MemCpy(copy, name, units * sizeof(WCHAR));
  return copy;
}

// Releases only what the record owns: the stream, the context and a supplied strip stay with the
// creator. The sink is not closed here, so Pano_Finish calls end first.
void Destroy(PanoStitcher* s) {
  Plat_Free(nullptr, s->targetName);
  if (s->stripOwned) Plat_Free(nullptr, s->strip);
  Plat_Free(nullptr, s->line);
  Plat_MemSet(s->tag, 0, sizeof(s->tag));
  Plat_Free(nullptr, s);
}

ResultCode Create(const WCHAR* name, Stream* stream, int32_t width, int32_t height, int32_t bits, int32_t direction,
                  int32_t quality, uint8_t* strip, void* context, PanoStitcher** out) {
  PanoGeometry geometry;
  // Checked before anything is allocated, so a refused size leaves nothing to undo.
  if (PanoGeometry_Compute(width, height, bits, direction, &geometry) != kResultOk) return kResultBadArgument;
  auto* s = static_cast<PanoStitcher*>(Plat_Alloc(nullptr, sizeof(PanoStitcher)));
  if (!s) return kResultNoMemory;
  // The later code relies on these zeros: no sink, no buffers, no lines emitted, and both drift
  // limits at 0, which is the drift of the first shot.
  Plat_MemSet(s, 0, sizeof(*s));
  if (name && !(s->targetName = CopyName(name))) {
    Plat_Free(nullptr, s);
    return kResultNoMemory;
  }
  Plat_MemCpy(s->tag, kPanoTag, sizeof(kPanoTag));
  s->targetStream = stream;
  s->strip = strip;
  // Set although no strip exists yet; AllocBuffers makes it with the first shot.
  s->stripOwned = strip ? 0 : 1;
  s->shotWidth = width;
  s->shotHeight = height;
  s->bitsPerPixel = bits;
  s->stripWidth = geometry.stripWidth;
  s->stripHeight = geometry.stripHeight;
  s->radius = geometry.radius;
  s->searchWidth = geometry.searchWidth;
  s->searchHeight = geometry.searchHeight;
  s->quality = std::clamp(quality, 0, 100);
  s->direction = direction;
  s->context = context;
  s->geometry = geometry;
  *out = s;
  return kResultOk;
}

// ---- Views of the shot and the strip ---------------------------------------

// Lines along the sweep: rows (vertical), or columns read upward.
PanoLineView SweepLines(const PanoGeometry* g, uint8_t* pixels, int32_t stride, int32_t lines) {
  const int32_t bytes = g->bitsPerPixel / 8;
  if (g->vertical) return PanoLineView{pixels, stride, bytes, g->bitsPerPixel, lines, g->lineLength};
  // Pixel 0 of a line is in the bottom row and the pixel step is negative: with 480 rows, pixel 0
  // is read from row 479 and pixel 479 from row 0.
  uint8_t* bottom = pixels + static_cast<ptrdiff_t>(g->shotHeight - 1) * stride;
  return PanoLineView{bottom, bytes, -static_cast<ptrdiff_t>(stride), g->bitsPerPixel, lines, g->lineLength};
}

// Covers only the lines that the warp fills, so it describes a shot that has already been through
// PanoWarp_Shot.
PanoLineView ShotLines(const PanoStitcher* s, uint8_t* pixels) {
  return SweepLines(&s->geometry, pixels, s->geometry.shotStride, s->geometry.warpedLines);
}

// Takes the strip pointer as it is now, so AllocBuffers must have run before.
PanoLineView StripLines(const PanoStitcher* s) {
  return SweepLines(&s->geometry, s->strip, s->geometry.stripStride, s->geometry.stripLines);
}

// The image as it lies, its lines being its rows.
PanoLineView Rows(const PanoGeometry* g, uint8_t* pixels, int32_t stride, int32_t rows, int32_t width) {
  return PanoLineView{pixels, stride, g->bitsPerPixel / 8, g->bitsPerPixel, rows, width};
}

// Hands out the address of linesEmitted, so each accepted line advances the stitcher's own count.
// The line buffer must exist by then.
PanoOutput Output(PanoStitcher* s) {
  return PanoOutput{s->lineFn, s->sink, s->line, s->geometry.lineLength, &s->linesEmitted};
}

// ---- Alignment -------------------------------------------------------------

struct Placement {
  int32_t position;  // strip line on which the shot's line 0 lies
  int32_t drift;     // output pixel of the shot's pixel 0 of a line
};

// Pairs the last search lines of the strip with the first ones of the shot, as rectangles of equal
// size because PanoMatch_Search refuses others. For a vertical sweep of 640 x 480 shots, strip
// rows 65 to 215 are matched with shot rows 0 to 150.
void MatchRects(const PanoStitcher* s, Rect* stripRect, Rect* shotRect) {
  const PanoGeometry* g = &s->geometry;
  if (g->vertical) {
    const int32_t inset = kMatchInsetVertical;
    *stripRect = Rect{inset, g->stripHeight - g->searchHeight, g->stripWidth - inset, g->stripHeight};
    *shotRect = Rect{inset, 0, g->stripWidth - inset, g->searchHeight};
  } else {
    const int32_t inset = kMatchInsetHorizontal;
    *stripRect = Rect{g->stripWidth - g->searchWidth, inset, g->stripWidth - inset, g->stripHeight - inset};
    *shotRect = Rect{0, inset, g->searchWidth - inset, g->stripHeight - inset};
  }
}

// Offsets found in cells (0 .. 2b) to the shot's place in output terms.
Placement PlacementOf(const PanoGeometry* g, int32_t foundDx, int32_t foundDy) {
  const int32_t b = g->band;
  if (g->vertical) {
    return Placement{g->stripLines - g->searchLines + (foundDy - b) * kPanoCellSide, (foundDx - b) * kPanoCellSide};
  }
  // Output lines run upward, so a shot found lower lies further up a line.
  return Placement{(foundDx - b) * kPanoCellSide + g->stripLines - g->searchLines, (b - foundDy) * kPanoCellSide};
}

// Expects a shot that is already warped, since the strip it is compared with holds warped lines.
// *placement is written only on success.
ResultCode Align(PanoStitcher* s, uint8_t* pixels, Placement* placement) {
  const PanoGeometry* g = &s->geometry;
  Rect stripRect;
  Rect shotRect;
  MatchRects(s, &stripRect, &shotRect);
  // Both images are viewed by rows here, whatever the sweep, because the rectangles are in picture
  // coordinates; PlacementOf turns the result into output lines.
  const PanoLineView strip = Rows(g, s->strip, g->stripStride, g->stripHeight, g->stripWidth);
  const PanoLineView shot = Rows(g, pixels, g->shotStride, g->shotHeight, g->shotWidth);
  PanoEdgeMap p;
  PanoEdgeMap q;
  ResultCode r = PanoEdge_Make(&strip, &stripRect, &p);
  if (r == kResultOk) r = PanoEdge_Make(&shot, &shotRect, &q);
  int32_t dx = 0;
  int32_t dy = 0;
  if (r == kResultOk) r = PanoMatch_Search(&p, &q, g->band, &dx, &dy);
  PanoEdge_Free(&p);
  PanoEdge_Free(&q);
  if (r == kResultOk) *placement = PlacementOf(g, dx, dy);
  return r;
}

// ---- Shots -------------------------------------------------------------------

ResultCode AllocBuffers(PanoStitcher* s) {
  // Each buffer is made only when missing. If one fails, what was made stays in the record until
  // Destroy.
  if (!s->strip) {
    s->strip = static_cast<uint8_t*>(Plat_Alloc(nullptr, s->geometry.stripBytes));
    if (!s->strip) return kResultNoMemory;
    // Whitens only a strip made here; a supplied one keeps its contents until a shot is written
    // over it.
    Plat_MemSet(s->strip, kPanoWhite, static_cast<size_t>(s->geometry.stripBytes));
  }
  if (!s->line) {
    // Lines go out as 24-bit pixels even when the shots have 16.
    s->line = static_cast<uint8_t*>(Plat_Alloc(nullptr, static_cast<int32_t>(Image_RowStride(s->geometry.lineLength, 24))));
    if (!s->line) return kResultNoMemory;
  }
  return kResultOk;
}

ResultCode AddFirstShot(PanoStitcher* s, uint8_t* pixels) {
  const PanoGeometry* g = &s->geometry;
  // Set before the call, so that a failure from here on leaves begun without started, which
  // Pano_AddShot takes as a failed first shot.
  s->begun = 1;
  const int32_t maxLines = kPanoMaxLinesPerSide * std::max(g->shotWidth, g->shotHeight);
  ResultCode r = s->begin(Target(s), g->lineLength, maxLines, s->quality, s->context, &s->sink);
  // A missing handle fails the shot even when begin answered 0; an error code of its own takes
  // precedence.
  if (!s->sink) return r != kResultOk ? r : kResultFailed;
  if (r != kResultOk) return r;
  r = PanoWarp_Shot(g, pixels);
  if (r == kResultOk) r = AllocBuffers(s);
  if (r != kResultOk) return r;
  const PanoLineView shot = ShotLines(s, pixels);
  const PanoLineView strip = StripLines(s);
  PanoOutput out = Output(s);
  // The end of the shot is held back for blending with the next one. A vertical 640 x 480 shot
  // warps to 463 lines: 248 are sent and 215 become the strip.
  r = PanoBlend_SendShifted(&out, &shot, 0, shot.lines - strip.lines, 0);
  if (r != kResultOk) return r;
  PanoBlend_KeepStrip(&strip, &shot, 0);
  s->started = 1;
  s->ready = 1;
  return kResultOk;
}

ResultCode AddLaterShot(PanoStitcher* s, uint8_t* pixels) {
  // Cleared first and set again only at the end, so every early return leaves the stitcher
  // refusing more shots and Pano_Finish abandoning the panorama.
  s->ready = 0;
  ResultCode r = PanoWarp_Shot(&s->geometry, pixels);
  Placement placement = {};
  if (r == kResultOk) r = Align(s, pixels, &placement);
  if (r != kResultOk) return r;
  const PanoLineView shot = ShotLines(s, pixels);
  const PanoLineView strip = StripLines(s);
  PanoOutput out = Output(s);
  // Must come before PanoBlend_KeepStrip, which overwrites the old strip that the cross-fade
  // reads.
  r = PanoBlend_JoinShot(&out, &strip, &shot, placement.position, placement.drift);
  if (r != kResultOk) return r;
  PanoBlend_KeepStrip(&strip, &shot, placement.drift);
  // Not added to the previous drift: the strip is kept in output coordinates, so each drift is
  // already measured from the first shot.
  s->drift = placement.drift;
  s->smallestDrift = std::min(s->smallestDrift, placement.drift);
  s->largestDrift = std::max(s->largestDrift, placement.drift);
  s->ready = 1;
  return kResultOk;
}

// ---- Finish ------------------------------------------------------------------

// Strip lines up to the largest multiple of kPanoLineMultiple not above
// the lines emitted and kept together; the rest of the strip is dropped.
ResultCode SendTail(PanoStitcher* s) {
  const PanoLineView strip = StripLines(s);
  // With 248 lines sent and 215 in the strip, 463 rounds down to 448, so 200 strip lines are sent
  // and 15 dropped.
  const int32_t total = (s->linesEmitted + strip.lines) / kPanoLineMultiple * kPanoLineMultiple;
  // Rounding down can fall below what is already sent when the strip is short, hence the lower
  // limit of 0.
  const int32_t count = std::clamp(total - s->linesEmitted, 0, strip.lines);
  PanoOutput out = Output(s);
  return PanoBlend_SendShifted(&out, &strip, 0, count, 0);
}

Rect CropOf(const PanoStitcher* s) {
  const int32_t width = s->geometry.lineLength;
  const int32_t left = s->geometry.vertical ? kPanoCropMarginVertical : kPanoCropLeftHorizontal;
  const int32_t right = s->geometry.vertical ? kPanoCropMarginVertical : kPanoCropRightHorizontal;
  // A shot with drift d covers output pixels d to d + width, so the largest drift bounds the
  // common part on the left and the smallest on the right. For a vertical sweep of width 640 with
  // drifts from -4 to 8 this gives 25 to 619. The bottom is the line count, so SendTail must have
  // run.
  return Rect{std::max(0, s->largestDrift + left), 0, std::min(width, s->smallestDrift + width - right),
              s->linesEmitted};
}

}  // namespace

ResultCode Pano_CreateForFile(const WCHAR* name, int32_t width, int32_t height, int32_t bitsPerPixel,
                              int32_t direction, int32_t quality, uint8_t* strip, void* context,
                              PanoStitcher** out) {
  if (!out) return kResultBadArgument;
  *out = nullptr;
  if (!name) return kResultBadArgument;
  return Create(name, nullptr, width, height, bitsPerPixel, direction, quality, strip, context, out);
}

ResultCode Pano_CreateForStream(Stream* stream, int32_t width, int32_t height, int32_t bitsPerPixel,
                                int32_t direction, int32_t quality, uint8_t* strip, void* context,
                                PanoStitcher** out) {
  if (!out) return kResultBadArgument;
  *out = nullptr;
  if (!stream) return kResultBadArgument;
  return Create(nullptr, stream, width, height, bitsPerPixel, direction, quality, strip, context, out);
}

ResultCode Pano_SetSink(PanoStitcher* stitcher, PanoBeginFn begin, PanoLineFn line, PanoEndFn end) {
  // The three are stored together or not at all, which lets Pano_AddShot test begin alone.
  if (!Tagged(stitcher) || !begin || !line || !end) return kResultBadArgument;
  stitcher->begin = begin;
  stitcher->lineFn = line;
  stitcher->end = end;
  return kResultOk;
}

ResultCode Pano_AddShot(PanoStitcher* stitcher, uint8_t* pixels) {
  if (!Tagged(stitcher) || !pixels || !stitcher->begin) return kResultBadArgument;
  // Begun but not started means the first shot failed; this one is dropped without an error.
  if (!stitcher->started) return stitcher->begun ? kResultOk : AddFirstShot(stitcher, pixels);
  if (!stitcher->ready) return kResultOk;
  return AddLaterShot(stitcher, pixels);
}

ResultCode Pano_Finish(PanoStitcher* stitcher, Rect* crop) {
  if (!Tagged(stitcher) || !crop) return kResultBadArgument;
  *crop = Rect{};
  // The tail is sent only after a complete last shot; otherwise the sink gets no further lines.
  const bool complete = stitcher->ready == 1 && SendTail(stitcher) == kResultOk;
  if (complete) {
    *crop = CropOf(stitcher);
    // Needs no check of end, because ready is set only by a shot, and shots are refused until a
    // sink is set.
    stitcher->end(stitcher->targetName, stitcher->sink, 1);
  } else if (stitcher->end) {
    // Without a sink there is nobody to tell. The handle passed is NULL when no shot reached begin
    // or begin left none.
    stitcher->end(Target(stitcher), stitcher->sink, 0);
  }
  // Comes after end, which may be given the name owned by the record. From here on the caller's
  // pointer is invalid, whether the answer is success or failure.
  Destroy(stitcher);
  return complete ? kResultOk : kResultFailed;
}
