// What every codec component shares: the allocation of codec objects from
// their manager's allocator, the version slot of the built-in codecs, the
// progress arithmetic, and the registration data of the five built-in
// codec components.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

// Version of every built-in codec: 1.0 build 0, text "06082006".
inline constexpr uint32_t kCodecVersionMajor = 1;
inline constexpr uint32_t kCodecVersionMinor = 0;
inline constexpr uint32_t kCodecVersionBuild = 0;
inline constexpr WCHAR kCodecVersionText[] = u"06082006";

// Registration data of a built-in codec (its creator comes with the codec).
struct CodecRegistration {
  uint32_t id;
  uint32_t mainType;
  uint32_t subType;
  uint32_t priority;
};
inline constexpr uint32_t kBuiltInCodecPriority = 3;
inline constexpr CodecRegistration kBuiltInCodecs[] = {
    {kComponentJpegDecoder, kMainTypeDecoder, kSubTypeJpeg, kBuiltInCodecPriority},
    {kComponentJpegEncoder, kMainTypeEncoder, kSubTypeJpeg, kBuiltInCodecPriority},
    {kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, kBuiltInCodecPriority},
    {kComponentIjgEncoder, kMainTypeEncoder, kSubTypeJpeg, kBuiltInCodecPriority},
    {kComponentJpegTransformer, kMainTypeTransformer, kSubTypeJpeg, kBuiltInCodecPriority},
};

// Slot 3 of the built-in codecs: stores 1, 0, 0 through the out-pointers
// that are given and copies "06082006" with its terminator when text is
// given and textChars exceeds the text's length (8); 0.
ResultCode JpegComp_GetVersion(ComponentObject* self, uint32_t* major, uint32_t* minor, uint32_t* build,
                               WCHAR* text, uint32_t textChars);

// The first half of every codec creator: a zero-filled object of `bytes`
// from the allocator of manager property 0x80000001 (the process heap when
// absent), with the manager stored in it. The creator then fills its table
// and sets object.table. 2 for a NULL manager or out-pointer or a size
// smaller than the head; 4 when the allocation fails.
ResultCode CodecComponent_Allocate(ComponentManager* manager, int32_t bytes, CodecComponent** object);
// Frees an object of CodecComponent_Allocate with the allocator read again
// from its manager; NULL does nothing.
void CodecComponent_Free(CodecComponent* object);

// done x 100 / total in whole percent, clamped to 0 ... 100; 100 when total
// is not positive (nothing to do is all done).
int32_t CodecProgress_Percent(int32_t done, int32_t total);
// Calls the progress function with the percent of done / total and answers
// its result (non-zero: stop); 0 without a record or function.
int32_t CodecProgress_Report(const CodecProgress* progress, int32_t done, int32_t total);
