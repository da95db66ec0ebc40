/*
 * Serves in-memory pictures through the codec component interface, so that tests control every
 * pixel a decoder returns. Registration stores the two picture pointers in globals, and a decoder
 * created later takes its picture from there. A caller then opens it, may offer an output box, and
 * pulls rows until a count of 0 comes back. The decoders write their open and row counts into the
 * shared picture, where the test can read them. The file builders produce only headers with zero
 * filler, since the pixels never come from the stream.
 */
#include "tests/Pixolet/session/frame_decoder.h"

#include <algorithm>
#include <cstring>

#include "Pixolet/codec/codec_component.h"
#include "Pixolet/framework/component_manager.h"

namespace camera_test {
namespace {

constexpr uint32_t kPngDecoderId = 0x8200F104u;
constexpr uint32_t kGifDecoderId = 0x8200F103u;

// Borrowed pointers: the pictures must outlive the decoders made from them. Registering again
// changes the picture for later decoders only.
FramePicture* g_png = nullptr;
FramePicture* g_gif = nullptr;

// head has to stay the first member, because Self and Create cast between its address and the
// whole struct.
struct FrameDecoder {
  CodecComponent head;
  CodecInterface table;
  FramePicture* picture;
  bool png;
  int32_t outWidth, outHeight;
  int32_t nextRow;
};

FrameDecoder* Self(ComponentObject* o) { return reinterpret_cast<FrameDecoder*>(o); }

// The size must match exactly, so a wrong one leaves the buffer untouched: 4 bytes offered for an
// 8-byte size pair gives kResultBadArgument.
ResultCode Put(void* buffer, int32_t size, const void* value, int32_t valueSize) {
  if (size != valueSize) return kResultBadArgument;
  std::memcpy(buffer, value, static_cast<size_t>(size));
  return kResultOk;
}

ResultCode Open(ComponentObject* o, void* stream) {
  if (!stream) return kResultBadArgument;
  Self(o)->picture->opened++;
  return kResultOk;
}
ResultCode Release(ComponentObject* o) {
  CodecComponent_Free(&Self(o)->head);
  return kResultOk;
}
ResultCode GetId(ComponentObject* o, uint32_t* id) {
  *id = Self(o)->png ? kPngDecoderId : kGifDecoderId;
  return kResultOk;
}

ResultCode GetProperty(ComponentObject* o, uint32_t id, void* buffer, int32_t size) {
  FrameDecoder* d = Self(o);
  const FramePicture* p = d->picture;
  switch (id) {
    case kCodecPropRowMode: {
      const int32_t mode = kCodecRowModeAny;
      return Put(buffer, size, &mode, 4);
    }
    case kCodecPropImageSize: {
      const int32_t v[2] = {p->width, p->height};
      return Put(buffer, size, v, 8);
    }
    case kCodecPropOutputSize: {
      const int32_t v[2] = {d->outWidth, d->outHeight};
      return Put(buffer, size, v, 8);
    }
    case kCodecPropOutputFormat: {
      const int32_t f = d->png ? kPixelFormat32 : kPixelFormatIndex8;
      return Put(buffer, size, &f, 4);
    }
    case kCodecPropBitmapHeader: {
      BITMAPINFOHEADER h{};
      h.biSize = sizeof h;
      h.biWidth = d->outWidth;
      h.biHeight = d->outHeight;
      h.biPlanes = 1;
      h.biBitCount = static_cast<WORD>(d->png ? 32 : 8);
      return Put(buffer, size, &h, sizeof h);
    }
    case kCodecPropPaletteCount: {
      if (d->png) return kResultNotSupported;
      const int32_t n = 256;
      return Put(buffer, size, &n, 4);
    }
    case kCodecPropPalette:
      if (d->png) return kResultNotSupported;
      // Copies kCodecSizePalette bytes whatever the vector holds, so a GIF picture needs a palette
      // at least that long; SolidGif provides one.
      return Put(buffer, size, p->palette.data(), kCodecSizePalette);
    case kCodecPropTransparency: {
      if (d->png) return kResultNotSupported;
      uint8_t record[kCodecSizePaletteInfo] = {};
      // Width and height go in low byte first: 320 is stored as 0x40, 0x01.
      record[4] = static_cast<uint8_t>(p->width);
      record[5] = static_cast<uint8_t>(p->width >> 8);
      record[6] = static_cast<uint8_t>(p->height);
      record[7] = static_cast<uint8_t>(p->height >> 8);
      // The flag tells index 0 from no transparency, as byte 28 is 0 in both cases.
      record[24] = p->transparentIndex >= 0 ? 1 : 0;
      record[28] = static_cast<uint8_t>(std::max(p->transparentIndex, 0));
      return Put(buffer, size, record, sizeof record);
    }
    default:
      return kResultNotSupported;
  }
}

// The size box is both input and output: the caller offers a limit and reads back the size it will
// get.
ResultCode SetProperty(ComponentObject* o, uint32_t id, void* data, int32_t size) {
  FrameDecoder* d = Self(o);
  if (id == kCodecPropAllowEnlarge) return kResultOk;
  if (id != kCodecPropOutputSize || size != kCodecSizeSize) return kResultNotSupported;
  auto* box = static_cast<int32_t*>(data);
  const int32_t w = d->picture->width, h = d->picture->height;
  // One side too large is enough to shrink. A 640 x 480 picture in a 240 x 240 box compares 153600
  // with 115200, so the width becomes 240 and the height 480 * 240 / 640 = 180. The 64-bit
  // products avoid overflow, and the minimum of 1 keeps a very flat picture from losing its last
  // row.
  if (d->png && (w > box[0] || h > box[1])) {
    // Fit inside the box, keeping the aspect.
    if (int64_t{w} * box[1] > int64_t{h} * box[0]) {
      d->outWidth = box[0];
      d->outHeight = std::max<int32_t>(1, static_cast<int32_t>(int64_t{h} * box[0] / w));
    } else {
      d->outHeight = box[1];
      d->outWidth = std::max<int32_t>(1, static_cast<int32_t>(int64_t{w} * box[1] / h));
    }
  }
  box[0] = d->outWidth;
  box[1] = d->outHeight;
  return kResultOk;
}

// Delivers at most one row a call, however many are asked for, so callers must loop. The end is
// kResultOk with a count of 0.
ResultCode ReadRows(ComponentObject* o, uint8_t* const* planes, const int32_t* strides, int32_t* firstRow,
                    int32_t* count) {
  FrameDecoder* d = Self(o);
  FramePicture* p = d->picture;
  *firstRow = d->nextRow;
  if (*count < 1 || d->nextRow >= d->outHeight) {
    *count = 0;
    return kResultOk;
  }
  const int32_t bytes = d->png ? 4 : 1;
  // Checked before anything advances, so a call refused for a short stride can be repeated for the
  // same row.
  if (strides[0] < d->outWidth * bytes) return kResultBadArgument;
  // Nearest source row, rounded down: 4 rows shown as 2 take rows 0 and 2. As nextRow is below
  // outHeight, the result stays below the picture's height.
  const int32_t sy = d->nextRow * p->height / d->outHeight;
  for (int32_t x = 0; x < d->outWidth; ++x) {
    const int32_t sx = x * p->width / d->outWidth;
    std::memcpy(planes[0] + x * bytes, &p->pixels[(static_cast<size_t>(sy) * p->width + sx) * bytes], bytes);
  }
  d->nextRow++;
  p->rowsRead++;
  *count = 1;
  return kResultOk;
}

// The kind is a template argument because the creation callback receives only the manager and the
// result pointer.
template <bool kPng>
ResultCode Create(ComponentManager* manager, ComponentObject** out) {
  CodecComponent* head = nullptr;
  const ResultCode r = CodecComponent_Allocate(manager, sizeof(FrameDecoder), &head);
  if (r != kResultOk) return r;
  auto* d = reinterpret_cast<FrameDecoder*>(head);
  d->table.component = ComponentInterface{Open, Release, GetId, JpegComp_GetVersion};
  d->table.GetProperty = GetProperty;
  d->table.SetProperty = SetProperty;
  d->table.ReadRows = ReadRows;
  // The table lives inside the instance, so this pointer is valid just as long as the decoder.
  d->head.object.table = &d->table.component;
  d->png = kPng;
  d->picture = kPng ? g_png : g_gif;
  // Without a size request the picture comes out unscaled.
  d->outWidth = d->picture->width;
  d->outHeight = d->picture->height;
  *out = &d->head.object;
  return kResultOk;
}

// Most significant byte first, as PNG stores integers: 13 becomes 00 00 00 0D.
void Be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
}

}  // namespace

ResultCode FrameDecoder_Register(ComponentManager* manager, FramePicture* png, FramePicture* gif) {
  g_png = png;
  g_gif = gif;
  // Stays kResultOk when both pictures are null; a failed PNG registration skips the GIF.
  ResultCode r = kResultOk;
  if (png) r = ComponentManager_Register(manager, kPngDecoderId, kMainTypeDecoder, kSubTypePng, 3, Create<true>);
  if (r == kResultOk && gif)
    r = ComponentManager_Register(manager, kGifDecoderId, kMainTypeDecoder, kSubTypeGif, 3, Create<false>);
  return r;
}

std::string FrameDecoder_PngFile(int32_t width, int32_t height, int32_t depth, int32_t colourType) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  // IHDR data length: two 4-byte sizes, depth, colour type and the three bytes for compression,
  // filter and interlace.
  Be32(s, 13);
  s += "IHDR";
  Be32(s, static_cast<uint32_t>(width));
  Be32(s, static_cast<uint32_t>(height));
  s.push_back(static_cast<char>(depth));
  s.push_back(static_cast<char>(colourType));
  s.append(3, '\0');
  s.append(4, '\0');  // CRC, not read by the decoders here
  s.append(32, '\0');
  return s;
}

std::string FrameDecoder_GifFile(int32_t width, int32_t height) {
  std::string s = "GIF89a";
  // GIF sizes are 16-bit, low byte first, unlike those of PNG.
  s.push_back(static_cast<char>(width));
  s.push_back(static_cast<char>(width >> 8));
  s.push_back(static_cast<char>(height));
  s.push_back(static_cast<char>(height >> 8));
  s.push_back(static_cast<char>(0xF7));  // global palette of 256 entries
  s.append(2, '\0');
  s.append(32, '\0');
  return s;
}

FramePicture SolidPng(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  FramePicture p;
  p.width = width;
  p.height = height;
  for (int32_t i = 0; i < width * height; ++i) p.pixels.insert(p.pixels.end(), {b, g, r, a});
  return p;
}

FramePicture SolidGif(int32_t width, int32_t height, uint8_t index) {
  FramePicture p;
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<size_t>(width) * height, index);
  // An all-zero palette, full length so that the palette property can copy it.
  p.palette.assign(kCodecSizePalette, 0);
  return p;
}

}  // namespace camera_test
