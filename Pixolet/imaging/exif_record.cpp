/*
 * Copies and frees EXIF records together with the memory they own. Copying, clearing and freeing
 * all walk the same table of text pointers, with the ISO speed array handled beside it, so a copy
 * that fails half-way can go through the normal free routine.
 */
#include "Pixolet/imaging/exif_record.h"

#include <cstring>

namespace {

// The text pointers a record owns, in the order Exif_FreeRecord names them.
char** OwnedTexts(ExifInfo* r, int32_t index) {
  // A newly owned text must be added here and counted in kOwnedTextCount. Otherwise the memcpy in
  // Exif_CopyRecord would leave copy and source sharing one pointer, and Exif_FreeRecord would not
  // free it.
  char** texts[] = {&r->make,     &r->model,    &r->userComment,      &r->extraText[0], &r->extraText[1],
                    &r->extraText[2], &r->software, &r->imageDescription, &r->copyright,    &r->makerNote};
  return texts[index];
}
constexpr int32_t kOwnedTextCount = 10;

// A budget copy of a zero-terminated text; true also for a NULL source.
bool DuplicateText(MemBudget* budget, const char* source, char** out) {
  *out = nullptr;
  if (!source) return true;
  // The zero byte is included: "abc" takes 4 bytes.
  const size_t bytes = std::strlen(source) + 1;
  if (bytes > INT32_MAX) return false;
  *out = static_cast<char*>(MemBudget_Alloc(budget, static_cast<int32_t>(bytes), 0));
  if (!*out) return false;
  std::memcpy(*out, source, bytes);
  return true;
}

bool DuplicateIsoSpeeds(MemBudget* budget, const ExifInfo* source, ExifInfo* copy) {
  copy->isoSpeedRatings = nullptr;
  const int32_t count = source->parsed.isoSpeedRatingsCount;
  // A missing array or a count of 0 is a success that leaves the copy's pointer null. Otherwise
  // each value takes two bytes, so 3 ratings need 6.
  if (!source->isoSpeedRatings || count == 0) return true;
  const int32_t bytes = count * static_cast<int32_t>(sizeof(uint16_t));
  copy->isoSpeedRatings = static_cast<uint16_t*>(MemBudget_Alloc(budget, bytes, 0));
  if (!copy->isoSpeedRatings) return false;
  std::memcpy(copy->isoSpeedRatings, source->isoSpeedRatings, bytes);
  return true;
}

}  // namespace

ResultCode Exif_CopyRecord(MemBudget* budget, const ExifInfo* record, ExifInfo** copy) {
  if (!budget || !record || !copy) return kResultBadArgument;
  *copy = nullptr;
  auto* made = static_cast<ExifInfo*>(MemBudget_Alloc(budget, sizeof(ExifInfo), 0));
  if (!made) return kResultNoMemory;
  // This also copies the source's pointers, which the copy must not keep.
  std::memcpy(made, record, sizeof(ExifInfo));
  // Every owned pointer is cleared first so that a failure part-way frees
  // only what this copy made.
  for (int32_t i = 0; i < kOwnedTextCount; ++i) *OwnedTexts(made, i) = nullptr;
  made->isoSpeedRatings = nullptr;
  bool ok = DuplicateIsoSpeeds(budget, record, made);
  // The cast only satisfies the parameter type of OwnedTexts; the source is read and not changed.
  ExifInfo* source = const_cast<ExifInfo*>(record);
  // The loop stops at the first failure, and the texts not reached are still null for
  // Exif_FreeRecord.
  for (int32_t i = 0; ok && i < kOwnedTextCount; ++i) ok = DuplicateText(budget, *OwnedTexts(source, i), OwnedTexts(made, i));
  if (!ok) {
    Exif_FreeRecord(budget, made);
    return kResultNoMemory;
  }
  *copy = made;
  return kResultOk;
}

void Exif_FreeRecord(MemBudget* budget, ExifInfo* record) {
  if (!record) return;
  for (int32_t i = 0; i < kOwnedTextCount; ++i) MemBudget_Free(budget, *OwnedTexts(record, i));
  MemBudget_Free(budget, record->isoSpeedRatings);
  // The record holds the pointers freed above, so it goes last.
  MemBudget_Free(budget, record);
}
