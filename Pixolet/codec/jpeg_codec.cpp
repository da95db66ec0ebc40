/*
 * Translates the codec's internal result codes into the ResultCode values that components answer,
 * leaving codes outside the internal range untouched.
 */
#include "Pixolet/codec/jpeg_codec.h"

ResultCode JpegCodec_MapResult(int32_t code) {
  switch (code) {
    case kJpegOk: return kResultOk;
    case kJpegBadArgument: return kResultBadArgument;
    case kJpegNoMemory: return kResultNoMemory;
    case kJpegStopped: return kResultCancelled;
    case 12: return kResultBadArgument;
    default: break;
  }
  return code >= -1 && code <= 14 ? kResultNotSupported : code;
}
