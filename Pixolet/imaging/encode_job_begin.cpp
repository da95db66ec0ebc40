// EncodeJob_Begin: the output (temporary file, caller's stream or memory),
// the source and its decoder, the EXIF writer and the encoder.
#include <climits>
#include <cstring>

#include "Pixolet/codec/file_type.h"
#include "Pixolet/framework/plat_string.h"
#include "Pixolet/imaging/deferred_image.h"
#include "Pixolet/imaging/encode_job.h"
#include "Pixolet/imaging/encode_job_internal.h"
#include "Pixolet/imaging/fixed.h"
#include "Pixolet/imaging/format_sampling.h"
#include "Pixolet/imaging/image_io.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/palette.h"

namespace {

using encode_job::ReleaseBegun;

// Prepares an encode job without encoding a row: it opens the output, learns about the view's
// picture, readies EXIF data and builds a band reader and an encoder session, all hung on the
// EncodeJob. BeginSteps keeps a fixed order: the flags depend on output type and source, a crop
// may change the output size, and the encoder is opened with the size and row format that result.
// A failing step ends the chain, and EncodeJob_Begin releases whatever was made. A separate query
// tells whether a JPEG output would have EXIF to carry.
constexpr int32_t kQualityMin = 1;
constexpr int32_t kQualityMax = 100;
constexpr int32_t kBmpOptionOn = 1;

// What Begin learns of the source picture.
struct SourceFacts {
  Image image = nullptr;
  int32_t deferred = 0;
  Stream* stream = nullptr;
  FileType type = kFileTypeUnknown;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;
};

uint32_t RowKind(uint32_t flags) { return flags & kEncodeRowKindMask; }
uint32_t WithRowKind(uint32_t flags, uint32_t kind) { return (flags & ~kEncodeRowKindMask) | kind; }
PixelFormat PackedFormat(int32_t bits) { return bits == 8 ? kPixelFormatGrey8 : kPixelFormatBgr24; }
// A range test, so it relies on the planar YCbCr formats having consecutive values from 440 to
// 420; another format placed between them would count as planar.
bool IsPlanarYcc(PixelFormat f) { return f >= kPixelFormatYCbCr440 && f <= kPixelFormatYCbCr420; }

bool ValidTarget(const EncodeTarget* t) {
  return t->width >= 1 && t->width <= kEncodeMaxSide && t->height >= 1 && t->height <= kEncodeMaxSide &&
         (t->bits == 8 || t->bits == 24);
}

// name followed by suffix (may be NULL), from the budget.
WCHAR* JoinName(MemBudget* budget, const WCHAR* name, const WCHAR* suffix) {
  const size_t n = Plat_WcsLen(name);
  const size_t m = suffix ? Plat_WcsLen(suffix) : 0;
  // The budget takes its size as int32_t, so the bytes have to stay within INT32_MAX, terminator
  // included. A name of 5 and a suffix of 4 characters need 5 + 4 + 1 = 10 WCHARs, with the
  // terminator at index 9.
  if (n + m + 1 > static_cast<size_t>(INT32_MAX) / sizeof(WCHAR)) return nullptr;
  auto* joined = static_cast<WCHAR*>(MemBudget_Alloc(budget, static_cast<int32_t>((n + m + 1) * sizeof(WCHAR)), 0));
  if (!joined) return nullptr;
  std::memcpy(joined, name, n * sizeof(WCHAR));
  if (m) std::memcpy(joined + n, suffix, m * sizeof(WCHAR));
  joined[n + m] = 0;
  return joined;
}

ResultCode CopyTarget(EncodeJob* job, const EncodeTarget* target) {
  job->target = *target;
  // The caller's pointer is dropped before the copy is tried, so a job that runs out of memory
  // here keeps no pointer into the caller's string. The stream pointer stays shared with the
  // caller.
  job->target.fileName = nullptr;
  if (!target->fileName) return kResultOk;
  job->targetName = JoinName(job->budget, target->fileName, nullptr);
  if (!job->targetName) return kResultNoMemory;
  job->target.fileName = job->targetName;
  return kResultOk;
}

ResultCode OpenOutput(EncodeJob* job) {
  const EncodeTarget& t = job->target;
  // This mode wins over a file name and over the target's own file type: the output is then JPEG
  // whatever the target says.
  if (t.outputMode == kEncodeOutputCallersStream) {
    if (!t.stream) return kResultBadArgument;
    job->output = t.stream;
    job->callersStream = 1;
    job->fileType = kFileTypeJpeg;
    return kResultOk;
  }
  if (t.fileName) {
    job->fileType = FileType_FromExtension(t.fileName);
    if (job->fileType == kFileTypeUnknown) return kResultNotSupported;
    // Rows go to a temporary file, so the target stays intact until EncodeJob_End moves the result
    // over it. The target may be the very file the view is still being read from.
    job->tempName = JoinName(job->budget, t.fileName, kEncodeTempSuffix);
    if (!job->tempName) return kResultNoMemory;
    job->output = Stream_OpenFile(job->tempName, kOpenReadWriteCreate);
    return job->output ? kResultOk : kResultOpenFailed;
  }
  if (t.stream) {
    job->output = t.stream;
    job->callersStream = 1;
    job->fileType = t.fileType;
    return kResultOk;
  }
  job->output = Stream_OpenMemory(nullptr, kEncodeMemoryStreamBytes);
  if (!job->output) return kResultNoMemory;
  job->fileType = kFileTypeJpeg;
  return kResultOk;
}

// Makes sure the view has a picture and finds the encoder's manager.
ResultCode PrepareSource(EncodeJob* job, BlockPool* pool, SourceFacts* facts) {
  // Without a view the facts keep their defaults, so later steps see a source that is not deferred
  // and has no stream and no size.
  if (!job->view) {
    job->manager = BlockPool_GetRegistry(pool);
    return kResultOk;
  }
  job->manager = BlockPool_GetRegistry(job->view->pool);
  ResultCode r = ImageView_PrepareDecoder(job->view, 0);
  ImageSourceInfo info;
  std::memset(&info, 0, sizeof info);
  if (r == kResultOk) r = ImageView_GetSourceInfo(job->view, &info);
  if (r != kResultOk) return r;
  facts->image = info.image;
  facts->deferred = Image_IsDeferred(info.image);
  facts->stream = info.stream;
  facts->type = info.fileType;
  if (facts->image) Image_GetSize(facts->image, &facts->width, &facts->height, &facts->bits);
  return kResultOk;
}

ResultCode PrepareExif(EncodeJob* job, ExifOutputState* exifState, const SourceFacts& facts) {
  if (job->fileType != kFileTypeJpeg || !exifState) return kResultOk;
  // EXIF data supplied by the caller has priority; only without it is a source JPEG scanned for
  // its own. With neither, job->exif stays null and the output gets no header bytes.
  if (exifState->output) {
    job->exif = ExifWriter_Create(job->manager, job->budget);
    if (!job->exif) return kResultNoMemory;
    const ResultCode r = ExifWriter_BuildApp1(job->exif, exifState->output);
    if (r != kResultOk) return r;
  } else if (facts.stream && facts.type == kFileTypeJpeg) {
    job->exif = ExifWriter_Create(job->manager, job->budget);
    if (!job->exif) return kResultNoMemory;
    const int32_t position = Stream_Tell(facts.stream);
    const ResultCode r = ExifWriter_ScanJpeg(job->exif, facts.stream);
    // The stream belongs to the view's source, so its position goes back before the result is
    // looked at, also after a failed scan. A negative position could not be told and is not
    // restored.
    if (position >= 0) Stream_Seek(facts.stream, kSeekBegin, position);
    if (r != kResultOk) return r;
  }
  if (job->exif) ExifWriter_InsertThumb(job->exif, exifState->thumbnailBytes, exifState->thumbnailLength);
  return kResultOk;
}

// Packed rows unless a decoder-backed source goes into a JPEG output.
uint32_t SettleFlags(const EncodeJob* job, uint32_t flags, const SourceFacts& facts) {
  // The caller's kind and row kind survive this test only when a deferred picture goes into a
  // JPEG. Otherwise just kEncodeNoSourceRows is kept, and the rest becomes a packed re-encode.
  if (!facts.deferred || job->fileType != kFileTypeJpeg)
    flags = (flags & kEncodeNoSourceRows) | kEncodeKindReencode | kEncodeRowsPacked;
  const EncodeTarget& t = job->target;
  // Judged from the target again, as job->fileType is not enough: in caller's stream mode it is
  // JPEG even when the target names another type, and such a job falls back to packed rows.
  const bool jpegTarget =
      t.fileName ? FileType_FromExtension(t.fileName) == kFileTypeJpeg : (!t.stream || t.fileType == kFileTypeJpeg);
  if (!(jpegTarget && facts.stream && facts.deferred)) flags = WithRowKind(flags, kEncodeRowsPacked);
  return flags;
}

// The deferred image's decoder set to the whole picture at full size.
ResultCode TakeDecoder(EncodeBandReader* reader, const SourceFacts& facts) {
  // Without a deferred picture reader->decoder stays null from the memset in MakeReader, and the
  // later format steps do nothing.
  if (!facts.deferred || !facts.stream) return kResultOk;
  ResultCode r = DeferredImage_GetDecoder(facts.image, &reader->decoder);
  int32_t size[2] = {0, 0};
  if (r == kResultOk) r = CodecSession_GetProperty(reader->decoder, kCodecPropImageSize, size, kCodecSizeSize);
  Rect whole{0, 0, size[0], size[1]};
  if (r == kResultOk) r = CodecSession_SetProperty(reader->decoder, kCodecPropSourceRect, &whole, kCodecSizeRect);
  // An output size equal to the source rectangle means no scaling: a 4000 by 3000 picture gets the
  // rectangle (0, 0, 4000, 3000) and the output size 4000 by 3000. FitDecoderToCrop may change the
  // output size later.
  if (r == kResultOk) r = CodecSession_SetProperty(reader->decoder, kCodecPropOutputSize, size, kCodecSizeSize);
  CodecProgress none{nullptr, nullptr};
  if (r == kResultOk) r = CodecSession_SetProperty(reader->decoder, kCodecPropProgress, &none, kCodecSizeProgress);
  return r;
}

ResultCode MakeReader(EncodeJob* job, const SourceFacts& facts) {
  auto* reader = static_cast<EncodeBandReader*>(MemBudget_Alloc(job->budget, sizeof(EncodeBandReader), 0));
  if (!reader) return kResultNoMemory;
  std::memset(reader, 0, sizeof *reader);
  // Hung on the job before the decoder is taken, so that ReleaseBegun finds the reader if
  // TakeDecoder fails.
  job->reader = reader;
  reader->view = job->view;
  reader->budget = job->budget;
  reader->scaleX = reader->scaleY = kQ15One;
  reader->renderOption = kEncodeRenderBilinear;
  reader->sourceBits = job->view ? facts.bits : job->target.bits;
  return TakeDecoder(reader, facts);
}

// The decoder is asked for the placement's size; the size it settles on
// becomes the output's (also in the caller's records).
ResultCode FitDecoderToCrop(EncodeJob* job, EncodeTarget* target, EncodeCrop* crop) {
  EncodeBandReader* reader = job->reader;
  Rect& placement = reader->placement;
  // The decoder may settle on another size than asked. A placement of (10, 20, 330, 260) asks for
  // 320 by 240; if the answer is 400 by 300, the output becomes 400 by 300 and the placement (10,
  // 20, 410, 320).
  int32_t size[2] = {placement.right - placement.left, placement.bottom - placement.top};
  ResultCode r = CodecSession_SetProperty(reader->decoder, kCodecPropOutputSize, size, kCodecSizeSize);
  if (r == kResultOk) r = CodecSession_GetProperty(reader->decoder, kCodecPropOutputSize, size, kCodecSizeSize);
  if (r != kResultOk && r != kResultNotSupported) return r;
  // ReadPlanarBand takes planes directly from the decoder and would miss the view's rotation and
  // mirroring, so such views go through packed rendering. A decoder that cannot set or report an
  // output size falls back in the same way.
  if (job->view->rotation != 0 || job->view->mirror != 0 || r == kResultNotSupported)
    job->flags = WithRowKind(job->flags, kEncodeRowsPacked);
  if (r != kResultOk) return kResultOk;
  if (size[0] < 1 || size[0] > kEncodeMaxSide || size[1] < 1 || size[1] > kEncodeMaxSide) return kResultNotSupported;
  // Has to happen before MakeEncoderState copies the size, or the encoder and the placement would
  // disagree.
  job->target.width = target->width = size[0];
  job->target.height = target->height = size[1];
  placement.right = placement.left + size[0];
  placement.bottom = placement.top + size[1];
  crop->placement.right = placement.right;
  crop->placement.bottom = placement.bottom;
  return kResultOk;
}

ResultCode ApplyCrop(EncodeJob* job, EncodeTarget* target, EncodeCrop* crop) {
  EncodeBandReader* reader = job->reader;
  if (!crop) return kResultOk;
  // The scales turn output distances into source distances, so zero or less would give an empty or
  // backward source area.
  if (crop->scaleX <= 0 || crop->scaleY <= 0) return kResultBadArgument;
  reader->hasPlacement = 1;
  reader->placement = crop->placement;
  reader->scaleX = crop->scaleX;
  reader->scaleY = crop->scaleY;
  if (RowKind(job->flags) != kEncodeRowsPlanar || !reader->decoder) return kResultOk;
  return FitDecoderToCrop(job, target, crop);
}

// Source rows need a view. Without a placement output rows are source
// rows, read in the picture's own layout: the picture has to match the
// output.
ResultCode CheckSource(const EncodeJob* job, const SourceFacts& facts) {
  if (job->flags & kEncodeNoSourceRows) return kResultOk;
  if (!job->view) return kResultBadArgument;
  if (job->reader->hasPlacement) return kResultOk;
  if (!facts.image || facts.width != job->target.width) return kResultBadArgument;
  // A deferred picture may differ in depth, because SetDecoderFormat has its decoder deliver
  // packed rows in the output's depth.
  if (!facts.deferred && facts.bits != job->target.bits) return kResultBadArgument;
  return kResultOk;
}

// The decoder's row format: its planar format, or packed rows of the
// output's depth.
ResultCode SetDecoderFormat(EncodeJob* job, PixelFormat* planar) {
  CodecSession* decoder = job->reader->decoder;
  if (!decoder) return kResultOk;
  if (RowKind(job->flags) == kEncodeRowsPlanar) {
    ResultCode r = CodecSession_GetProperty(decoder, kCodecPropOutputFormat, planar, kCodecSizeWord);
    if (r == kResultOk && !IsPlanarYcc(*planar) && *planar != kPixelFormatGrey8) r = kResultNotSupported;
    return r;
  }
  PixelFormat format = PackedFormat(job->target.bits);
  return CodecSession_SetProperty(decoder, kSessionPropFormat, &format, kCodecSizeWord);
}

void LayOutPlanes(EncodeEncoderState* state) {
  EncodeBandPlanes& band = state->band;
  if (!IsPlanarYcc(state->rowFormat)) {
    band.planeCount = 1;
    return;
  }
  band.planeCount = 3;
  SamplingFactor horizontal, vertical;
  Format_SamplingFactors(state->rowFormat, &horizontal, &vertical);
  const int32_t h[3] = {horizontal.reserved, horizontal.halvedA, horizontal.halvedB};
  const int32_t v[3] = {vertical.reserved, vertical.halvedA, vertical.halvedB};
  for (int i = 0; i < 3; ++i) {
    // A nonzero shift makes BufferWidth and BufferRows halve the plane in that direction. Plane 0
    // is the one ReadPlanarBand fills with white, planes 1 and 2 with neutral chroma.
    band.horizontalShift[i] = h[i];
    band.verticalShift[i] = v[i];
  }
}

ResultCode MakeEncoderState(EncodeJob* job, PixelFormat planar) {
  auto* state = static_cast<EncodeEncoderState*>(MemBudget_Alloc(job->budget, sizeof(EncodeEncoderState), 0));
  if (!state) return kResultNoMemory;
  std::memset(state, 0, sizeof *state);
  job->encoder = state;
  state->budget = job->budget;
  state->width = job->target.width;
  state->height = job->target.height;
  state->bits = job->target.bits;
  state->fileType = job->fileType;
  state->rowFormat = RowKind(job->flags) == kEncodeRowsPlanar ? planar : PackedFormat(state->bits);
  LayOutPlanes(state);
  return kResultOk;
}

// The bytes the encoder writes right after SOI: the finished segment, or a
// placeholder that ExifWriter_Finish fills once the file is complete. A
// writer without any segment gets no placeholder: Finish would leave it
// empty.
void HeaderBytes(EncodeJob* job, ExifOutputState* exifState, uint8_t** bytes, int32_t* length) {
  *bytes = nullptr;
  *length = 0;
  if (job->fileType != kFileTypeJpeg || !job->exif) return;
  if (ExifWriter_GetSegment(job->exif, bytes, length) == kResultOk) {
    ExifWriter_SetDone(job->exif);
    return;
  }
  if (!exifState || !job->exif->segment || job->exif->segmentLength <= 0) return;
  // Failing to get a placeholder does not fail the job: both results are cleared and the file is
  // encoded without header bytes.
  if (ExifWriter_SetBuffer(job->exif, kEncodeExifPlaceholderBytes) != kResultOk ||
      ExifWriter_GetBuffer(job->exif, bytes, length) != kResultOk) {
    *bytes = nullptr;
    *length = 0;
    return;
  }
  ExifWriter_SetHasApp1(job->exif, 1);
}

ResultCode SetupGif(EncodeEncoderState* state) {
  state->palette = static_cast<uint8_t*>(MemBudget_Alloc(state->budget, kCodecSizePalette, 0));
  if (!state->palette) return kResultNoMemory;
  ResultCode r = Palette_Build(state->palette, kPaletteMaxEntries, state->bits == 8 ? 1 : 0);
  if (r == kResultOk)
    r = CodecSession_SetProperty(state->encoder, kCodecPropEncoderPalette, state->palette, kCodecSizePalette);
  // The converter is built from the same palette the encoder was given, so the indexes made in
  // WriteBand point at the right colours. 8-bit rows are written as they are and need no
  // converter.
  if (r == kResultOk && state->bits == 24)
    r = RowConverter_Create(RowCode(24, 8), 0, nullptr, 0, state->palette, kPaletteMaxEntries, &state->rowConverter);
  return r;
}

ResultCode SetupJpeg(EncodeJob* job, uint8_t* header, int32_t headerLength) {
  CodecSession* encoder = job->encoder->encoder;
  ResultCode r = kResultOk;
  if (header && headerLength > 0) r = CodecSession_SetProperty(encoder, kCodecPropHeaderBytes, header, headerLength);
  // A quality outside 1 to 100, such as 0 or 101, is not an error: the property is left unset and
  // the encoder keeps its own setting.
  if (r != kResultOk || job->quality < kQualityMin || job->quality > kQualityMax) return r;
  int32_t quality = job->quality;
  r = CodecSession_SetProperty(encoder, kCodecPropQuality, &quality, kCodecSizeWord);
  return r == kResultNotSupported ? kResultOk : r;
}

ResultCode OpenEncoder(EncodeJob* job, ExifOutputState* exifState) {
  EncodeEncoderState* state = job->encoder;
  uint8_t* header = nullptr;
  int32_t headerLength = 0;
  HeaderBytes(job, exifState, &header, &headerLength);
  // 24-bit GIF rows are turned into palette indexes before they are written.
  const bool indexed = state->fileType == kFileTypeGif && state->bits == 24;
  EncoderOpenParams params{
      job->output, state->width, state->height, indexed ? PixelFormat{kPixelFormatIndex8} : state->rowFormat, 0, 0};
  ResultCode r = CodecSession_OpenEncoder(job->manager, &params, state->fileType, 0, &state->encoder);
  if (r != kResultOk) return r;
  switch (state->fileType) {
    case kFileTypeBmp: {
      int32_t on = kBmpOptionOn;
      return CodecSession_SetProperty(state->encoder, kCodecPropBmpOptionA, &on, kCodecSizeWord);
    }
    case kFileTypeJpeg:
      return SetupJpeg(job, header, headerLength);
    case kFileTypeGif:
      return SetupGif(state);
    default:
      return kResultOk;
  }
}

ResultCode RestoreDecoderFormat(EncodeJob* job) {
  CodecSession* decoder = job->reader->decoder;
  if (!decoder) return kResultOk;
  // In planar mode SetDecoderFormat only asked for the format, so this is where it is set; for
  // packed rows the same format is set once more. Either way the decoder delivers what the bands
  // are laid out for.
  PixelFormat format = job->encoder->rowFormat;
  return CodecSession_SetProperty(decoder, kSessionPropFormat, &format, kCodecSizeWord);
}

ResultCode BeginSteps(EncodeJob* job, EncodeTarget* target, BlockPool* pool, ExifOutputState* exifState,
                      EncodeCrop* crop) {
  ResultCode r = CopyTarget(job, target);
  if (r == kResultOk) r = OpenOutput(job);
  SourceFacts facts;
  if (r == kResultOk) r = PrepareSource(job, pool, &facts);
  if (r == kResultOk) r = PrepareExif(job, exifState, facts);
  if (r != kResultOk) return r;
  job->flags = SettleFlags(job, job->flags, facts);
  // SettleFlags forces the re-encode kind on everything but a deferred picture going into a JPEG,
  // so only such a job can be refused here.
  if ((job->flags & kEncodeKindMask) != kEncodeKindReencode) return kResultNotSupported;
  r = MakeReader(job, facts);
  if (r == kResultOk) r = ApplyCrop(job, target, crop);
  // Comes after ApplyCrop, because a placement lifts the demand that picture and output match.
  if (r == kResultOk) r = CheckSource(job, facts);
  PixelFormat planar = 0;
  if (r == kResultOk) r = SetDecoderFormat(job, &planar);
  if (r == kResultOk) r = MakeEncoderState(job, planar);
  if (r == kResultOk) r = OpenEncoder(job, exifState);
  if (r == kResultOk) r = RestoreDecoderFormat(job);
  return r;
}

}  // namespace

// Leaves the job ready for EncodeJob_Run. The target's name is copied, but target and crop are
// also written to: they receive the size the decoder settled on. The unnamed int32_t has no
// effect.
ResultCode EncodeJob_Begin(EncodeJob* job, ImageView* view, int32_t quality, EncodeTarget* target, int32_t,
                           uint32_t flags, BlockPool* pool, ExifOutputState* exifState, EncodeCrop* crop) {
  if (!job || !target || !ValidTarget(target)) return kResultBadArgument;
  // A job may be begun again after it was ended; a tick of an earlier run
  // still armed would meet the new output half made.
  if (job->timer) WndTimer_Destroy(job->timer);
  job->timer = nullptr;
  ReleaseBegun(job);
  job->quality = quality;
  job->flags = flags;
  job->view = view;
  job->rowsDone = 0;
  job->state = kEncodeStateRunning;
  job->request = kEncodeRequestNone;
  job->finished = 0;
  // Until a run has set another result, EncodeJob_End with commit answers with this one, so a job
  // that never ran is not taken for a success.
  job->lastResult = kResultFailed;
  const ResultCode r = BeginSteps(job, target, pool, exifState, crop);
  // A job that cannot begin holds nothing, so nothing can be handed over.
  if (r != kResultOk) ReleaseBegun(job);
  return r;
}

int32_t EncodeJob_NeedsExif(const WCHAR* outputPath, Stream* outputStream, FileType outputType, const ExifOutput* exif,
                            ImageView* source) {
  // The same rule as in SettleFlags: a name is judged by its extension, and an output with neither
  // name nor stream is JPEG, matching the memory stream in OpenOutput.
  const bool jpegOutput =
      outputPath ? FileType_FromExtension(outputPath) == kFileTypeJpeg : (!outputStream || outputType == kFileTypeJpeg);
  if (!jpegOutput) return 0;
  if (exif && exif->thumbnail) return 1;
  ImageSourceInfo info;
  std::memset(&info, 0, sizeof info);
  // A source that is missing or cannot describe itself counts as having no EXIF, not as an error.
  if (!source || ImageView_GetSourceInfo(source, &info) != kResultOk) return 0;
  return info.stream && info.fileType == kFileTypeJpeg && ExifWriter_HasHeaderSegments(info.stream) ? 1 : 0;
}
