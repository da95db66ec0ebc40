// ImxCameraSession (component 0x9084030b): turns the rows of one camera
// frame into a JPEG file or stream with an EXIF APP1 segment and a
// thumbnail. A capture runs ModeSet -> CaptureBegin (temporary file, encoder,
// APP1 placeholder, thumbnail maker) -> RowsWrite -> CaptureEnd (the
// finished file replaces the target) -> SetExif (the APP1 written into the
// target in place of the placeholder).
//
// Photos are the user's data: the temporary file becomes the target only
// when every row of the picture reached the encoder and the encoder
// finished the file; the replacement is atomic, so at every moment either
// the old or the new photo is on disk.
#pragma once

#include <cstdint>

#include "Pixolet/imaging/color_ycbcr.h"
#include "Pixolet/imaging/exif_app1_writer.h"
#include "Pixolet/imaging/line_scaler.h"
#include "Pixolet/session/session.h"

struct ThumbMaker;
struct ImxPhotoFrame;
struct ImxPanoramaRecord;

// Camera modes.
enum : int32_t {
  kCameraModePlain = 1,
  kCameraModePhotoFrame = 2,
  kCameraModeEffect = 3,
  kCameraModePanorama = 4,
};

inline constexpr int32_t kCameraZoomNone = 1000;  // thousandths
inline constexpr int32_t kCameraPathChars = 256;  // target and temporary path buffers
inline constexpr WCHAR kCameraTempSuffix[] = u".tmp";
inline constexpr int32_t kCameraTempSuffixChars = 4;
// Longest target path: the temporary name and its terminator fit the buffer.
inline constexpr int32_t kCameraMaxPathChars = kCameraPathChars - kCameraTempSuffixChars - 1;
inline constexpr int32_t kCameraDefaultQuality = 85;
inline constexpr int32_t kCameraPelsPerMeter = 11811;  // 300 dots per inch
inline constexpr int32_t kCameraMinExifRoom = 1024;
// The APP1 length field is 16-bit: a segment is at most 65,537 bytes.
inline constexpr int32_t kCameraMaxExifRoom = 0xFFFF + 2;
inline constexpr int32_t kCameraMinThumbnailSide = 4;
inline constexpr int32_t kCameraScalerBandRows = 3;

// The sixteen words of slot 9.
struct ImxCameraInfo {
  int32_t previewWidth;
  int32_t previewHeight;
  int32_t captureWidth;
  int32_t captureHeight;
  int32_t unused;
  PixelFormat inputFormat;
  int32_t mode;
  int32_t zoom;  // thousandths
  int32_t panorama[8];
};
static_assert(sizeof(ImxCameraInfo) == 16 * sizeof(int32_t));

// One capture's encoder and output (Plat_Alloc, zero-filled).
struct ImxCameraWriter {
  ComponentObject* encoder;
  Stream* stream;
  int32_t rowsWritten;
  int32_t callerStream;  // 1: the stream is the caller's and stays open
  ExifWriter* exifWriter;  // finished on close (panorama)
  int32_t width;
  int32_t stride;  // of 24-bit rows
  // The panorama preview (mode 4 with thumbnails): every previewFactor-th
  // row and pixel, encoded into a memory stream.
  int32_t previewFactor;
  Stream* previewStream;
  ComponentObject* previewEncoder;
  uint8_t* previewRow;  // decimated row (factor above 1)
  int32_t previewRowsWritten;
  int32_t previewWidth;
  int32_t previewHeight;  // announced to the preview encoder
  ImxSession* session;
};

// The capture record of the plain mode, kept across captures.
struct ImxCaptureRecord {
  int32_t singleCall;  // 1: all rows come in one RowsWrite
  int32_t rowsReceived;
  int32_t rowsHanded;  // rows given to the encoder
  int32_t effectType;
  ImxCameraWriter* writer;
  ImxPhotoFrame* photoFrame;  // mode 2
  intptr_t effectValue;
  uint8_t* bandBuffer;
  int32_t bandRows;
  LineScaler* scaler;  // of a zoomed capture
  Rect crop;           // source pixels
  uint8_t* rowBuffer;  // one 24-bit row of the capture width
  int32_t rowBufferBytes;
};

// The camera session's variant record (from the document's budget).
struct ImxCameraState {
  int32_t mode;
  ImxCameraInfo info;
  uint8_t* preview;  // 24-bit B, G, R rows, first row first
  int32_t previewWidth;
  int32_t previewHeight;
  PixelFormat inputFormat;
  PixelFormat captureFormat;
  int32_t captureQuality;
  WCHAR* targetPath;  // kCameraPathChars each
  WCHAR* tempPath;
  ImxCaptureRecord* capture;
  Stream* callerStream;
  YCbCrTables* ycbcr;
  ExifWriter* exifWriter;
  ThumbMaker* thumbMaker;
  Stream* thumbStream;
  int32_t encodedWidth;
  int32_t encodedHeight;
  int32_t committed;  // the last capture ended with its file complete
  MemBudget* budget;
  ComponentManager* manager;
  ImxPanoramaRecord* panorama;  // the mode record in mode 4 (in place of `capture`)
};

// Slot arguments of the camera's own slots.
typedef ResultCode (*ImxCameraModeSetFn)(ImxSession* session, int32_t previewWidth, int32_t previewHeight,
                                         PixelFormat inputFormat, int32_t mode, int32_t value);
typedef ResultCode (*ImxCameraBeginFileFn)(ImxSession* session, int32_t width, int32_t height, PixelFormat inputFormat,
                                           int32_t singleCall, const WCHAR* targetPath, const int32_t* quality);
typedef ResultCode (*ImxCameraBeginStreamFn)(ImxSession* session, int32_t width, int32_t height,
                                             PixelFormat inputFormat, int32_t singleCall, Stream* stream,
                                             intptr_t spare, const int32_t* quality);
typedef ResultCode (*ImxCameraRowsWriteFn)(ImxSession* session, int32_t count, const uint8_t* rows);
typedef ResultCode (*ImxCameraZoomSetFn)(ImxSession* session, int32_t zoom);
typedef ResultCode (*ImxCameraFrameProcessFn)(ImxSession* session, const uint8_t* pixels);
typedef ResultCode (*ImxCameraFrameFileSetFn)(ImxSession* session, const WCHAR* path);
typedef ResultCode (*ImxCameraFrameStreamSetFn)(ImxSession* session, Stream* stream, uint32_t fileType);
typedef ResultCode (*ImxCameraPanoramaBeginFileFn)(ImxSession* session, int32_t direction, int32_t shotWidth,
                                                   int32_t shotHeight, const int32_t* quality, int32_t value1,
                                                   int32_t value2, const WCHAR* targetPath);
typedef ResultCode (*ImxCameraPanoramaBeginStreamFn)(ImxSession* session, int32_t direction, int32_t shotWidth,
                                                     int32_t shotHeight, const int32_t* quality, int32_t value1,
                                                     int32_t value2, Stream* stream);
typedef ResultCode (*ImxCameraPanoramaShotAddFn)(ImxSession* session, uint8_t* pixels);
typedef ResultCode (*ImxCameraThumbnailSetFn)(ImxSession* session, int32_t room, int32_t wanted, int32_t maxWidth,
                                              int32_t maxHeight);

// Slots 41-54 after the shared 0-40.
struct ImxCameraTable {
  ImxSessionTable shared;
  ImxCameraPanoramaBeginFileFn PanoramaBeginFile;      // 41
  ImxCameraPanoramaBeginStreamFn PanoramaBeginStream;  // 42
  ImxSlotFn PanoramaCancel;                            // 43
  ImxSlotFn PanoramaEnd;                               // 44
  ImxCameraPanoramaShotAddFn PanoramaShotAdd;          // 45
  ImxCameraFrameProcessFn FrameProcess;   // 46
  ImxCameraBeginFileFn CaptureBeginFile;  // 47
  ImxCameraBeginStreamFn CaptureBeginStream;  // 48
  ImxSlotFn CaptureEnd;                   // 49
  ImxCameraRowsWriteFn CaptureRowsWrite;  // 50
  ImxCameraZoomSetFn ZoomSet;             // 51
  ImxCameraFrameFileSetFn FrameFileSet;      // 52
  ImxCameraFrameStreamSetFn FrameStreamSet;  // 53
  ImxCameraThumbnailSetFn ThumbnailSet;   // 54
};
inline constexpr int32_t kImxCameraSlotCount = 55;
static_assert(sizeof(ImxCameraTable) == kImxCameraSlotCount * sizeof(void*));

// The camera's table of a session object (slot 40 read as ModeSet).
inline const ImxCameraTable* ImxCamera_Table(ImxSession* session) {
  return reinterpret_cast<const ImxCameraTable*>(session->table);
}
inline ImxCameraModeSetFn ImxCamera_ModeSetSlot(ImxSession* session) {
  return reinterpret_cast<ImxCameraModeSetFn>(session->table->slot40);
}

// The creator registered for 0x9084030b. 2 without a manager, engine or
// budget; 4 without memory.
ResultCode ImxCameraSession_Create(ComponentManager* manager, ComponentObject** out);
void ImxCameraSession_FillTable(ImxCameraTable* table);

// Slots.
ResultCode ImxCameraGetId(ImxSession* session, uint32_t* id);
ResultCode ImxCameraGetInfo(ImxSession* session, void* out);
ResultCode ImxCameraInit(ImxSession* session);
ResultCode ImxCameraModeSet(ImxSession* session, int32_t previewWidth, int32_t previewHeight, PixelFormat inputFormat,
                            int32_t mode, int32_t value);
ResultCode ImxCameraZoomSet(ImxSession* session, int32_t zoom);
ResultCode ImxCameraThumbnailSet(ImxSession* session, int32_t room, int32_t wanted, int32_t maxWidth,
                                 int32_t maxHeight);
ResultCode ImxCameraCaptureBeginFile(ImxSession* session, int32_t width, int32_t height, PixelFormat inputFormat,
                                     int32_t singleCall, const WCHAR* targetPath, const int32_t* quality);
ResultCode ImxCameraCaptureBeginStream(ImxSession* session, int32_t width, int32_t height, PixelFormat inputFormat,
                                       int32_t singleCall, Stream* stream, intptr_t spare, const int32_t* quality);
ResultCode ImxCameraCaptureRowsWrite(ImxSession* session, int32_t count, const uint8_t* rows);
ResultCode ImxCameraCaptureEnd(ImxSession* session);
ResultCode ImxCameraSetExif(ImxSession* session, const ExifInfo* record, int32_t flag, int32_t thumbnailWidth,
                            int32_t thumbnailHeight);

// Internal operations.
// The JPEG encoder of every camera output: the best by type and priority,
// passing over the library's own encoder; 0 when there is none.
uint32_t ImxCamera_ChooseEncoder(ComponentManager* manager);
// The state of a camera session's data, or NULL.
ImxCameraState* ImxCamera_State(ImxSession* session);
// The redraw hook: the preview centred in the output through the
// OutputDesc's acquire, present and release callbacks.
ResultCode ImxCamera_Redraw(ImxSessionData* data, intptr_t argument);
// The variant release hook: frees the state and everything it holds; a
// capture that never ended has its temporary file removed.
void ImxCamera_ReleaseState(ImxSessionData* data);
ResultCode ImxCamera_OpenWriterFile(const WCHAR* path, int32_t width, int32_t height, int32_t quality,
                                    ImxSession* session, ImxCameraWriter** out);
ResultCode ImxCamera_OpenWriterStream(Stream* stream, int32_t width, int32_t height, int32_t quality,
                                      ImxSession* session, ImxCameraWriter** out);
// The band function of a capture's LineScaler (user = the state): each
// scaled row, blended with the photo frame in mode 2, to the thumbnail
// maker and the encoder.
ResultCode ImxCamera_RowSink(uint8_t* band, int32_t rows, void* user);
// The encoder's WriteRows of count 24-bit rows; rows written += count.
ResultCode ImxCamera_WriterWrite(ImxCameraWriter* writer, const uint8_t* rows, int32_t count);
// Releases the encoder (finishing the JPEG), closes the stream unless it is
// the caller's, patches the height to the rows written when asked, frees
// the writer. The first failure: the encoder's, 0x1007 when the file did
// not close with every byte on it, the patch's.
ResultCode ImxCamera_CloseWriter(const WCHAR* path, ImxCameraWriter* writer, int32_t patchHeight);
// Closes a finished thumbnail stream and discards an unfinished maker.
void ImxCamera_DropThumbnail(ImxCameraState* state);
// The target and temporary path buffers: the target copied into both,
// ".tmp" appended to the second. 2 for a path longer than
// kCameraMaxPathChars, 4 without memory.
ResultCode ImxCamera_SetPaths(ImxCameraState* state, const WCHAR* target);
void ImxCamera_FreePaths(ImxCameraState* state);
