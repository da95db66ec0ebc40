// Panorama capture of the camera session (mode 4): a sweep of shots joined
// by the panorama stitcher into one JPEG while they arrive.
//
// Begin starts the stitcher on the target's temporary file (or the
// caller's stream) with the camera writer as its line sink; every shot is
// handed to the stitcher and leaves a guide for the live preview (the
// overlapping third of the last shot, blended at half strength); End lets
// the stitcher finish, crops the encoded picture losslessly to the
// rectangle every shot covers, turns horizontal sweeps upright, reserves
// the EXIF room, appends the trailer and only then replaces the target.
// A small JPEG preview, written beside the panorama's rows, becomes the
// EXIF thumbnail.
//
// The user's files: the target changes only when the whole panorama is
// finished; a cancelled, abandoned or failed panorama leaves no temporary
// file behind and the target as it was.
#pragma once

#include <cstdint>

#include "Pixolet/session/imx_camera.h"
#include "Pixolet/session/panorama_stitcher.h"

// The 10 bytes after the finished JPEG's EOI.
inline constexpr char kPanoramaTrailer[10] = {'M', 'O', 'R', 'V', 'A', 'N', 'E', 'R', 'Z', 'D'};
inline constexpr int32_t kPanoramaTrailerBytes = 10;
// Memory the lossless transformer's source index may take.
inline constexpr uint32_t kPanoramaTransformMemory = 0xC000;
inline constexpr int32_t kPanoramaPreviewStreamBytes = 4096;

// Sweep directions of Begin.
enum : int32_t {
  kPanoramaHorizontal = 0,
  kPanoramaVertical = 1,
};

// Words of the panorama part of the mode information (slot 9). The
// target path pointer takes two words on a 64-bit host.
enum : int32_t {
  kPanoInfoShotWidth = 0,
  kPanoInfoShotHeight = 1,
  kPanoInfoValue1 = 2,
  kPanoInfoValue2 = 3,
  kPanoInfoDirection = 4,
  kPanoInfoTargetPath = 5,  // the caller's path pointer, file form
  kPanoInfoShots = 7,
};
static_assert(kPanoInfoTargetPath + sizeof(void*) / sizeof(int32_t) <= kPanoInfoShots);

// The mode record of mode 4 (from the budget, zero-filled).
struct ImxPanoramaRecord {
  int32_t direction;  // kPanoramaVertical: shots follow downwards
  int32_t shots;
  int32_t shotWidth;
  int32_t shotHeight;
  int32_t value1;  // given at Begin, reported by slot 9 only
  int32_t value2;
  PanoStitcher* stitcher;
  uint8_t* guide;  // 24-bit rows of the overlapping third of the last shot's preview
  int32_t guideWidth;
  int32_t guideHeight;
  // Kept beyond the above: the first failure of finishing the encoded file.
  ResultCode sinkFailure;
};

// Slot 41: a panorama into the target path (at most kCameraMaxPathChars
// characters) through its temporary file. 2 without session data, target
// or shot size, or outside mode 4; 3 for an input format the stitcher
// cannot join (only 35 and 38); 4 without memory; else the stitcher's.
// Quality 85 without a pointer.
ResultCode ImxCameraPanoramaBeginFile(ImxSession* session, int32_t direction, int32_t shotWidth, int32_t shotHeight,
                                      const int32_t* quality, int32_t value1, int32_t value2,
                                      const WCHAR* targetPath);
// Slot 42: the same into the caller's stream, which receives the panorama
// from its start; after End the panorama ends at the stream's position.
ResultCode ImxCameraPanoramaBeginStream(ImxSession* session, int32_t direction, int32_t shotWidth, int32_t shotHeight,
                                        const int32_t* quality, int32_t value1, int32_t value2, Stream* stream);
// Slot 45: one shot of shot width x shot height in the panorama's input
// format, rows padded to 4 bytes, top row first. The buffer is warped in
// place by the stitcher (its contents change). 2 outside a panorama.
ResultCode ImxCameraPanoramaShotAdd(ImxSession* session, uint8_t* pixels);
// Slot 44: finishes the panorama and makes it the target; 0x42032 when the
// shots could not be joined. The status callback gets (100, 3) at the end.
ResultCode ImxCameraPanoramaEnd(ImxSession* session);
// Slot 43: abandons the panorama, deleting its temporary file; 0, or 2
// outside mode 4.
ResultCode ImxCameraPanoramaCancel(ImxSession* session);

// The mode's life, called by ModeSet and the state's release.
// Makes the mode record (4 without memory).
ResultCode ImxCameraPanorama_Enter(ImxCameraState* state);
// Abandons a panorama in progress and frees the mode record.
void ImxCameraPanorama_Leave(ImxCameraState* state);
// The guide blended into the preview buffer (nothing before the first
// shot, or while the guide does not fit the preview's size).
void ImxCameraPanorama_BlendGuide(ImxCameraState* state);

// The stitcher's line sink: one output line to the writer.
ResultCode ImxCamera_WriterRows(void* writer, const uint8_t* line);

// The writer's panorama preview. Opened in mode 4 when thumbnails are
// enabled and wanted: the rows of a width x height picture decimated by the
// smallest power of two that brings the width within the thumbnail limit.
// A memory stream or row buffer that cannot be had skips the preview (0);
// the encoder's failure is returned.
ResultCode ImxCameraPanorama_OpenPreview(ImxCameraWriter* writer, int32_t width, int32_t height);
// The rows from absolute index `first` on: every f-th row, every f-th
// pixel, to the preview encoder. A preview that fails is dropped; the
// panorama goes on without it.
void ImxCameraPanorama_PreviewRows(ImxCameraWriter* writer, const uint8_t* rows, int32_t count, int32_t first);
// Releases the preview encoder; with `keep` the preview JPEG, its height
// patched to the rows it received, becomes the state's thumbnail stream,
// otherwise it is dropped.
void ImxCameraPanorama_ClosePreview(ImxCameraWriter* writer, int32_t keep);

// The finishing of a stitched panorama (file or stream form): the kept
// preview cropped (and turned) like the picture, the picture cropped
// losslessly to `crop` with the EXIF placeholder, horizontal sweeps turned
// upright, the trailer appended, and, for a file, the temporary file
// renamed onto the target. 4 without memory, 0x1008 when a file does not
// open, 0x1000 when the rename fails, 0x42032 when the crop is empty; else
// the transformer's failure.
ResultCode ImxCameraPanorama_Finish(ImxSession* session, ImxCameraState* state, Rect crop);

// The lossless steps through the first JPEG transformer of the manager:
// source to destination, with `header` (or none) written after SOI. 3
// without a transformer; else its failure.
ResultCode ImxCamera_PanoramaCrop(ComponentManager* manager, Stream* source, Stream* destination, const Rect* rect,
                                  const uint8_t* header, int32_t headerLength);
ResultCode ImxCamera_PanoramaRotate(ComponentManager* manager, Stream* source, Stream* destination, uint32_t code,
                                    const uint8_t* header, int32_t headerLength);
