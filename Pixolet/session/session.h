// The sessions of Pixolet and its library interface.
//
// A session is a component of the ComponentManager (ids 0x90840300 view,
// 0x90840302 convert, 0x9084030b camera) whose interface table of slots
// lies inside the object; every slot takes the session first and answers a
// ResultCode. The sessions of one manager share one ImxSessionData (manager
// property 0x90800000) with the document they work on; behind them stands
// one ImxEngine (property 0x90800001) whose MemBudget all session memory
// comes from. The five exports of the library close this header.
//
// Module headers: imx_engine.h, imx_session.h (shared slots, hand-over),
// imx_session_data.h, imx_document.h, imx_camera.h (the camera session),
// thumb_maker.h, jpeg_patch.h, pixolet_exports.h, reg_read_string.h.
#pragma once

#include <cstdint>

#include "Pixolet/codec/exif_info.h"
#include "Pixolet/codec/pixel_buffer.h"
#include "Pixolet/framework/framework.h"
#include "Pixolet/framework/mem_budget.h"
#include "Pixolet/imaging/block_pool.h"
#include "Pixolet/imaging/exif_output.h"
#include "Pixolet/imaging/imaging.h"
#include "Pixolet/imaging/progress.h"

struct ImxSession;
struct ImxSessionData;
struct ImxDocument;
struct ImxEngine;
// The view model and the display canvas of a document: made by the view
// and convert sessions; a camera document has neither.
struct ImageView;
struct DisplayCanvas;
struct EncodeJob;

// ---------------------------------------------------------------------------
// Callbacks of session users

// (percent, state, user): state 1 while converting, 3 when an apply ends.
typedef void (*StatusCallback)(int32_t percent, int32_t state, void* user);
inline constexpr int32_t kStatusConverting = 1;
inline constexpr int32_t kStatusApplyEnded = 3;
// The end of an asynchronous apply: its result and the completion user.
typedef void (*ImxCompletionFn)(ResultCode result, void* user);

// The slot-10 record: two notification functions and their user word.
typedef int32_t (*ImxNotifyFn)(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, void* user);
typedef int32_t (*ImxNotifyValueFn)(intptr_t value, void* user, intptr_t other, void* record);
struct ImxCallbackRecord {
  ImxNotifyFn notify;
  ImxNotifyValueFn notifyValue;
  void* user;
};

// ---------------------------------------------------------------------------
// Slot records

// Slot 0: what to open.
enum : int32_t {
  kImxOpenBlank = 1,   // blank {width, height, colour}
  kImxOpenPath = 2,    // path
  kImxOpenStream = 4,  // stream
};
struct ImxOpenRecord {
  int32_t type;
  union {
    struct {
      int32_t width;
      int32_t height;
      ColorWord colour;
    } blank;
    const WCHAR* path;
    Stream* stream;
  };
};

// Slot 14 and 30 target types.
enum : int32_t {
  kImxTargetPath = 1,
  kImxTargetStream = 2,
  kImxTargetUnsupported = 4,
};
// The target of a stream apply.
struct ImxStreamTarget {
  Stream* stream;
  uint32_t fileType;  // FileType
};

// Slot 26: what the view shows.
struct ImxImageInfo {
  int32_t imageWidth;
  int32_t imageHeight;
  Rect source;    // the view's source rectangle, rounded to whole pixels
  int32_t zoom;   // thousandths
  int32_t fitMode;
  uint8_t rotation;  // 0, 1 (90), 2 (180), 3 (270)
};

// ---------------------------------------------------------------------------
// The slot table

typedef ResultCode (*ImxSlotFn)(ImxSession* session);
// A slot whose arguments differ by kind, called through the kind's own type.
typedef void (*ImxAnySlotFn)();
typedef ResultCode (*ImxOpenFn)(ImxSession* session, const ImxOpenRecord* record);
typedef ResultCode (*ImxGetIdFn)(ImxSession* session, uint32_t* id);
typedef ResultCode (*ImxGetVersionFn)(ImxSession* session, uint32_t* major, uint32_t* minor, uint32_t* build,
                                      WCHAR* text, uint32_t textChars);
typedef ResultCode (*ImxSetOutputFn)(ImxSession* session, const OutputDesc* desc);
typedef ResultCode (*ImxRedrawFn)(ImxSession* session, intptr_t argument);
typedef ResultCode (*ImxGetInfoFn)(ImxSession* session, void* out);
typedef ResultCode (*ImxSetCallbacksFn)(ImxSession* session, const ImxCallbackRecord* record);
typedef ResultCode (*ImxWordsFn)(ImxSession* session, const int32_t* words);
typedef ResultCode (*ImxOutFlagFn)(ImxSession* session, int32_t* flag);
typedef ResultCode (*ImxApplyFn)(ImxSession* session, int32_t targetType, void* target, const int32_t* options,
                                 uint32_t targetId, StatusCallback status, void* statusUser, ImxSession** out);
typedef ResultCode (*ImxConvertToFn)(ImxSession* session, uint32_t targetId, ImxSession** out);
typedef ResultCode (*ImxLocateFn)(ImxSession* session, const POINT* point, int32_t useImageSize);
typedef ResultCode (*ImxWordFn)(ImxSession* session, intptr_t word);
typedef ResultCode (*ImxBackgroundFn)(ImxSession* session, const uint32_t* words);
typedef ResultCode (*ImxImageInfoFn)(ImxSession* session, ImxImageInfo* out);
typedef ResultCode (*ImxLoadFn)(ImxSession* session, int32_t type, void* argument);
typedef ResultCode (*ImxApplyAsyncFn)(ImxSession* session, int32_t targetType, void* target, const int32_t* options,
                                      uint32_t targetId, ImxCompletionFn completion, void* completionUser);
typedef ResultCode (*ImxGetExifFn)(ImxSession* session, ExifInfo** out);
typedef ResultCode (*ImxSetExifFn)(ImxSession* session, const ExifInfo* record, int32_t flag, int32_t width,
                                   int32_t height);

// Slots 0-40 of every session. Slots whose arguments belong to one kind
// only are kept as ImxSlotFn and called through that kind's own type.
struct ImxSessionTable {
  ImxOpenFn Open;                     // 0
  ImxSlotFn Release;                  // 1
  ImxGetIdFn GetId;                   // 2
  ImxGetVersionFn GetVersion;         // 3
  ImxSlotFn slot4;                    // 4
  ImxSlotFn HandleInput;              // 5
  ImxSetOutputFn SetOutput;           // 6
  ImxSlotFn slot7;                    // 7
  ImxRedrawFn Redraw;                 // 8
  ImxGetInfoFn GetInfo;               // 9
  ImxSetCallbacksFn SetCallbacks;     // 10
  ImxWordsFn SetOptions;              // 11
  ImxOutFlagFn IsCanvasReady;         // 12
  ImxSlotFn slot13;                   // 13
  ImxApplyFn Apply;                   // 14
  ImxConvertToFn ConvertTo;           // 15
  ImxSlotFn slot16;                   // 16
  ImxSlotFn slot17;                   // 17 (empty)
  ImxSlotFn slot18;                   // 18
  ImxSlotFn ImageToDisplay;           // 19
  ImxSlotFn DisplayToImage;           // 20
  ImxSlotFn SetFitMode;               // 21
  ImxLocateFn LocatePoint;            // 22
  ImxSlotFn Zoom;                     // 23
  ImxWordFn SetCanvasMode;            // 24
  ImxBackgroundFn SetBackground;      // 25
  ImxImageInfoFn GetImageInfo;        // 26
  ImxSlotFn Init;                     // 27
  ImxLoadFn Load;                     // 28
  ImxSlotFn GetZero;                  // 29
  ImxApplyAsyncFn ApplyAsync;         // 30
  ImxSlotFn Pause;                    // 31
  ImxOutFlagFn Cancel;                // 32
  ImxSlotFn Resume;                   // 33
  ImxWordsFn SetDocParams;            // 34
  ImxSlotFn DropDecoders;             // 35
  ImxWordFn SetWord34;                // 36
  ImxGetExifFn GetExif;               // 37
  ImxSetExifFn SetExif;               // 38
  ImxSlotFn slot39;                   // 39 (empty)
  ImxAnySlotFn slot40;                // 40: view rotate, convert output size, camera mode set
};
inline constexpr int32_t kImxSharedSlotCount = 41;
static_assert(sizeof(ImxSessionTable) == kImxSharedSlotCount * sizeof(void*));

// The session object's head; the kind's slot table follows it in the same
// allocation and `table` points there.
struct ImxSession {
  const ImxSessionTable* table;
  uint32_t componentId;
  ComponentManager* manager;
  ImxSessionData* data;  // NULL until slot 0 succeeds
};

// ---------------------------------------------------------------------------
// Engine, session data and document

// The two setting words of a PixHandle.
struct ImxSettings {
  int32_t memoryLimitKiB;
  int32_t viewStep;
};

// What image views keep between loads.
struct ImxDecoderCache {
  BlockPool* pool;
  Stream* stream;
  Image image;
};

struct ImxEngine {
  ImxSettings* settings;  // the PixHandle's
  ImxDecoderCache decoderCache;
  MemBudget* budget;
  ProgressRange progressRelay;  // a document's load progress; no receiver
};

// Hooks a session kind installs in the data at its slot 27.
typedef ResultCode (*ImxDecodeEventHook)(intptr_t event, intptr_t argument, ImxSession* session);
typedef ResultCode (*ImxApplyHook)(ImxSession* session, intptr_t argument);
typedef ResultCode (*ImxPreConvertHook)(ImxSession* session);
typedef void (*ImxVariantReleaseHook)(ImxSessionData* data);
struct ImxOutputWords;
typedef ResultCode (*ImxGeometryHook)(ImxSession* session, ImxOutputWords* words, int32_t changed,
                                      ImxDocument* document);
typedef ResultCode (*ImxRedrawHook)(ImxSessionData* data, intptr_t argument);
typedef ResultCode (*ImxLocateHook)(ImxSession* session, int32_t x, int32_t y);

// The view session's input state.
struct ImxViewInput {
  int32_t pointerState;  // 16: idle
  int32_t lastPointerX;
  int32_t lastPointerY;
  int32_t keyStep;  // the view step setting
  int32_t lastKeyEvent;
};
inline constexpr int32_t kImxPointerIdle = 16;

// The thumbnail settings of the camera session (slot 54).
struct ImxThumbnailSettings {
  int32_t enabled;
  int32_t exifRoom;  // bytes of the APP1 placeholder
  int32_t wanted;
  int32_t maxWidth;
  int32_t maxHeight;
};

struct ImxSessionData {
  int32_t references;  // one per session that joined
  uint32_t ownerId;    // component id of the session that owns the data
  ImxDocument* document;
  ImxDecodeEventHook decodeEvent;
  ImxApplyHook applyAsync;
  ImxApplyHook applySync;
  ImxPreConvertHook beforeConversion;
  ImxVariantReleaseHook variantRelease;
  ImxGeometryHook geometry;
  ImxRedrawHook redraw;
  ImxLocateHook locate;
  void* variant;  // the kind's record: camera state, convert settings, view state
  ImxViewInput viewInput;
  EncodeJob* applyJob;
  uint32_t targetId;  // the kind an apply hands over to
  StatusCallback status;
  void* statusUser;
  int32_t progressState;
  int32_t quality;
  WCHAR* outputPath;  // from the budget
  Stream* outputStream;
  uint32_t outputFileType;
  ImxCompletionFn completion;
  void* completionUser;
  int32_t busy;  // 1 while an apply runs
  int32_t options[2];
  intptr_t callerWord;
  ExifOutputState exif;
  ImxThumbnailSettings thumbnails;
  ComponentManager* manager;
  int32_t targetType;
  uint32_t handOverId;  // the kind being opened by a hand-over, 0 outside one
};

// Thunks of the document: each calls the matching callback of the
// OutputDesc copy with the copy's user last.
typedef int32_t (*ImxPresentThunk)(uint8_t* buffer, const Rect* rect, const OutputDesc* copy);
typedef int32_t (*ImxAcquireThunk)(uint8_t** buffer, int32_t* bytes, int32_t* value, const Rect* rect,
                                   const OutputDesc* copy);
typedef int32_t (*ImxReleaseThunk)(uint8_t* buffer, const OutputDesc* copy, int32_t value);
typedef int32_t (*ImxPrepareThunk)(uint8_t* buffer, const int32_t* size, PixelFormat format, int32_t stride,
                                   const Rect* rect, const OutputDesc* copy);
typedef int32_t (*ImxNotifyThunk)(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                                  const ImxCallbackRecord* record);
typedef int32_t (*ImxNotifyValueThunk)(intptr_t value, intptr_t other, const ImxCallbackRecord* record);

// The group of output words a display canvas is given.
struct ImxOutputWords {
  int32_t width;
  int32_t height;
  PixelFormat pixelFormat;
  void* ownerWord;
  ImxPresentThunk present;
  ImxAcquireThunk acquire;
  ImxReleaseThunk release;
  ImxNotifyThunk notify;
  ImxNotifyValueThunk notifyValue;
  ImxPrepareThunk prepare;
  int32_t docParams[3];  // slot 34
  OutputDesc* outputCopy;  // from the budget, made at the first slot 6
  ImxCallbackRecord* callbackCopy;  // from the budget, made at the first slot 10
};

// The background record of slot 25.
struct ImxBackground {
  uint32_t colour;  // always 0xFF in the top byte
  uint32_t words[4];
};

struct ImxDocument {
  ImxSettings* settings;  // the engine's
  ImxOutputWords output;
  BlockPool* pool;  // memory limit 0x10000
  MemBudget* budget;  // the engine's
  ImageView* view;
  ImxDecoderCache* decoderCache;  // the engine's
  int32_t canvasMode;  // 1 at creation
  DisplayCanvas* canvas;
  ImxBackground background;
  int32_t rotation;  // degrees 0, 90, 180 or 270: what the view session's slot 40 asked for
};

// ---------------------------------------------------------------------------
// The library's handle and exports

struct PixHandle {
  ComponentManager* manager;
  ImxSession* currentSession;  // only during SaveFile or ResizeFile
  ImxSettings settings;
};

#define PIXOLET_EXPORT extern "C" __attribute__((visibility("default")))

PIXOLET_EXPORT PixHandle* Pixolet_Init();
PIXOLET_EXPORT BOOL Pixolet_SaveFile(PixHandle* handle, const WCHAR* path, int width, int height, const void* pixels,
                                     int pixelFormat, int quality, HMODULE module, float zoom);
PIXOLET_EXPORT BOOL Pixolet_ResizeFile(PixHandle* handle, const WCHAR* sourcePath, const WCHAR* targetPath, int width,
                                       int height, int quality);
PIXOLET_EXPORT void Pixolet_Uninit(PixHandle* handle);
PIXOLET_EXPORT BOOL Pixelet_GetExifInfo(const WCHAR* path, uint16_t* pixelX, uint16_t* pixelY);

// The exports as the caller binds them with GetProcAddressW.
typedef PixHandle* (*PixoletInitFn)();
typedef BOOL (*PixoletSaveFileFn)(PixHandle*, const WCHAR*, int, int, const void*, int, int, HMODULE, float);
typedef BOOL (*PixoletResizeFileFn)(PixHandle*, const WCHAR*, const WCHAR*, int, int, int);
typedef void (*PixoletUninitFn)(PixHandle*);
typedef BOOL (*PixeletGetExifInfoFn)(const WCHAR*, uint16_t*, uint16_t*);
