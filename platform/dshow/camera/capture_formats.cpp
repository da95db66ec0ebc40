/*
 * Builds the media types and capabilities that the pins offer and recognises such a type when it
 * comes back. One index runs through a size list twice, first as RGB565 and then as UYVY, and
 * OfferedType and OfferedCaps must read it alike. DescribeOffered goes the other way, from a media
 * type to a Frame, and accepts only sizes in the list it is given.
 */
#include "platform/dshow/camera/capture_formats.h"

#include <cstring>

namespace cam {

const std::vector<FrameSize>& StillSizes() {
  static const std::vector<FrameSize> sizes = {{128, 96},  {160, 120}, {176, 144}, {320, 240},
                                               {352, 288}, {640, 480}, {1280, 1024}};
  return sizes;
}

// Holds the same sizes as PreviewSizes in the opposite order, so index 0 is 128 x 96 here and 176
// x 144 there.
const std::vector<FrameSize>& VideoSizes() {
  static const std::vector<FrameSize> sizes = {{128, 96}, {176, 144}};
  return sizes;
}

const std::vector<FrameSize>& PreviewSizes() {
  static const std::vector<FrameSize> sizes = {{176, 144}, {128, 96}};
  return sizes;
}

namespace {

constexpr DWORD kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};

// When the format block cannot be allocated, the type is left without one, and OfferedType reports
// that as false.
void BuildType(const FrameSize& size, bool uyvy, CMediaType* type) {
  type->InitMediaType();
  type->SetType(&MEDIATYPE_Video);
  type->SetSubtype(uyvy ? &MEDIASUBTYPE_UYVY : &MEDIASUBTYPE_RGB565);
  type->SetFormatType(&FORMAT_VideoInfo);
  type->SetTemporalCompression(FALSE);
  const LONG bytes = RowBytes(size.width) * size.height;
  type->SetSampleSize(static_cast<ULONG>(bytes));
  // RGB565 carries its three colour masks after the header, as BI_BITFIELDS asks.
  const ULONG formatBytes = sizeof(VIDEOINFOHEADER) + (uyvy ? 0 : sizeof(kRgb565Masks));
  BYTE* block = type->AllocFormatBuffer(formatBytes);
  if (!block) return;
  if (!uyvy) std::memcpy(block + sizeof(VIDEOINFOHEADER), kRgb565Masks, sizeof(kRgb565Masks));
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(block);
  info->rcSource = {0, 0, size.width, size.height};
  info->rcTarget = info->rcSource;
  info->AvgTimePerFrame = kFrameInterval;
  // Bytes per frame, times 8 bits, times 15 frames per second.
  info->dwBitRate = static_cast<DWORD>(bytes) * 8u * 15u;
  BITMAPINFOHEADER& h = info->bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = size.width;
  h.biHeight = size.height;
  h.biPlanes = 1;
  h.biBitCount = 16;
  // The first field of the UYVY subtype's GUID is its four-character code, which is what
  // biCompression holds for such a format.
  h.biCompression = uyvy ? MEDIASUBTYPE_UYVY.Data1 : BI_BITFIELDS;
  h.biSizeImage = static_cast<DWORD>(bytes);
}

}  // namespace

bool OfferedType(const std::vector<FrameSize>& sizes, int index, CMediaType* type) {
  const int count = static_cast<int>(sizes.size());
  // With two sizes, indexes 0 and 1 are RGB565 and 2 and 3 are UYVY: index 3 gives 3 % 2 = 1, the
  // second size.
  if (index < 0 || index >= 2 * count) return false;
  BuildType(sizes[static_cast<size_t>(index % count)], index >= count, type);
  return type->Format() != nullptr;
}

VIDEO_STREAM_CONFIG_CAPS OfferedCaps(const std::vector<FrameSize>& sizes, int index) {
  VIDEO_STREAM_CONFIG_CAPS caps{};
  // The remainder gives both formats of a size the same capabilities. The list must not be empty
  // and `index` must not be negative.
  const FrameSize size = sizes[static_cast<size_t>(index) % sizes.size()];
  const SIZE s{size.width, size.height};
  caps.guid = FORMAT_VideoInfo;
  caps.InputSize = s;
  // Equal minimum and maximum sizes say that the pin neither crops nor scales.
  caps.MinCroppingSize = s;
  caps.MaxCroppingSize = s;
  caps.MinOutputSize = s;
  caps.MaxOutputSize = s;
  caps.CropGranularityX = caps.CropGranularityY = 1;
  caps.CropAlignX = caps.CropAlignY = 1;
  caps.OutputGranularityX = caps.OutputGranularityY = 1;
  caps.MinFrameInterval = kFrameInterval;
  caps.MaxFrameInterval = 10000000;  // 1 frame per second
  const LONG bits = RowBytes(size.width) * size.height * 8;
  // The lowest rate belongs to the longest interval, one frame per second, and the highest to 15
  // frames per second.
  caps.MinBitsPerSecond = bits;
  caps.MaxBitsPerSecond = bits * 15;
  return caps;
}

bool DescribeOffered(const std::vector<FrameSize>& sizes, const AM_MEDIA_TYPE& type, Frame* frame) {
  if (!IsEqualGUID(type.majortype, MEDIATYPE_Video) || !IsEqualGUID(type.formattype, FORMAT_VideoInfo)) return false;
  const bool uyvy = IsEqualGUID(type.subtype, MEDIASUBTYPE_UYVY);
  if (!uyvy && !IsEqualGUID(type.subtype, MEDIASUBTYPE_RGB565)) return false;
  // The block must hold a whole header before it is copied; the copy also avoids relying on the
  // block's alignment.
  if (!type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER)) return false;
  VIDEOINFOHEADER info;
  std::memcpy(&info, type.pbFormat, sizeof info);
  const BITMAPINFOHEADER& h = info.bmiHeader;
  // A negative height means rows top first, which is accepted for RGB565 only.
  if (h.biBitCount != 16 || (uyvy && h.biHeight < 0)) return false;
  // The sign is dropped just for the comparison: -144 matches a listed 144, but the Frame keeps
  // -144 so that the row order is not lost.
  const LONG rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  for (const FrameSize& s : sizes) {
    if (s.width != h.biWidth || s.height != rows) continue;
    *frame = {h.biWidth, h.biHeight, uyvy};
    return true;
  }
  return false;
}

}  // namespace cam
