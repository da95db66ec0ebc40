/*
 * Works out a picture's format from its name's extension or its first four bytes, and takes width,
 * height and bit depth from the raw header bytes. FileType_GetInfo ties the parts together: it
 * notes the stream position, lets FileType_Detect match the magic table, goes back and hands the
 * stream to the reader for that format. The readers build multi-byte numbers from single bytes, so
 * neither host byte order nor alignment matters, and hand out results through Store, which ignores
 * null pointers. Nothing is kept between calls but the stream position, which the JPEG and WBMP
 * readers depend on at entry.
 */
#include "Pixolet/codec/file_type.h"

#include <limits>

#include "Pixolet/framework/plat_string.h"
#include "Pixolet/framework/stream.h"

namespace {

// ---- Stream reads, byte by byte and little- or big-endian.

bool ReadBytes(Stream* stream, uint8_t* bytes, int32_t n) { return Stream_Read(stream, bytes, n) == n; }

bool ReadByte(Stream* stream, uint8_t* byte) { return ReadBytes(stream, byte, 1); }

uint32_t Le16(const uint8_t* b) { return static_cast<uint32_t>(b[0] | b[1] << 8); }
// Le16 already returns an unsigned 32-bit value, so shifting the upper half by 16 cannot overflow
// a signed int. Bytes 28 00 00 00 give 40.
uint32_t Le32(const uint8_t* b) { return Le16(b) | Le16(b + 2) << 16; }
uint32_t Be32(const uint8_t* b) {
  // Each byte is widened before its shift: a plain uint8_t promotes to int, and 0x80 or more
  // shifted left by 24 would not fit there.
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
         b[3];
}

void Store(int32_t* out, int32_t value) {
  if (out != nullptr) *out = value;
}

bool SeekTo(Stream* stream, int32_t position) { return Stream_Seek(stream, kSeekBegin, position) == 0; }

// ---- Extensions.

struct ExtensionRow {
  const char* text;
  FileType type;
};
constexpr ExtensionRow kExtensions[] = {
    {"bmp", kFileTypeBmp}, {"gif", kFileTypeGif}, {"jpg", kFileTypeJpeg}, {"jpeg", kFileTypeJpeg},
    {"png", kFileTypePng}, {"swf", kFileTypeSwf}, {"svg", kFileTypeSvg},  {"svgz", kFileTypeSvg},
    {"wbmp", kFileTypeWbmp},
};

WCHAR LowerAscii(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c - u'A' + u'a') : c; }

// Only the wide side is folded, so the table texts must be lower case. A name that ends early
// fails inside the loop, since its terminating zero differs from the expected letter, and nothing
// behind it is read.
bool EqualsAsciiNoCase(const WCHAR* wide, const char* text) {
  for (; *text != '\0'; ++wide, ++text) {
    if (LowerAscii(*wide) != static_cast<WCHAR>(*text)) return false;
  }
  // The name must end here too, otherwise "jpgx" would pass as "jpg".
  return *wide == 0;
}

// ---- Magic bytes.

constexpr int32_t kMagicBytes = 4;

// Patterns shorter than four bytes are padded with zeros; length keeps that padding out of the
// comparison.
struct MagicRow {
  uint8_t bytes[kMagicBytes];
  int32_t length;
  FileType type;
};
// Tested in this order.
constexpr MagicRow kMagicRows[] = {
    {{0xFF, 0xD8}, 2, kFileTypeJpeg},         {{'G', 'I', 'F'}, 3, kFileTypeGif},
    {{'B', 'M'}, 2, kFileTypeBmp},            {{0x89, 'P', 'N', 'G'}, 4, kFileTypePng},
    {{'I', 'I'}, 2, kFileTypeTiff},           {{'M', 'M'}, 2, kFileTypeTiff},
    {{0x00, 0x00}, 2, kFileTypeWbmp},
};

// ---- BMP.

constexpr int32_t kBmpInfoOffset = 14;  // behind the 14-byte file header
constexpr uint32_t kBmpInfoHeaderBytes = 40;
constexpr uint32_t kBmpV3HeaderBytes = 56;
constexpr int32_t kBmpCoreHeaderBytes = 12;

// ---- GIF and PNG.

constexpr int32_t kGifHeaderBytes = 13;  // signature, version, screen descriptor
constexpr int32_t kGifWidthOffset = 6;
constexpr int32_t kGifHeightOffset = 8;
constexpr int32_t kGifFlagsOffset = 10;
// Equals kPngWidthOffset plus the 10 bytes that FileType_ReadPngInfo takes from there: 16 + 10 =
// 26.
constexpr int32_t kPngMinBytes = 26;  // signature, IHDR length and type, width, height, depth, colour type
// The 8 signature bytes, the 4-byte chunk length and the 4-byte chunk type come before the width.
constexpr int32_t kPngWidthOffset = 16;
constexpr uint8_t kPngSignature[4] = {0x89, 'P', 'N', 'G'};

int32_t PngChannels(uint8_t colourType) {
  switch (colourType) {
    case 0:  // grey
    case 3:  // palette
      return 1;
    case 4:  // grey and alpha
      return 2;
    case 6:  // colour and alpha
      return 4;
    // Colour type 2, plain RGB, lands here, and so does an undefined type.
    default:
      return 3;
  }
}

// ---- JPEG.

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr int32_t kSegmentLengthBytes = 2;  // a segment's length counts itself
constexpr int32_t kSofSkipBytes = 3;        // length and sample precision
constexpr int32_t kCmykComponents = 4;

// C4, C8 and CC lie within the range of the frame markers but do not start a frame (C4 holds
// Huffman tables, for example), so their segments must be skipped.
bool IsSof(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
bool IsProgressive(uint8_t m) { return m == 0xC2 || m == 0xCA; }
// Markers without a length: TEM, RST0-7 and SOI (and a stuffed 00).
bool IsStandalone(uint8_t m) { return m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= kSoi); }

// The byte after FF and any fill bytes.
ResultCode NextMarker(Stream* stream, uint8_t* marker) {
  // The first loop looks for an FF, the second swallows further ones. For 12 FF FF C0 the first
  // stops at the first FF and the second returns C0.
  uint8_t byte = 0;
  do {
    if (!ReadByte(stream, &byte)) return kResultReadFailed;
  } while (byte != kMarker);
  do {
    if (!ReadByte(stream, &byte)) return kResultReadFailed;
  } while (byte == kMarker);
  *marker = byte;
  return kResultOk;
}

// Expects the stream right behind the SOF marker. The outputs are stored only after the last field
// was read, so data that ends early leaves them as they were.
ResultCode ReadFrame(Stream* stream, uint8_t marker, int32_t* width, int32_t* height, int32_t* bits,
                     int32_t* baseline) {
  if (Stream_Seek(stream, kSeekCurrent, kSofSkipBytes) != 0) return kResultSeekFailed;
  int32_t h = 0, w = 0;
  uint8_t components = 0;
  // JPEG stores the height before the width, so the order of these two reads matters.
  if (FileType_ReadBe16(stream, &h) != kResultOk || FileType_ReadBe16(stream, &w) != kResultOk ||
      !ReadByte(stream, &components)) {
    return kResultReadFailed;
  }
  Store(width, w);
  Store(height, h);
  Store(bits, 8 * (components == kCmykComponents ? 3 : components));
  Store(baseline, IsProgressive(marker) ? 0 : 1);
  return kResultOk;
}

// Starts right behind the marker. A length of 00 10 is 16 and includes the two bytes just read, so
// 14 more are skipped.
ResultCode SkipSegment(Stream* stream) {
  int32_t length = 0;
  if (FileType_ReadBe16(stream, &length) != kResultOk) return kResultReadFailed;
  // A smaller length would make the relative seek negative and take the stream back over bytes
  // already parsed, where the marker loop could go round without end.
  if (length < kSegmentLengthBytes) return kResultNotSupported;
  if (Stream_Seek(stream, kSeekCurrent, length - kSegmentLengthBytes) != 0) return kResultSeekFailed;
  return kResultOk;
}

// ---- WBMP.

constexpr int32_t kWbmpMaxNumberBytes = 3;
constexpr uint8_t kWbmpMore = 0x80;
constexpr uint8_t kWbmpBits = 0x7F;

// The most significant group of seven bits comes first: 81 48 gives 1 << 7 | 0x48 = 200.
ResultCode ReadWbmpNumber(Stream* stream, int32_t* value) {
  uint32_t number = 0;
  for (int32_t i = 0; i < kWbmpMaxNumberBytes; ++i) {
    uint8_t byte = 0;
    if (!ReadByte(stream, &byte)) return kResultReadFailed;
    number = number << 7 | (byte & kWbmpBits);
    if ((byte & kWbmpMore) == 0) {
      *value = static_cast<int32_t>(number & 0xFFFF);
      return kResultOk;
    }
  }
  // Reached when the third byte still announces another one.
  return kResultNotSupported;
}

}  // namespace

FileType FileType_FromExtension(const WCHAR* path) {
  if (path == nullptr || Plat_WcsLen(path) <= 1) return kFileTypeUnknown;
  const WCHAR* dot = nullptr;
  // Keeps the last dot, so "a.tar.PNG" is judged by "PNG". Directory separators get no special
  // treatment: "pics.png/readme" yields "png/readme", which matches no row.
  for (const WCHAR* p = path; *p != 0; ++p) {
    if (*p == u'.') dot = p;
  }
  if (dot == nullptr || dot == path) return kFileTypeUnknown;
  for (const ExtensionRow& row : kExtensions) {
    if (EqualsAsciiNoCase(dot + 1, row.text)) return row.type;
  }
  return kFileTypeUnknown;
}

ResultCode FileType_Detect(Stream* stream, FileType* type) {
  if (stream == nullptr || type == nullptr) return kResultBadArgument;
  *type = kFileTypeUnknown;
  const int32_t size = Stream_GetSize(stream);
  // A negative size does not reject the stream; the read below then decides whether four bytes are
  // there.
  if (size >= 0 && size < kMagicBytes) return kResultNotSupported;
  uint8_t magic[kMagicBytes];
  if (!ReadBytes(stream, magic, kMagicBytes)) return kResultReadFailed;
  // Finding no row is not an error: the type stays unknown and the result is still kResultOk, so a
  // caller has to look at both.
  for (const MagicRow& row : kMagicRows) {
    if (Plat_MemCmp(magic, row.bytes, static_cast<size_t>(row.length)) == 0) {
      *type = row.type;
      break;
    }
  }
  return kResultOk;
}

ResultCode FileType_GetInfo(Stream* stream, FileType* type, int32_t* size, int32_t* bits) {
  if (stream == nullptr) return kResultBadArgument;
  const int32_t position = Stream_Tell(stream);
  if (position < 0) return kResultSeekFailed;
  FileType detected = kFileTypeUnknown;
  ResultCode result = FileType_Detect(stream, &detected);
  if (result != kResultOk) return result;
  // Detection consumed four bytes. The JPEG and WBMP readers begin at the current position and
  // would miss their own first bytes without this seek.
  if (!SeekTo(stream, position)) return kResultSeekFailed;
  // Stored ahead of the switch, so the caller learns the type even when its size cannot be read,
  // as with TIFF.
  if (type != nullptr) *type = detected;
  if (size == nullptr && bits == nullptr) return kResultOk;
  int32_t* width = size != nullptr ? &size[0] : nullptr;
  int32_t* height = size != nullptr ? &size[1] : nullptr;
  switch (detected) {
    case kFileTypeBmp:
      return FileType_ReadBmpInfo(stream, width, height, bits);
    case kFileTypeJpeg:
      return FileType_ReadJpegInfo(stream, width, height, bits, nullptr);
    case kFileTypeGif:
      return FileType_ReadGifInfo(stream, width, height, bits);
    case kFileTypePng:
      return FileType_ReadPngInfo(stream, width, height, bits);
    case kFileTypeWbmp:
      return FileType_ReadWbmpInfo(stream, width, height, bits);
    default:
      return kResultNotSupported;
  }
}

CodecSubType FileType_ToSubType(FileType type) {
  switch (type) {
    case kFileTypeBmp:
      return kSubTypeBmp;
    case kFileTypeJpeg:
      return kSubTypeJpeg;
    case kFileTypeGif:
      return kSubTypeGif;
    case kFileTypePng:
      return kSubTypePng;
    case kFileTypeWbmp:
      return kSubTypeWbmp;
    default:
      return 0;
  }
}

ResultCode FileType_ReadBmpInfo(Stream* stream, int32_t* width, int32_t* height, int32_t* bits) {
  if (stream == nullptr) return kResultBadArgument;
  if (!SeekTo(stream, kBmpInfoOffset)) return kResultSeekFailed;
  uint8_t header[kBmpInfoHeaderBytes];
  if (!ReadBytes(stream, header, 4)) return kResultBadArgument;
  // The size field is itself part of the header, so the stream goes back in front of it and the
  // offsets below count from the header's first byte.
  if (!SeekTo(stream, kBmpInfoOffset)) return kResultSeekFailed;
  const uint32_t headerSize = Le32(header);
  if (headerSize == kBmpInfoHeaderBytes || headerSize == kBmpV3HeaderBytes) {
    if (!ReadBytes(stream, header, kBmpInfoHeaderBytes)) return kResultReadFailed;
    const int32_t h = static_cast<int32_t>(Le32(header + 8));
    // A top-down picture has a negative height; its magnitude must fit.
    if (h == std::numeric_limits<int32_t>::min()) return kResultNotSupported;
    Store(width, static_cast<int32_t>(Le32(header + 4)));
    Store(height, h < 0 ? -h : h);
    Store(bits, static_cast<int32_t>(Le16(header + 14)));
    return kResultOk;
  }
  if (!ReadBytes(stream, header, kBmpCoreHeaderBytes)) return kResultReadFailed;
  // The core header has 16-bit dimensions, which puts width and height at 4 and 6 and the bit
  // count at 10, behind the plane count.
  Store(width, static_cast<int32_t>(Le16(header + 4)));
  Store(height, static_cast<int32_t>(Le16(header + 6)));
  Store(bits, static_cast<int32_t>(Le16(header + 10)));
  return kResultOk;
}

ResultCode FileType_ReadGifInfo(Stream* stream, int32_t* width, int32_t* height, int32_t* bits) {
  if (stream == nullptr) return kResultBadArgument;
  const int32_t position = Stream_Tell(stream);
  if (position < 0) return kResultSeekFailed;
  const int32_t size = Stream_GetSize(stream);
  if (size >= 0 && size < kGifHeaderBytes) return kResultNotSupported;
  if (!SeekTo(stream, 0)) return kResultSeekFailed;
  uint8_t header[kGifHeaderBytes];
  const bool complete = ReadBytes(stream, header, kGifHeaderBytes);
  // Goes back before completeness is judged, so a short read keeps the caller's position as well.
  if (!SeekTo(stream, position)) return kResultSeekFailed;
  if (!complete) return kResultNotSupported;
  Store(width, static_cast<int32_t>(Le16(header + kGifWidthOffset)));
  Store(height, static_cast<int32_t>(Le16(header + kGifHeightOffset)));
  // The low three bits hold the bit count less one: F7 gives 7 + 1 = 8.
  Store(bits, (header[kGifFlagsOffset] & 7) + 1);
  return kResultOk;
}

ResultCode FileType_ReadPngInfo(Stream* stream, int32_t* width, int32_t* height, int32_t* bits) {
  if (stream == nullptr) return kResultBadArgument;
  const int32_t size = Stream_GetSize(stream);
  if (size >= 0 && size < kPngMinBytes) return kResultNotSupported;
  if (!SeekTo(stream, 0)) return kResultSeekFailed;
  uint8_t signature[sizeof(kPngSignature)];
  if (!ReadBytes(stream, signature, sizeof(signature)) ||
      Plat_MemCmp(signature, kPngSignature, sizeof(kPngSignature)) != 0) {
    return kResultNotSupported;
  }
  if (!SeekTo(stream, kPngWidthOffset)) return kResultSeekFailed;
  uint8_t ihdr[10];  // width, height, bit depth, colour type
  if (!ReadBytes(stream, ihdr, sizeof(ihdr))) return kResultReadFailed;
  // Rewinds before the range check, so a size rejected below also leaves the stream at its start.
  if (!SeekTo(stream, 0)) return kResultSeekFailed;
  const uint32_t w = Be32(ihdr);
  const uint32_t h = Be32(ihdr + 4);
  // PNG sizes are limited to 2^31 - 1.
  if (w > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
      h > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return kResultNotSupported;
  }
  Store(width, static_cast<int32_t>(w));
  Store(height, static_cast<int32_t>(h));
  // Colour with alpha at depth 8 gives 8 x 4 = 32; a palette picture at depth 4 gives 4 x 1 = 4.
  Store(bits, ihdr[8] * PngChannels(ihdr[9]));
  return kResultOk;
}

// Walks the marker segments until a frame header turns up. Each pass consumes at least the FF and
// the marker byte, and SkipSegment only moves forward, so the walk cannot revisit a segment.
ResultCode FileType_ReadJpegInfo(Stream* stream, int32_t* width, int32_t* height, int32_t* bits,
                                 int32_t* baseline) {
  if (stream == nullptr) return kResultBadArgument;
  uint8_t soi[2];
  if (!ReadBytes(stream, soi, 2) || soi[0] != kMarker || soi[1] != kSoi) return kResultNotSupported;
  for (;;) {
    uint8_t marker = 0;
    ResultCode result = NextMarker(stream, &marker);
    if (result != kResultOk) return result;
    if (IsSof(marker)) return ReadFrame(stream, marker, width, height, bits, baseline);
    // The frame header has to precede the scan data, so searching on past either marker would be
    // pointless.
    if (marker == kEoi || marker == kSos) return kResultNotSupported;
    // No length field follows these markers; SkipSegment would take the next bytes for one.
    if (IsStandalone(marker)) continue;
    result = SkipSegment(stream);
    if (result != kResultOk) return result;
  }
}

ResultCode FileType_ReadWbmpInfo(Stream* stream, int32_t* width, int32_t* height, int32_t* bits) {
  if (stream == nullptr) return kResultBadArgument;
  uint8_t head[2];  // type, fixed header
  if (!ReadBytes(stream, head, 2)) return kResultReadFailed;
  if (head[0] != 0 || head[1] != 0) return kResultNotSupported;
  int32_t w = 0, h = 0;
  // The numbers vary in length, so the height can be located only by reading the width first.
  ResultCode result = ReadWbmpNumber(stream, &w);
  if (result == kResultOk) result = ReadWbmpNumber(stream, &h);
  if (result != kResultOk) return result;
  // Checked before anything is stored, so the outputs stay untouched on every failure.
  if (w == 0 || h == 0) return kResultNotSupported;
  Store(width, w);
  Store(height, h);
  Store(bits, 1);
  return kResultOk;
}

// The result lies between 0 and 65535 and is never negative: 01 2C gives 300.
ResultCode FileType_ReadBe16(Stream* stream, int32_t* value) {
  if (stream == nullptr || value == nullptr) return kResultBadArgument;
  uint8_t b[2];
  if (!ReadBytes(stream, b, 2)) return kResultReadFailed;
  *value = b[0] << 8 | b[1];
  return kResultOk;
}
