// EncodeJob: writes a picture into an encoded file or stream band by band.
// The source is an ImageView (read straight from its image, rendered into
// a placement, or taken as YCbCr planes from a decoder-backed JPEG), or
// nothing at all when a band function makes every band. Output goes to a
// file (written as "<target>.tmp" and moved onto the target only by a
// committing EncodeJob_End), a stream of the caller's, or a memory stream
// of the job's own; JPEG outputs may carry an EXIF APP1 segment.
//
// A job runs at once inside EncodeJob_Run, or in timed steps: each tick of
// a one-shot WndTimer encodes at most rowsPerTick rows and arms the next,
// so that the thread stays responsive and may pause, resume or cancel the
// job between bands. Every call on a job belongs to the thread that runs
// it (the one dispatching its timer's messages); requests are only looked
// at between bands, so no lock is needed.
//
// Band rows are top-down; packed rows are DIB-padded, B, G, R (35) at 24
// bits or grey (20) at 8.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec_session.h"
#include "Pixolet/codec/pixel_buffer.h"
#include "Pixolet/codec/row_converter.h"
#include "Pixolet/framework/mem_budget.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/framework/wnd_timer.h"
#include "Pixolet/imaging/block_pool.h"
#include "Pixolet/imaging/exif_app1_writer.h"
#include "Pixolet/imaging/exif_output.h"

struct ImageView;

// ---- Constants --------------------------------------------------------------

// Output rows of one band.
inline constexpr int32_t kEncodeBandRows = 16;
// Initial size of the job's own memory output.
inline constexpr int32_t kEncodeMemoryStreamBytes = 0x8000;
// Room of the APP1 placeholder that the encoder writes after SOI.
inline constexpr int32_t kEncodeExifPlaceholderBytes = 0x4000;
// Bytes of the caller's progress block that the job keeps a copy of.
inline constexpr int32_t kEncodeProgressBlockBytes = 32;
// Appended to the target's name while the output is being written.
inline constexpr WCHAR kEncodeTempSuffix[] = u".tmp";
// Largest output side.
inline constexpr int32_t kEncodeMaxSide = 65535;

// EncodeTarget::outputMode: the caller's stream, always JPEG.
inline constexpr int32_t kEncodeOutputCallersStream = 3;

// The flags word of EncodeJob_Begin.
enum : uint32_t {
  kEncodeRowKindMask = 0xF,
  kEncodeRowsPlanar = 2,       // YCbCr planes as the source decoder delivers them (83-86, 20 for grey)
  kEncodeRowsPacked = 4,       // packed rows: 35 at 24 bits, 20 at 8 bits
  kEncodeNoSourceRows = 0x10,  // the band function makes the pixels
  kEncodeKindMask = 0xFF00,
  kEncodeKindReencode = 0x400,                                   // decode and re-encode: the only kind there is
  kEncodeFlagsPacked = kEncodeKindReencode | kEncodeRowsPacked,  // 0x404
  kEncodeFlagsPlanar = kEncodeKindReencode | kEncodeRowsPlanar,  // 0x402
  kEncodeFlagsBlank = kEncodeKindReencode | kEncodeNoSourceRows | kEncodeRowsPacked,  // 0x414
};

// EncodeJob::runMode.
enum : int32_t {
  kEncodeRunAtOnce = 0,
  kEncodeRunTimed = 1,
  kEncodeRunRefused = 2,
};
// EncodeJob::state.
enum : int32_t {
  kEncodeStateRunning = 0,  // or idle
  kEncodeStatePaused = 1,
  kEncodeStateStopped = 2,
};
// EncodeJob::request.
enum : int32_t {
  kEncodeRequestNone = 0,
  kEncodeRequestPause = 1,
  kEncodeRequestCancel = 2,
};
// EncodeBandReader::renderOption.
enum : int32_t {
  kEncodeRenderBilinear = 1,
  kEncodeRenderNearest = 2,
};

// ---- Records of the caller --------------------------------------------------

// The caller's description of the output; EncodeJob_Begin copies it (and
// the file name) and may write the size the source decoder settled on back.
struct EncodeTarget {
  const WCHAR* fileName;  // its extension gives the file type; NULL for stream outputs
  Stream* stream;         // the caller's output (no file name, or output mode 3)
  int32_t fileType;       // FileType of the caller's stream
  int32_t width;
  int32_t height;
  int32_t bits;        // 24 (B, G, R) or 8 (grey)
  int32_t outputMode;  // kEncodeOutputCallersStream, or anything else
  int32_t unused[2];
};

// Where the source picture lies in the output. Output pixels outside the
// placement are white.
struct EncodeCrop {
  Rect placement;  // output pixels
  int32_t scaleX;  // Q15 source pixels per output pixel
  int32_t scaleY;
  int32_t zero;
};

// What a band function gets: the planes of the band. Each plane's top is
// the band's first output row and its height the band rows shifted right
// by the plane's vertical shift.
struct EncodeBandPlanes {
  int32_t planeCount;  // 1 or 3
  int32_t horizontalShift[3];
  int32_t verticalShift[3];
  PixelBuffer planes[3];
};

// Makes or changes the pixels of one band; non-zero stops the job with it.
// reserved and null are NULL, zero is 0.
typedef int32_t (*EncodeBandFn)(void* reserved, EncodeBandPlanes* planes, int32_t rowKind, int32_t zero, void* null,
                                void* bandUser);
// Percent done; 0 goes on, kResultPaused pauses, any other value stops the
// job with it. progressBlock is the job's copy of the caller's 32 bytes.
typedef int32_t (*EncodeProgressFn)(int32_t percent, void* progressBlock);
// The end (or pause) of a timed job: its result, 0, the completion user.
typedef void (*EncodeCompletionFn)(ResultCode result, int32_t zero, void* completionUser);
// (percent, state, user) as a session's StatusCallback.
typedef void (*EncodeStatusFn)(int32_t percent, int32_t state, void* user);
inline constexpr int32_t kEncodeStatusPercent = 100;
inline constexpr int32_t kEncodeStatusEnded = 3;

// The six words given to EncodeJob_Run; each may be NULL.
struct EncodeJobCallbacks {
  EncodeBandFn band;
  void* bandUser;
  EncodeProgressFn progress;
  const void* progressBlock;  // kEncodeProgressBlockBytes bytes, copied
  EncodeCompletionFn completion;
  void* completionUser;
};

// ---- Records of the job -----------------------------------------------------

// Reads the source rows of a band.
struct EncodeBandReader {
  ImageView* view;
  MemBudget* budget;
  CodecSession* decoder;  // the DeferredImage's session, not owned; NULL for other sources
  int32_t hasPlacement;
  Rect placement;
  int32_t scaleX;  // Q15, 0x8000 until a crop is given
  int32_t scaleY;
  int32_t renderOption;  // kEncodeRender*
  int32_t sourceBits;
};

// The encoder and the band buffers.
struct EncodeEncoderState {
  MemBudget* budget;
  RowConverter* rowConverter;  // 24-bit GIF outputs: B, G, R to palette indexes
  EncodeBandPlanes band;       // pixels NULL until the first tick
  PixelFormat rowFormat;
  int32_t width;
  int32_t height;
  int32_t bits;
  FileType fileType;
  CodecSession* encoder;
  uint8_t* palette;   // GIF outputs: 256 entries of 4 bytes
  uint8_t* indexRow;  // GIF outputs at 24 bits: one band of palette indexes
  int32_t indexStride;
};

// From the caller's budget, zero-filled.
struct EncodeJob {
  MemBudget* budget;
  ImageView* view;
  EncodeBandReader* reader;
  EncodeEncoderState* encoder;
  EncodeTarget target;  // fileName points at the job's own copy
  Stream* output;
  int32_t callersStream;  // 1: the output stream belongs to the caller
  FileType fileType;
  int32_t quality;
  WCHAR* tempName;  // "<target>.tmp", or NULL
  uint32_t flags;
  WndTimer* timer;
  int32_t interval;  // ms between ticks
  int32_t rowsPerTick;
  int32_t rowsDone;
  int32_t state;
  int32_t request;
  int32_t runMode;
  EncodeBandFn bandFn;
  void* bandUser;
  EncodeProgressFn progressFn;
  uint8_t progressBlock[kEncodeProgressBlockBytes];
  EncodeCompletionFn completionFn;
  void* completionUser;
  EncodeStatusFn statusFn;
  void* statusUser;
  int32_t lastPercent;
  ExifWriter* exif;
  WCHAR* targetName;          // the job's copy of target.fileName
  ComponentManager* manager;  // finds the encoder
  int32_t finished;           // 1 once every row was encoded without failure
  ResultCode lastResult;      // of the last run, tick, pause or cancel
};

// ---- Interface ----------------------------------------------------------------

// A zeroed job from the budget: 2 for NULL arguments, 4 when it cannot be
// had.
ResultCode EncodeJob_Create(MemBudget* budget, EncodeJob** job);
// Called with (100, 3, user) when the job is ended and when it is destroyed.
ResultCode EncodeJob_SetStatusCallback(EncodeJob* job, EncodeStatusFn fn, void* user);
// kEncodeRenderNearest draws placed bands with nearest-neighbour sampling,
// any other value bilinear. 2 before EncodeJob_Begin.
ResultCode EncodeJob_SetBandOption(EncodeJob* job, int32_t option);
// Opens the output, the EXIF writer and the encoder and prepares the band
// reader. reserved is not used. pool finds the encoder when there is no
// view. exifState and crop may be NULL. On success with planes from the
// source decoder the size it settled on is written back into target and
// crop. 2 for a NULL job or target, a size outside 1 ... 65535, bits other
// than 8 and 24, or a view picture that does not match an output without
// crop; 3 for an unknown extension or another kind than 4; 4 without
// memory; 0x1008 when the temporary file cannot be made; view, decoder,
// encoder and EXIF failures as they come.
ResultCode EncodeJob_Begin(EncodeJob* job, ImageView* view, int32_t quality, EncodeTarget* target, int32_t reserved,
                           uint32_t flags, BlockPool* pool, ExifOutputState* exifState, EncodeCrop* crop);
// Stores the callbacks and the timing and starts: run mode 0 encodes every
// row before it returns and answers the result; run mode 1 arms the first
// tick and answers 0 (the result comes through the completion function);
// run mode 2 answers 3. Ticks stay on the band grid: rowsPerTick is taken
// down to a multiple of kEncodeBandRows (at least one band). 2 for a NULL
// job, or rowsPerTick below 1 or a negative interval in run mode 1.
ResultCode EncodeJob_Run(EncodeJob* job, const EncodeJobCallbacks* callbacks, int32_t interval, int32_t rowsPerTick,
                         int32_t runMode);
// Timed jobs only (else 3): the next band boundary ends the tick with 8.
// 2 for NULL or a stopped job; 0 for a paused one.
ResultCode EncodeJob_Pause(EncodeJob* job);
// Timed jobs only (else 3): a paused job reports 6 through its completion
// at once and stops; a running one stops at the next band boundary. 2 for
// NULL; 0 for a stopped job.
ResultCode EncodeJob_Cancel(EncodeJob* job);
// Timed jobs only (else 3): a paused job is re-armed and continues with the
// next band. 2 for NULL or a stopped job; 0 for a running one.
ResultCode EncodeJob_Resume(EncodeJob* job);
// Finishes the output; with commit hands it over (the file moved onto the
// target, a stream given to the view). Only a job that encoded every row
// hands over: with commit, an unfinished one answers its last result (1
// when it never ran). Without commit the target stays as it was. The
// temporary file is gone afterwards, except when the old target was
// deleted and the move failed: then the complete output stays under the
// temporary name. 2 for NULL; 0x1000 when the target cannot be replaced;
// 0x1007 when the temporary file does not close properly; encoder, EXIF and
// view failures as they come.
ResultCode EncodeJob_End(EncodeJob* job, int32_t commit);
// Releases everything the job holds (the temporary file is deleted) and the
// job. 0; NULL does nothing.
ResultCode EncodeJob_Destroy(EncodeJob* job);

// The convert session's question whether its output needs an EXIF writer,
// asked with the fields of its session data: 1 when the output is JPEG (the
// output file's extension says so; without a file, when there is no output
// stream or its type is JPEG) and either exif exists with its thumbnail
// flag set or the source view reads a JPEG stream whose header segments can
// be read; else 0.
int32_t EncodeJob_NeedsExif(const WCHAR* outputPath, Stream* outputStream, FileType outputType, const ExifOutput* exif,
                            ImageView* source);

// Internal steps, exposed for the timer and for tests.
ResultCode EncodeJob_Schedule(EncodeJob* job);
ResultCode EncodeJob_Rearm(EncodeJob* job);
ResultCode EncodeJob_StepReencode(EncodeJob* job);
int EncodeJob_OnTimerReencode(void* job);
