// Independent checks with the reference libraries: libexif reads the
// segments the writer builds, and libjpeg-turbo makes real JPEG files and
// decodes them again after the EXIF segment has been put in.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <libexif/exif-log.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "Pixolet/codec/exif_edit.h"
#include "Pixolet/codec/exif_reader.h"
#include "Pixolet/codec/exif_writer.h"
#include "Pixolet/codec/jpeg_segments.h"
#include "Pixolet/framework/plat_alloc.h"
#include "tests/Pixolet/codec/exif_test_support.h"
#include "tests/support/test_device.h"

namespace {

using namespace exiftest;

// --- libjpeg-turbo -------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg only knows the jpeg_error_mgr, and OnJpegError casts that
  // pointer back to the whole JpegError to reach the jump buffer.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, so this jumps to the setjmp of the running encode
// or decode, which then sees the value 1 and takes its cleanup branch.
void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// A colour gradient of w x h, as a JPEG; with `app1` (the whole segment)
// written in place of the JFIF APP0.
Bytes EncodeJpeg(int width, int height, const Bytes* app1 = nullptr) {
  jpeg_compress_struct c{};
  JpegError error{};
  c.err = jpeg_std_error(&error.manager);
  // Has to follow jpeg_std_error, which fills in the whole manager with defaults; the default
  // error_exit would end the test process.
  error.manager.error_exit = OnJpegError;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Set before the first libjpeg call that can fail, as OnJpegError needs a filled jump buffer.
  // Failure comes back as an empty vector, which callers can test with empty().
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&c);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&c);
  // Starting from a null buffer and size 0, libjpeg allocates the output with malloc and grows it
  // as needed. The final pointer and size are stored by jpeg_finish_compress, and the buffer is
  // ours to free.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Picks its settings from in_color_space, so the colour space must be set before this call, and
  // every override must come after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  if (app1 != nullptr) c.write_JFIF_header = FALSE;
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_marker writes the marker and the length itself, so the first four bytes of the
  // segment are skipped. For a 16384-byte segment, 16380 bytes are passed and libjpeg writes the
  // length 16382. Markers are only accepted between jpeg_start_compress and the first scanline.
  if (app1 != nullptr) jpeg_write_marker(&c, JPEG_APP0 + 1, app1->data() + 4, static_cast<unsigned>(app1->size() - 4));
  Bytes row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 255 / width);
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / height);
      // Wraps at 256, so blue is a sawtooth along the diagonals: x + y = 85 gives 255, and 86
      // gives 258, stored as 2.
      row[3 * x + 2] = static_cast<uint8_t>((x + y) * 3);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // Copied only after jpeg_finish_compress, which flushes the last bytes and sets out and size,
  // and before the buffer is freed.
  Bytes result(out, out + size);
  std::free(out);
  return result;
}

// The result of a decode. After a libjpeg error ok is false, both sizes are 0 and there are no
// pixels; otherwise pixels holds the rows top to bottom without padding.
struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  Bytes pixels;
};

Decoded DecodeJpeg(const Bytes& file) {
  Decoded d;
  jpeg_decompress_struct c{};
  JpegError error{};
  c.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&c);
    // A fresh object rather than d, so a file that breaks off halfway never hands out partly
    // filled pixels.
    return Decoded{};
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&c, TRUE);
  jpeg_start_decompress(&c);
  // The output sizes and component count are final only after jpeg_start_decompress, so the buffer
  // cannot be sized earlier.
  d.width = static_cast<int>(c.output_width);
  d.height = static_cast<int>(c.output_height);
  const size_t stride = static_cast<size_t>(c.output_width) * c.output_components;
  d.pixels.resize(stride * c.output_height);
  while (c.output_scanline < c.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the target row moves along with it and the
    // loop needs no counter of its own.
    JSAMPROW rows[1] = {d.pixels.data() + stride * c.output_scanline};
    jpeg_read_scanlines(&c, rows, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  d.ok = true;
  return d;
}

// --- libexif -------------------------------------------------------------------

void CountCorruption(ExifLog*, ExifLogCode code, const char*, const char*, va_list, void* data) {
  // Other log codes, such as debug messages, are ignored. data is the corrupt_ counter registered
  // by Reference.
  if (code == EXIF_LOG_CODE_CORRUPT_DATA) ++*static_cast<int*>(data);
}

// libexif's option bit that adds missing entries and corrects others after
// loading (set by default).
constexpr auto kAddsAndCorrectsEntries = static_cast<ExifDataOption>(1 << 1);

// What libexif makes of a segment or a whole file.
class Reference {
 public:
  // The log and the option must both be in place before the load: the counter only sees messages
  // logged from then on, and the option acts during loading.
  explicit Reference(const Bytes& bytes) {
    data_ = exif_data_new();
    log_ = exif_log_new();
    exif_log_set_func(log_, CountCorruption, &corrupt_);
    exif_data_log(data_, log_);
    // As written: no entries added or changed after loading.
    exif_data_unset_option(data_, kAddsAndCorrectsEntries);
    // libexif accepts both inputs used here: a bare APP1 starting at its FF E1 marker, and a whole
    // JPEG, whose markers it walks until it finds the EXIF one.
    exif_data_load_data(data_, bytes.data(), static_cast<unsigned>(bytes.size()));
    order_ = exif_data_get_byte_order(data_);
  }
  // The data object holds its own reference to the log, so both references taken in the
  // constructor are given back here.
  ~Reference() {
    exif_data_unref(data_);
    exif_log_unref(log_);
  }
  int corrupt() const { return corrupt_; }
  ExifByteOrder order() const { return order_; }
  Bytes thumbnail() const { return Bytes(data_->data, data_->data + data_->size); }

  // tag -> raw value bytes of one IFD.
  std::map<int, Bytes> Entries(ExifIfd ifd) const {
    // The map sorts by tag, so comparisons do not depend on the order in the file. If a tag
    // occurred twice, the later entry would replace the earlier one.
    std::map<int, Bytes> out;
    exif_content_foreach_entry(
        data_->ifd[ifd],
        [](ExifEntry* e, void* user) {
          (*static_cast<std::map<int, Bytes>*>(user))[e->tag] = Bytes(e->data, e->data + e->size);
        },
        &out);
    return out;
  }
  // libexif keeps the value bytes as they are in the file, so each number is decoded with the byte
  // order found at loading. Only the first component is read.
  uint16_t Short(ExifIfd ifd, ExifTag tag) const { return exif_get_short(Entry(ifd, tag)->data, order_); }
  ExifRational Rational(ExifIfd ifd, ExifTag tag) const { return exif_get_rational(Entry(ifd, tag)->data, order_); }
  ExifSRational SRational(ExifIfd ifd, ExifTag tag) const { return exif_get_srational(Entry(ifd, tag)->data, order_); }
  std::string Text(ExifIfd ifd, ExifTag tag) const {
    ExifEntry* e = Entry(ifd, tag);
    // Built from the stored size, not up to the first zero, so terminators and embedded zeros
    // count in comparisons: a date is 20 bytes, 19 characters and its NUL.
    return std::string(reinterpret_cast<const char*>(e->data), e->size);
  }

 private:
  ExifEntry* Entry(ExifIfd ifd, ExifTag tag) const {
    ExifEntry* e = exif_content_get_entry(data_->ifd[ifd], tag);
    // Throwing makes a missing tag fail the running test with its number, instead of the accessors
    // above reading through a null pointer.
    if (e == nullptr) throw std::runtime_error("tag missing: " + std::to_string(tag));
    return e;
  }
  ExifData* data_ = nullptr;
  ExifLog* log_ = nullptr;
  int corrupt_ = 0;
  ExifByteOrder order_ = EXIF_BYTE_ORDER_MOTOROLA;
};

// The keys in ascending order, as the map iterates them, ready to compare with a sorted literal
// list.
template <typename K, typename V>
std::vector<K> Keys(const std::map<K, V>& m) {
  std::vector<K> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  return keys;
}

// Takes over a buffer allocated by the EXIF writer: the bytes are copied, then the buffer is
// released with Plat_Free. The caller must not use the pointer afterwards.
Bytes Owned(uint8_t* data, int32_t size) {
  Bytes b(data, data + size);
  Plat_Free(nullptr, data);
  return b;
}

// --- tests ---------------------------------------------------------------------

TEST(ExifReference, LibexifReadsEveryTagAndTheThumbnail) {
  // The record only points at these arrays, so they must live until Exif_BuildApp1 has run.
  char make[] = "MorVane";
  char model[] = "Cam";
  char desc[] = "A quiet harbour";
  char copyright[] = "(c) MorVane";
  char note[] = "NOTE-1234";
  char comment[] = "hi there";
  ExifInfo r = CameraRecord();
  r.make = make;
  r.model = model;
  r.imageDescription = desc;
  r.copyright = copyright;
  r.makerNote = note;
  r.userComment = comment;
  r.orientation = 6;
  r.xResolution = {300, 1};
  r.yResolution = {301, 2};
  r.resolutionUnit = 2;
  r.yCbCrPositioning = 1;
  r.exposureTime = {1, 125};
  r.fNumber = {28, 10};
  r.compressedBitsPerPixel = {4, 1};
  // Negative numerators here and in the brightness and exposure bias check that these values are
  // written as signed rationals.
  r.shutterSpeedValue = {-7, 3};
  r.apertureValue = {297, 100};
  r.brightnessValue = {-150, 100};
  r.exposureBiasValue = {-1, 3};
  r.maxApertureValue = {3, 1};
  r.subjectDistance = {1500, 1000};
  r.focalLength = {43, 10};
  r.meteringMode = 5;
  r.lightSource = 4;
  r.flash = 0x19;
  r.colorSpace = 1;
  // Four raw values, the last of them zero, so they are copied by length and not as a string.
  std::memcpy(r.componentsConfiguration, "\1\2\3\0", 4);
  std::memcpy(r.flashpixVersion, "0100", 4);
  const Bytes thumb = EncodeJpeg(32, 24);
  ASSERT_FALSE(thumb.empty());
  uint8_t* segment = nullptr;
  int32_t size = 0;
  ASSERT_EQ(Exif_BuildApp1(&r, thumb.data(), static_cast<int32_t>(thumb.size()), &segment, &size), 0);
  const Reference ref(Owned(segment, size));

  EXPECT_EQ(ref.corrupt(), 0);
  EXPECT_EQ(ref.order(), EXIF_BYTE_ORDER_INTEL);
  // The list has no 34665, the pointer to the EXIF directory: libexif follows it and loads that
  // directory instead of keeping an entry.
  EXPECT_EQ(Keys(ref.Entries(EXIF_IFD_0)), (std::vector<int>{270, 271, 272, 274, 282, 283, 296, 531, 33432}));
  EXPECT_EQ(Keys(ref.Entries(EXIF_IFD_EXIF)),
            (std::vector<int>{33434, 33437, 36864, 36867, 36868, 37121, 37122, 37377, 37378, 37379, 37380, 37381,
                              37382, 37383, 37384, 37385, 37386, 37500, 37510, 40960, 40961, 40962, 40963}));
  // libexif turns 513 and 514 into the thumbnail rather than keeping them as entries.
  EXPECT_EQ(Keys(ref.Entries(EXIF_IFD_1)), (std::vector<int>{259, 282, 283, 296}));

  EXPECT_EQ(ref.Text(EXIF_IFD_0, EXIF_TAG_MAKE), "MorVane");
  EXPECT_EQ(ref.Text(EXIF_IFD_0, EXIF_TAG_MODEL), "Cam");
  EXPECT_EQ(ref.Text(EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION), "A quiet harbour");
  EXPECT_EQ(ref.Text(EXIF_IFD_0, EXIF_TAG_COPYRIGHT), "(c) MorVane");
  EXPECT_EQ(ref.Short(EXIF_IFD_0, EXIF_TAG_ORIENTATION), 6);
  EXPECT_EQ(ref.Rational(EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION).numerator, 301u);
  EXPECT_EQ(ref.Rational(EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION).denominator, 2u);
  EXPECT_EQ(ref.Short(EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT), 2);
  EXPECT_EQ(ref.Short(EXIF_IFD_0, EXIF_TAG_YCBCR_POSITIONING), 1);
  EXPECT_EQ(ref.Text(EXIF_IFD_EXIF, EXIF_TAG_EXIF_VERSION), "0220");
  EXPECT_EQ(ref.Text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL), std::string("2024:05:17 09:30:00", 20));
  EXPECT_EQ(ref.Text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED), std::string("2024:05:17 09:30:01", 20));
  EXPECT_EQ(ref.Text(EXIF_IFD_EXIF, EXIF_TAG_COMPONENTS_CONFIGURATION), std::string("\1\2\3\0", 4));
  EXPECT_EQ(ref.Rational(EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME).denominator, 125u);
  EXPECT_EQ(ref.Rational(EXIF_IFD_EXIF, EXIF_TAG_FNUMBER).numerator, 28u);
  EXPECT_EQ(ref.SRational(EXIF_IFD_EXIF, EXIF_TAG_SHUTTER_SPEED_VALUE).numerator, -7);
  EXPECT_EQ(ref.SRational(EXIF_IFD_EXIF, EXIF_TAG_BRIGHTNESS_VALUE).numerator, -150);
  EXPECT_EQ(ref.SRational(EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_BIAS_VALUE).denominator, 3);
  EXPECT_EQ(ref.Rational(EXIF_IFD_EXIF, EXIF_TAG_SUBJECT_DISTANCE).numerator, 1500u);
  EXPECT_EQ(ref.Rational(EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH).numerator, 43u);
  EXPECT_EQ(ref.Short(EXIF_IFD_EXIF, EXIF_TAG_METERING_MODE), 5);
  EXPECT_EQ(ref.Short(EXIF_IFD_EXIF, EXIF_TAG_LIGHT_SOURCE), 4);
  EXPECT_EQ(ref.Short(EXIF_IFD_EXIF, EXIF_TAG_FLASH), 0x19);
  EXPECT_EQ(ref.Text(EXIF_IFD_EXIF, EXIF_TAG_MAKER_NOTE), "NOTE-1234");
  // The value starts with an eight-byte character code, ASCII padded with zeros, followed by the
  // eight characters of the text, 16 bytes in all. The explicit length keeps the embedded zeros in
  // the expected string.
  EXPECT_EQ(ref.Text(EXIF_IFD_EXIF, EXIF_TAG_USER_COMMENT), std::string("ASCII\0\0\0hi there", 16));
  EXPECT_EQ(ref.Text(EXIF_IFD_EXIF, EXIF_TAG_FLASH_PIX_VERSION), "0100");
  EXPECT_EQ(ref.Short(EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE), 1);
  EXPECT_EQ(ref.Short(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), 1280);
  EXPECT_EQ(ref.Short(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION), 1024);
  EXPECT_EQ(ref.Short(EXIF_IFD_1, EXIF_TAG_COMPRESSION), 6);
  EXPECT_EQ(ref.Rational(EXIF_IFD_1, EXIF_TAG_X_RESOLUTION).numerator, 72u);
  EXPECT_EQ(ref.Short(EXIF_IFD_1, EXIF_TAG_RESOLUTION_UNIT), 2);
  // Compares every byte, so a wrong thumbnail offset or length would show here.
  EXPECT_EQ(ref.thumbnail(), thumb);
}

// The photo road: the encoder reserves a 16384-byte APP1 after SOI, the
// finished file gets the real segment with its thumbnail in place.
TEST(ExifReference, PhotoFileThroughThePlaceholder) {
  // The length field counts itself but not the two marker bytes: 16384 - 2 = 16382, which is 3F
  // FE.
  Bytes placeholder(16384, 0);
  placeholder[0] = 0xFF;
  placeholder[1] = 0xE1;
  placeholder[2] = 0x3F;
  placeholder[3] = 0xFE;
  const Bytes original = EncodeJpeg(160, 120, &placeholder);
  ASSERT_FALSE(original.empty());
  // libjpeg wrote these four bytes itself, so this confirms that the reserved segment follows the
  // two SOI bytes directly and has the intended length.
  ASSERT_EQ(Bytes(original.begin() + 2, original.begin() + 6), Hex("FF E1 3F FE"));
  const std::string host = testdev::Root() + "/My Documents/My Pictures/IMG00001.jpg";
  testdev::WriteHostFile(host, std::string(original.begin(), original.end()));

  const ExifInfo record = CameraRecord();
  uint8_t* segment = nullptr;
  int32_t size = 0;
  ASSERT_EQ(Exif_BuildSegment(&record, 1, &segment, &size), 0);
  const Bytes thumb = EncodeJpeg(40, 30);
  // Takes the segment and its size by address and may change both, so only the values after this
  // call go on to Jpeg_ReplaceExif.
  ASSERT_EQ(Exif_InsertThumbnail(&segment, &size, thumb.data(), static_cast<int32_t>(thumb.size())), 0);
  // The same file as host above, by its device path. It is opened for reading and writing because
  // the checks below reuse this stream after the replacement.
  Stream* s = Stream_OpenFile(u"\\My Documents\\My Pictures\\IMG00001.jpg", kOpenReadWrite);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Jpeg_ReplaceExif(s, segment, size), 0);
  Plat_Free(nullptr, segment);

  // Our own reader and thumbnail locator on the finished file.
  ExifInfo* back = nullptr;
  ASSERT_EQ(Exif_ReadFromJpeg(s, &back, 1), 0);
  EXPECT_EQ(back->pixelXDimension, 160) << "patched to the frame";
  EXPECT_EQ(back->pixelYDimension, 120);
  EXPECT_STREQ(back->model, "MorVane Application");
  Exif_Free(back);
  ASSERT_EQ(Exif_SeekThumbnail(s), 1);
  Bytes got(thumb.size());
  // Reads on from where Exif_SeekThumbnail left the stream, which must be the first byte of the
  // thumbnail.
  ASSERT_EQ(Stream_Read(s, got.data(), static_cast<int32_t>(got.size())), static_cast<int32_t>(got.size()));
  EXPECT_EQ(got, thumb);
  // Closed before the host file is read back, so the comparison sees the finished file.
  ASSERT_EQ(Stream_Close(s), 1);

  const std::string written = testdev::ReadHostFile(host);
  const Bytes file(written.begin(), written.end());
  ASSERT_EQ(file.size(), original.size()) << "written in place";
  // From offset 16386, past SOI and the reserved segment, every byte must be unchanged. The size
  // assertion above keeps the second range within bounds.
  EXPECT_TRUE(std::equal(original.begin() + 2 + 16384, original.end(), file.begin() + 2 + 16384));
  const Decoded before = DecodeJpeg(original), after = DecodeJpeg(file);
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.pixels, before.pixels);
  const Reference ref(file);
  EXPECT_EQ(ref.corrupt(), 0);
  EXPECT_EQ(ref.Text(EXIF_IFD_0, EXIF_TAG_MAKE), " ");
  EXPECT_EQ(ref.Text(EXIF_IFD_0, EXIF_TAG_MODEL), "MorVane Application");
  EXPECT_EQ(ref.Short(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), 160);
  EXPECT_EQ(ref.Short(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION), 120);
  EXPECT_EQ(ref.thumbnail(), thumb);
  // The thumbnail taken out by libexif must also be a complete JPEG of its own, 40 pixels wide
  // like the one put in.
  const Decoded small = DecodeJpeg(ref.thumbnail());
  EXPECT_TRUE(small.ok);
  EXPECT_EQ(small.width, 40);
}

// Inserting into a JFIF file and replacing a small APP1 by a larger one:
// the picture decodes as before and libexif finds the segment.
TEST(ExifReference, InsertedAndGrownSegmentsKeepThePicture) {
  const ExifInfo record = CameraRecord();
  const Bytes thumb = EncodeJpeg(48, 36);
  uint8_t* built = nullptr;
  int32_t size = 0;
  ASSERT_EQ(Exif_BuildApp1(&record, thumb.data(), static_cast<int32_t>(thumb.size()), &built, &size), 0);
  const Bytes segment = Owned(built, size);
  // A 200-byte APP1 with a zero-filled body. Its length is 200 - 2 = 198, which fits in the low
  // byte, so small[2] stays 0.
  Bytes small(200, 0);
  small[0] = 0xFF;
  small[1] = 0xE1;
  small[3] = 198;
  // Both edits have the same signature, so one loop can run the same checks on either function.
  struct Case {
    const char* name;
    Bytes file;
    ResultCode (*edit)(Stream*, const uint8_t*, int32_t);
  };
  // The first file keeps the JFIF APP0 and has no APP1; the second has the small APP1 in its
  // place.
  const Case cases[] = {
      {"insert into JFIF", EncodeJpeg(320, 200), Jpeg_InsertExif},
      {"replace a small APP1", EncodeJpeg(320, 200, &small), Jpeg_ReplaceExif},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream* s = StreamOf(c.file);
    ASSERT_EQ(c.edit(s, segment.data(), static_cast<int32_t>(segment.size())), 0);
    // The edited bytes are copied out before the stream is closed.
    const Bytes file = ContentOf(s);
    Stream_Close(s);
    const Decoded before = DecodeJpeg(c.file), after = DecodeJpeg(file);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.width, 320);
    // The edits change the file size, so the pictures are compared after decoding. Exact equality
    // is fair because the same decoder reads the same compressed image data.
    EXPECT_EQ(after.pixels, before.pixels);
    const Reference ref(file);
    EXPECT_EQ(ref.corrupt(), 0);
    // The size of this frame, not the 1280 x 1024 that the first test reads from a segment built
    // by the same function: the edit has to patch the dimensions in the file.
    EXPECT_EQ(ref.Short(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), 320);
    EXPECT_EQ(ref.Short(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION), 200);
    EXPECT_EQ(ref.thumbnail(), thumb);
  }
}

}  // namespace
