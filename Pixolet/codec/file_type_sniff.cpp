#include "Pixolet/codec/file_type_sniff.h"

#include "Pixolet/codec/file_type.h"
#include "Pixolet/framework/stream.h"

namespace {

constexpr int32_t kMagicBytes = 4;

}  // namespace

ResultCode FileType_Sniff(Stream* stream, FileType* type) {
  if (stream == nullptr || type == nullptr) return kResultBadArgument;
  *type = kFileTypeUnknown;
  const int32_t size = Stream_GetSize(stream);
  if (size >= 0 && size < kMagicBytes) return kResultNotSupported;
  if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  // The same table in the same order as detection at the current position.
  const ResultCode rc = FileType_Detect(stream, type);
  if (rc != kResultOk) return rc;
  return Stream_Seek(stream, kSeekBegin, 0) == 0 ? kResultOk : kResultSeekFailed;
}
