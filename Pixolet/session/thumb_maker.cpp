/*
 * Shrinks an image to a thumbnail while its rows stream past, and encodes the picked pixels into a
 * memory stream. Creation checks the sizes, builds lookup tables of source positions and opens the
 * encoder on the stream. Rows must then be pushed from top to bottom, because a running count of
 * source rows is compared with the row table to decide what gets written. Finishing consumes the
 * maker, and gives the stream away only if every thumbnail row was written and the encoder closed
 * without error.
 */
#include "Pixolet/session/thumb_maker.h"

#include <cstring>

#include "Pixolet/framework/component_manager.h"
#include "Pixolet/session/imx_camera.h"

namespace {

constexpr int32_t kBgrBytes = 3;

// Sums the sizes in 64 bits, so large dimensions are refused rather than wrapping in the 32-bit
// allocation size. The int32 tables come before the byte row, which keeps them aligned.
ResultCode AllocateTables(ThumbMaker* m) {
  const int64_t columnBytes = int64_t{m->thumbWidth} * sizeof(int32_t);
  const int64_t rowBytes = int64_t{m->thumbHeight} * sizeof(int32_t);
  const int64_t total = columnBytes + rowBytes + Image_RowStride(m->thumbWidth, 24);
  if (total > INT32_MAX) return kResultBadArgument;
  m->tables = static_cast<uint8_t*>(MemBudget_Alloc(m->budget, static_cast<int32_t>(total), 0));
  if (!m->tables) return kResultNoMemory;
  std::memset(m->tables, 0, static_cast<size_t>(total));
  m->columns = reinterpret_cast<int32_t*>(m->tables);
  m->rows = reinterpret_cast<int32_t*>(m->tables + columnBytes);
  m->row = m->tables + columnBytes + rowBytes;
  // Scales down with truncation: 4000 source columns to 160 gives 0, 25, 50 and so on up to 3975.
  // As i stays below thumbWidth, the result stays below sourceWidth.
  for (int32_t i = 0; i < m->thumbWidth; ++i) m->columns[i] = static_cast<int32_t>(int64_t{i} * m->sourceWidth / m->thumbWidth);
  for (int32_t j = 0; j < m->thumbHeight; ++j) m->rows[j] = static_cast<int32_t>(int64_t{j} * m->sourceHeight / m->thumbHeight);
  return kResultOk;
}

// A failure here leaves the stream in the maker for Discard to close. The encoder is stored only
// once it is open, so a failed open releases it on the spot.
ResultCode OpenEncoder(ComponentManager* manager, ThumbMaker* m) {
  m->stream = Stream_OpenMemory(nullptr, kThumbStreamBytes);
  if (!m->stream) return kResultOpenFailed;
  ComponentObject* encoder = nullptr;
  ResultCode r = ComponentManager_CreateComponent(manager, ImxCamera_ChooseEncoder(manager), &encoder);
  if (r != kResultOk) return r;
  EncoderOpenParams params = {m->stream, m->thumbWidth, m->thumbHeight, kPixelFormatBgr24, kThumbPelsPerMeter,
                              kThumbPelsPerMeter};
  r = encoder->table->Open(encoder, &params);
  if (r != kResultOk) {
    encoder->table->Release(encoder);
    return r;
  }
  m->encoder = encoder;
  return kResultOk;
}

void Discard(ThumbMaker* m) {
  if (m->encoder) m->encoder->table->Release(m->encoder);
  if (m->stream) Stream_Close(m->stream);
  MemBudget_Free(m->budget, m->tables);
  MemBudget_Free(m->budget, m);
}

ResultCode WriteThumbRow(ThumbMaker* m, const uint8_t* source) {
  for (int32_t i = 0; i < m->thumbWidth; ++i) std::memcpy(m->row + i * kBgrBytes, source + m->columns[i] * kBgrBytes, kBgrBytes);
  const uint8_t* planes[3] = {m->row, nullptr, nullptr};
  const int32_t strides[3] = {static_cast<int32_t>(Image_RowStride(m->thumbWidth, 24)), 0, 0};
  int32_t count = 1;
  return CodecComponent_Table(m->encoder)->WriteRows(m->encoder, planes, strides, &count);
}

}  // namespace

ResultCode ThumbMaker_Create(ComponentManager* manager, MemBudget* budget, int32_t sourceWidth, int32_t sourceHeight,
                             int32_t thumbWidth, int32_t thumbHeight, PixelFormat format, ThumbMaker** out) {
  if (!out || !budget) return kResultBadArgument;
  *out = nullptr;
  if (sourceWidth < 1 || sourceHeight < 1 || thumbWidth < 1 || thumbHeight < 1) return kResultBadArgument;
  if (format != kPixelFormatBgr24) return kResultNotSupported;
  auto* m = static_cast<ThumbMaker*>(MemBudget_Alloc(budget, sizeof(ThumbMaker), 0));
  if (!m) return kResultNoMemory;
  std::memset(m, 0, sizeof(*m));
  m->budget = budget;
  m->sourceWidth = sourceWidth;
  m->sourceHeight = sourceHeight;
  m->thumbWidth = thumbWidth;
  m->thumbHeight = thumbHeight;
  m->format = format;
  ResultCode r = AllocateTables(m);
  if (r == kResultOk) r = OpenEncoder(manager, m);
  if (r != kResultOk) {
    Discard(m);
    return r;
  }
  *out = m;
  return kResultOk;
}

// The row table never decreases, so one cursor, nextRow, is enough. With 2 source rows and 4
// thumbnail rows the table is 0, 0, 1, 1, and each source row is written twice.
ResultCode ThumbMaker_PushRows(ThumbMaker* maker, const uint8_t* rows, int32_t count, int32_t stride) {
  if (!maker || !rows) return kResultBadArgument;
  for (int32_t k = 0; k < count && !maker->complete; ++k) {
    // The count runs on across calls, so the caller may split the image into batches of any size.
    const int32_t index = maker->sourceRowsSeen++;
    // A thumbnail taller than its source names a source row more than once.
    while (maker->nextRow < maker->thumbHeight && maker->rows[maker->nextRow] == index) {
      const ResultCode r = WriteThumbRow(maker, rows + int64_t{k} * stride);
      if (r != kResultOk) return r;
      ++maker->nextRow;
    }
    if (maker->nextRow == maker->thumbHeight) maker->complete = 1;
  }
  return kResultOk;
}

void ThumbMaker_Finish(ThumbMaker* maker, Stream** out) {
  if (out) *out = nullptr;
  if (!maker) return;
  // The encoder must end before the stream is handed out, and its result decides whether the
  // stream is usable. Clearing the pointer keeps Discard from releasing it again.
  const ResultCode finished = maker->encoder ? maker->encoder->table->Release(maker->encoder) : kResultFailed;
  maker->encoder = nullptr;
  if (out && maker->complete && finished == kResultOk) {
    *out = maker->stream;
    // Ownership has passed to the caller, so Discard must not close the stream.
    maker->stream = nullptr;
  }
  Discard(maker);
}
