/*
 * Drives the decoder component through its function tables and compares rows, output sizes,
 * properties and result codes with reference decodes and hand-computed values. Most tests encode a
 * gradient in memory, open a decoder on it, optionally set an output box, then pull rows in
 * batches and look at what the release answers. The box comes before the reading because the
 * output size decides the row stride and the size of the image the rows are gathered in. Damaged
 * files are made by cutting or patching a good one, and the frame probe is fed short byte strings
 * directly.
 */
#include "Pixolet/codec/ijg_decoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Pixolet/codec/libjpeg_dec.h"
#include "tests/Pixolet/codec/ijg_test_util.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using ijgtest::Bytes;
using ijgtest::Manager;
using ijgtest::MemStream;
using ijgtest::Slots;

Bytes Fixture(int width, int height, jpegfix::Sampling sampling = jpegfix::Sampling::k420, int quality = 90,
              bool progressive = false, int restartInterval = 0) {
  jpegfix::EncodeOptions options;
  options.sampling = sampling;
  options.quality = quality;
  options.progressive = progressive;
  options.restartInterval = restartInterval;
  // The source picture must match the sampling: grey is encoded from one channel, the colour
  // samplings from three (B, G, R).
  const int channels = sampling == jpegfix::Sampling::kGrey ? 1 : 3;
  return jpegfix::Encode(jpegfix::GradientImage(width, height, channels), options);
}

// A decoder component opened on its own memory stream.
class OpenDecoder {
 public:
  // The answer of Open is stored instead of asserted, so that tests of damaged files can inspect
  // it. The component exists even when Open fails and still has to be released.
  explicit OpenDecoder(const Bytes& file) : stream_(file) {
    decoder_ = manager_.Create(kComponentIjgDecoder);
    openResult_ = decoder_->table->Open(decoder_, stream_.get());
  }
  // Releases the component unless the test has already done so. This body runs before the members
  // are destroyed, so the stream and the manager are still alive during the release.
  ~OpenDecoder() {
    if (decoder_ != nullptr) decoder_->table->Release(decoder_);
  }
  ResultCode openResult() const { return openResult_; }
  ComponentObject* get() const { return decoder_; }
  // Releases early so that a test can check the answer, which the destructor drops. Clearing the
  // pointer keeps the destructor from releasing a second time; after this call the object can't be
  // used for further calls.
  ResultCode Release() {
    ResultCode result = decoder_->table->Release(decoder_);
    decoder_ = nullptr;
    return result;
  }
  // The enlarge flag goes in first, since the size is worked out when the box is set. `size` is
  // read and written: a box of 320 x 320 on a 2048 x 1536 picture comes back as 320 x 240.
  ResultCode SetBox(int32_t* size, bool enlarge) {
    int32_t flag = enlarge ? 1 : 0;
    EXPECT_EQ(Slots(decoder_)->SetProperty(decoder_, kCodecPropAllowEnlarge, &flag, 4), kResultOk);
    return Slots(decoder_)->SetProperty(decoder_, kCodecPropOutputSize, size, 8);
  }
  int32_t Word(uint32_t id) {
    // A failed query doesn't end the test, so -1 is what the caller gets when the property wasn't
    // written.
    int32_t value = -1;
    EXPECT_EQ(Slots(decoder_)->GetProperty(decoder_, id, &value, 4), kResultOk) << std::hex << id;
    return value;
  }
  // Reads every row in batches of `batch` into a packed image of the
  // output size; the rows' first indexes must follow each other.
  jpegfix::Image ReadAll(int channels, int32_t batch, ResultCode* result) {
    // Zeros make a failed size query end in an empty image and no loop passes instead of random
    // dimensions.
    int32_t size[2] = {0, 0};
    EXPECT_EQ(Slots(decoder_)->GetProperty(decoder_, kCodecPropOutputSize, size, 8), kResultOk);
    jpegfix::Image image(size[0], size[1], channels);
    // Rows arrive padded to four bytes while the image is packed: 37 BGR pixels are 111 bytes in a
    // stride of 112.
    const int32_t stride = ijgtest::RowStride(8 * channels, size[0]);
    // Holds one batch and is overwritten by each call, so rows have to be copied out before the
    // next read.
    Bytes rows(static_cast<size_t>(stride) * batch);
    int32_t next = 0;
    *result = kResultOk;
    while (next < size[1]) {
      uint8_t* planes[3] = {rows.data(), nullptr, nullptr};
      // `count` goes in as the room in the buffer and comes out as the rows delivered. With 29
      // rows and full batches of 7, the last call asks for 7 and gets 1.
      int32_t first = -1, count = batch;
      *result = Slots(decoder_)->ReadRows(decoder_, planes, nullptr, &first, &count);
      // A success with no rows also has to leave the loop, because `next` would never advance.
      if (*result != kResultOk || count == 0) break;
      EXPECT_EQ(first, next);
      for (int32_t i = 0; i < count; ++i) {
        // Source rows are a stride apart, but the copy takes just the pixel bytes, so padding
        // never reaches the comparison.
        std::memcpy(image.At(0, next + i), rows.data() + static_cast<size_t>(i) * stride,
                    static_cast<size_t>(size[0]) * channels);
      }
      next += count;
    }
    // A decode that stops early is recorded as a failure here, yet the partly filled image is
    // still returned along with the last result code.
    EXPECT_EQ(next, size[1]);
    return image;
  }

 private:
  // Declared before the stream, so it's constructed first and destroyed last.
  Manager manager_;
  MemStream stream_;
  ComponentObject* decoder_ = nullptr;
  ResultCode openResult_ = kResultFailed;
};

TEST(IjgDecoderComp, FullSizeRowsEqualTheReferenceDecodeInEverySampling) {
  struct Case {
    const char* name;
    jpegfix::Sampling sampling;
    bool progressive;
    int restartInterval;
  };
  const Case cases[] = {
      {"grey", jpegfix::Sampling::kGrey, false, 0},   {"4:2:0", jpegfix::Sampling::k420, false, 0},
      {"4:2:2", jpegfix::Sampling::k422, false, 0},   {"4:4:0", jpegfix::Sampling::k440, false, 0},
      {"4:4:4", jpegfix::Sampling::k444, false, 0},   {"progressive", jpegfix::Sampling::k420, true, 0},
      {"restarts", jpegfix::Sampling::k422, false, 2},
  };
  for (const Case& c : cases) {
    // Neither 37 nor 29 is a multiple of 8, so the right and bottom edges end inside a block and
    // the filler samples there must not show up in the rows.
    const Bytes file = Fixture(37, 29, c.sampling, 85, c.progressive, c.restartInterval);
    const bool grey = c.sampling == jpegfix::Sampling::kGrey;
    jpegfix::Image expected;
    ASSERT_TRUE(grey ? jpegfix::DecodeGrey(file, &expected) : jpegfix::DecodeBgr(file, &expected)) << c.name;
    OpenDecoder decoder(file);
    ASSERT_EQ(decoder.openResult(), kResultOk) << c.name;
    EXPECT_EQ(decoder.Word(kCodecPropOutputFormat), grey ? 20 : 35) << c.name;
    EXPECT_EQ(decoder.Word(kCodecPropBitsPerPixel), grey ? 8 : 24) << c.name;
    EXPECT_EQ(decoder.Word(kCodecPropRowMode), 2) << c.name;
    ResultCode result = kResultFailed;
    // Batches of 7 rows don't line up with JPEG's rows of 8-line blocks, so a call can end in the
    // middle of one and the next must continue there.
    const jpegfix::Image got = decoder.ReadAll(grey ? 1 : 3, 7, &result);
    EXPECT_EQ(result, kResultOk) << c.name;
    // No tolerance is allowed: the component has to deliver exactly the bytes of the reference
    // decode, for grey as well as for colour.
    EXPECT_EQ(jpegfix::MaxDifference(got, expected), 0) << c.name;
    EXPECT_EQ(decoder.Release(), kResultOk) << c.name;
  }
}

// Fit-in-box: reduction 1/2^k with 2^k x box <= picture, then s = the
// smaller of box / reduced size, output = reduced x s rounded.
TEST(IjgDecoderComp, OutputSizeFitsTheBox) {
  struct Case {
    int32_t imageWidth, imageHeight, boxWidth, boxHeight;
    bool enlarge;
    int32_t width, height;
  };
  // A box with a side of zero or less counts as no box and gives the full picture, even with
  // enlarging allowed. With enlarging, 640 x 480 into 4000 x 4000 takes the smaller of 6.25 and
  // 8.33, hence 4000 x 3000.
  const Case cases[] = {
      {2048, 1536, 320, 320, false, 320, 240},  // 1/4 (512 x 384), s = 0.625
      {2048, 1536, 320, 240, false, 320, 240},
      {2048, 1536, 512, 384, false, 512, 384},  // exactly 1/4, s = 1
      {640, 480, 4000, 4000, false, 640, 480},  // cut to the picture first
      {640, 480, 4000, 4000, true, 4000, 3000},
      {640, 480, 0, 0, false, 640, 480},
      {640, 480, 320, 0, false, 640, 480},
      {640, 480, -5, 100, true, 640, 480},
      {640, 480, 1, 1, false, 1, 1},           // 1/8 (80 x 60), s = 1/80
      {100, 10, 3, 3, false, 3, 1},            // 13 x 2 at 1/8, s = 3/13: 0.46 -> at least 1
  };
  for (const Case& c : cases) {
    OpenDecoder decoder(Fixture(c.imageWidth, c.imageHeight, jpegfix::Sampling::k444, 50));
    ASSERT_EQ(decoder.openResult(), kResultOk);
    int32_t box[2] = {c.boxWidth, c.boxHeight};
    // The box is overwritten with the resulting size, so the expected values are compared with the
    // same array that was passed in.
    EXPECT_EQ(decoder.SetBox(box, c.enlarge), kResultOk);
    EXPECT_EQ(box[0], c.width) << c.boxWidth << "x" << c.boxHeight;
    EXPECT_EQ(box[1], c.height) << c.boxWidth << "x" << c.boxHeight;
    // Reading the size back separately shows that the answer was also stored, not just returned to
    // the caller.
    int32_t stored[2] = {0, 0};
    EXPECT_EQ(Slots(decoder.get())->GetProperty(decoder.get(), kCodecPropOutputSize, stored, 8), kResultOk);
    EXPECT_EQ(stored[0], c.width);
    EXPECT_EQ(stored[1], c.height);
    BITMAPINFOHEADER header{};
    ASSERT_EQ(Slots(decoder.get())->GetProperty(decoder.get(), kCodecPropBitmapHeader, &header, 40), kResultOk);
    EXPECT_EQ(header.biWidth, c.width);
    EXPECT_EQ(header.biHeight, c.height);
    // The image size counts padded rows: an output of 3 x 1 at 24 bits has 9 pixel bytes but takes
    // 12.
    EXPECT_EQ(header.biSizeImage, static_cast<DWORD>(ijgtest::RowStride(24, c.width) * c.height));
  }
}

// Output pixel (i, j) is pixel (floor(i / s), floor(j / s)) of libjpeg's
// reduced decode: with s = 0.625 columns 0, 1, 2 come from 0, 1, 3.
TEST(IjgDecoderComp, ResampledRowsPickNearestPixelsOfTheReducedPicture) {
  struct Case {
    int32_t imageWidth, imageHeight, boxWidth, boxHeight;
    bool enlarge;
    int denominator;
    int numerator8, denominator8;  // s as a fraction: i / s = i x denominator8 / numerator8
  };
  const Case cases[] = {
      {2048, 1536, 320, 320, false, 4, 5, 8},  // s = 0.625 = 5/8
      {64, 48, 400, 400, true, 1, 25, 4},      // s = 6.25 = 25/4: rows repeated 6 or 7 times
  };
  for (const Case& c : cases) {
    const Bytes file = Fixture(c.imageWidth, c.imageHeight, jpegfix::Sampling::k420, 75);
    jpegfix::Image reduced;
    // The reference is decoded at the same reduction the decoder is expected to choose, 1/4 or
    // none. Another reduction would give other averaged pixels and fail the exact comparison.
    ASSERT_TRUE(jpegfix::DecodeBgr(file, &reduced, c.denominator));
    OpenDecoder decoder(file);
    int32_t box[2] = {c.boxWidth, c.boxHeight};
    ASSERT_EQ(decoder.SetBox(box, c.enlarge), kResultOk);
    ResultCode result = kResultFailed;
    // In the enlarged case, full batches of 13 make the second one end at output row 25, the first
    // of seven rows taken from source row 4. The repeated row then has to carry over into the next
    // call.
    const jpegfix::Image got = decoder.ReadAll(3, 13, &result);
    ASSERT_EQ(result, kResultOk);
    // Mismatches are counted so that a wrong step reports one number instead of a failure for
    // every pixel.
    int mismatches = 0;
    for (int y = 0; y < got.height; ++y) {
      for (int x = 0; x < got.width; ++x) {
        // Whole-number division gives the floor without the rounding error of a fractional s. At
        // 5/8, column 2 gives 16 / 5 = 3 and the last column, 319, gives 510, still inside the 512
        // columns of the reduced picture.
        const int sx = x * c.denominator8 / c.numerator8;
        const int sy = y * c.denominator8 / c.numerator8;
        if (std::memcmp(got.At(x, y), reduced.At(sx, sy), 3) != 0) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0) << c.boxWidth;
    // Every output row was delivered: the release is a success.
    EXPECT_EQ(decoder.Release(), kResultOk);
  }
}

TEST(IjgDecoderComp, ABoxOfZeroAfterAReductionGoesBackToFullSize) {
  const Bytes file = Fixture(96, 64, jpegfix::Sampling::k444, 90);
  jpegfix::Image expected;
  ASSERT_TRUE(jpegfix::DecodeBgr(file, &expected));
  OpenDecoder decoder(file);
  // Twice 30 fits into 96 x 64 but four times doesn't, so the reduction is 1/2 (48 x 32). Then s =
  // 30 / 48 = 0.625, and 32 x 0.625 = 20 rows.
  int32_t box[2] = {30, 30};
  ASSERT_EQ(decoder.SetBox(box, false), kResultOk);
  EXPECT_EQ(box[0], 30);
  EXPECT_EQ(box[1], 20);
  // The second call must undo both the reduction and the resampling left by the first; the zeros
  // are replaced by the full size.
  int32_t none[2] = {0, 0};
  ASSERT_EQ(decoder.SetBox(none, false), kResultOk);
  EXPECT_EQ(none[0], 96);
  EXPECT_EQ(none[1], 64);
  ResultCode result = kResultFailed;
  // Equal pixels prove that the full-size decode is really back, which the reported size alone
  // wouldn't show.
  EXPECT_EQ(jpegfix::MaxDifference(decoder.ReadAll(3, 64, &result), expected), 0);
  EXPECT_EQ(result, kResultOk);
}

TEST(IjgDecoderComp, ReleaseBeforeTheLastRowAnswersOne) {
  struct Case {
    int32_t boxWidth, boxHeight, rowsRead;
  };
  // Covers no rows read, 10 of 48 at full size, and 5 of 24 with a box that halves the picture.
  // What counts is the rows of the output size, not those of the file.
  const Case cases[] = {{0, 0, 0}, {0, 0, 10}, {24, 24, 5}};
  for (const Case& c : cases) {
    OpenDecoder decoder(Fixture(48, 48));
    int32_t box[2] = {c.boxWidth, c.boxHeight};
    ASSERT_EQ(decoder.SetBox(box, false), kResultOk);
    // Sized for the full picture, which is also enough for the smaller rows of the 24 x 24 box.
    Bytes rows(ijgtest::RowStride(24, 48) * 48);
    if (c.rowsRead > 0) {
      uint8_t* planes[3] = {rows.data()};
      int32_t first = 0, count = c.rowsRead;
      ASSERT_EQ(Slots(decoder.get())->ReadRows(decoder.get(), planes, nullptr, &first, &count), kResultOk);
      EXPECT_EQ(count, c.rowsRead);
    }
    EXPECT_EQ(decoder.Release(), kResultFailed) << c.rowsRead;
  }
}

// Stored inks (c0, c1, c2, k) = (255, 128, 0, 128) give R = 128, G = 64,
// B = 0, delivered as the bytes B, G, R.
TEST(IjgDecoderComp, CmykPixelsComeOutAsBgrMultipliedByK) {
  // Each colour is its ink times k / 255: 255 x 128 / 255 = 128, 128 x 128 / 255 = 64.25 and 0.
  const uint8_t ink[4] = {255, 128, 0, 128};
  jpegfix::EncodeOptions options;
  // The finest quantisation, together with a single flat colour, keeps the coding loss within the
  // tolerance of 1 used below.
  options.quality = 100;
  const Bytes file = jpegfix::Encode(jpegfix::SolidImage(16, 16, 4, ink), options);
  ASSERT_FALSE(file.empty());
  // Zero reads the picture at full size; 12 shrinks it from 16 with s = 0.75, so the ink
  // conversion is checked with and without resampling.
  for (int32_t boxSide : {0, 12}) {
    OpenDecoder decoder(file);
    ASSERT_EQ(decoder.openResult(), kResultOk);
    // The file has four components, but the rows are announced in the same format as those of a
    // three-component picture.
    EXPECT_EQ(decoder.Word(kCodecPropOutputFormat), 35);
    EXPECT_EQ(decoder.Word(kCodecPropBitsPerPixel), 24);
    int32_t box[2] = {boxSide, boxSide};
    ASSERT_EQ(decoder.SetBox(box, false), kResultOk);
    ResultCode result = kResultFailed;
    const jpegfix::Image got = decoder.ReadAll(3, 4, &result);
    ASSERT_EQ(result, kResultOk);
    const uint8_t* pixel = got.At(got.width / 2, got.height / 2);
    EXPECT_NEAR(pixel[0], 0, 1) << boxSide;
    EXPECT_NEAR(pixel[1], 64, 1) << boxSide;
    EXPECT_NEAR(pixel[2], 128, 1) << boxSide;
    EXPECT_EQ(decoder.Release(), kResultOk);
  }
}

TEST(IjgDecoderComp, BitmapInfoCarriesTheJfifDensity) {
  struct Case {
    int unit, density;
    LONG pelsPerMetre;
  };
  // Unit 1 is dots per inch: 300 / 0.0254 = 11811 per metre. Unit 2 is dots per centimetre: 100 x
  // 100 = 10000. Unit 0 states just an aspect ratio, so there is no resolution and the fields are
  // 0.
  const Case cases[] = {{1, 300, 11811}, {2, 100, 10000}, {0, 1, 0}};
  for (const Case& c : cases) {
    jpegfix::EncodeOptions options;
    options.densityUnit = c.unit;
    options.xDensity = options.yDensity = c.density;
    OpenDecoder decoder(jpegfix::Encode(jpegfix::GradientImage(10, 6, 1), options));
    BITMAPINFOHEADER header{};
    ASSERT_EQ(Slots(decoder.get())->GetProperty(decoder.get(), kCodecPropBitmapHeader, &header, 40), kResultOk);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 8);
    EXPECT_EQ(header.biClrUsed, 256u);
    // Ten grey pixels are padded to 12 bytes, times 6 rows.
    EXPECT_EQ(header.biSizeImage, 12u * 6u);
    EXPECT_EQ(header.biXPelsPerMeter, c.pelsPerMetre) << c.unit;
    EXPECT_EQ(header.biYPelsPerMeter, c.pelsPerMetre) << c.unit;
  }
}

TEST(IjgDecoderComp, PropertyAnswers) {
  OpenDecoder decoder(Fixture(40, 30));
  ComponentObject* d = decoder.get();
  uint32_t id = 0;
  EXPECT_EQ(d->table->GetComponentId(d, &id), kResultOk);
  EXPECT_EQ(id, kComponentIjgDecoder);
  // Shared by all cases, so a set receives whatever the gets before it left there. It must hold at
  // least the 40 bytes of the bitmap header.
  int32_t buffer[16] = {};
  struct Case {
    uint32_t id;
    int32_t size;
    ResultCode get;
    ResultCode set;
  };
  // Each property is read and then written with the same size. The refusals are of two kinds, not
  // supported and bad argument, and the two directions can differ: the enlarge flag refuses 8
  // bytes when read but accepts them when written.
  const Case cases[] = {
      {kCodecPropProgress, 16, kResultNotSupported, kResultNotSupported},
      {kCodecPropSourceRect, 16, kResultNotSupported, kResultNotSupported},
      {kCodecPropUnused1501, 4, kResultNotSupported, kResultNotSupported},
      {kCodecPropBitmapHeader, 40, kResultOk, kResultNotSupported},
      {kCodecPropPaletteCount, 4, kResultBadArgument, kResultBadArgument},
      {kCodecPropFrameCount, 4, kResultBadArgument, kResultBadArgument},
      {kCodecPropOutputSize, 4, kResultBadArgument, kResultBadArgument},
      {kCodecPropImageSize, 8, kResultOk, kResultBadArgument},
      {kCodecPropAllowEnlarge, 8, kResultBadArgument, kResultOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Slots(d)->GetProperty(d, c.id, buffer, c.size), c.get) << std::hex << c.id;
    EXPECT_EQ(Slots(d)->SetProperty(d, c.id, buffer, c.size), c.set) << std::hex << c.id;
  }
  int32_t size[2] = {};
  ASSERT_EQ(Slots(d)->GetProperty(d, kCodecPropImageSize, size, 8), kResultOk);
  EXPECT_EQ(size[0], 40);
  EXPECT_EQ(size[1], 30);
  EXPECT_EQ(Slots(d)->SetProperty(d, kCodecPropOutputSize, size, 2), kResultBadArgument);
}

TEST(IjgDecoderComp, UnopenedDecoderAnswersFive) {
  Manager manager;
  ComponentObject* d = manager.Create(kComponentIjgDecoder);
  int32_t box[2] = {10, 10};
  // The box and, below, the row buffer are valid, so the missing Open is the one reason left for
  // the refusal.
  EXPECT_EQ(Slots(d)->SetProperty(d, kCodecPropOutputSize, box, 8), 5);
  uint8_t row[64];
  uint8_t* planes[3] = {row};
  int32_t first = 0, count = 1;
  EXPECT_EQ(Slots(d)->ReadRows(d, planes, nullptr, &first, &count), 5);
  // With nothing opened there are no undelivered rows, so this release succeeds, unlike that of an
  // opened decoder left unread.
  EXPECT_EQ(d->table->Release(d), kResultOk);
}

// Keeps the first `length` bytes; `length` must not exceed the file's size.
Bytes Cut(const Bytes& file, size_t length) { return Bytes(file.begin(), file.begin() + static_cast<long>(length)); }

// Offset of the first byte of the segment with this marker (its FF).
size_t FindMarker(const Bytes& file, uint8_t marker) {
  // Compares raw byte pairs without following segment lengths and returns the first match. The
  // search starts behind the two SOI bytes, so 0 can't be a real position and means not found.
  for (size_t i = 2; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == marker) return i;
  }
  return 0;
}

// Works on its own copy, so the good file stays intact and calls can be nested to patch several
// bytes. `at` must lie inside the file.
Bytes WithByte(Bytes file, size_t at, uint8_t value) {
  file[at] = value;
  return file;
}

// Corrupt and truncated files: the step that finds the damage answers,
// libjpeg's messages go nowhere, and nothing leaks.
TEST(IjgDecoderComp, CorruptAndTruncatedInputAnswersWithoutMessages) {
  const Bytes good = Fixture(64, 48);
  const size_t sof = FindMarker(good, 0xC0);
  const size_t dqt = FindMarker(good, 0xDB);
  const size_t sos = FindMarker(good, 0xDA);
  ASSERT_TRUE(sof != 0 && dqt != 0 && sos != 0);
  // The SOS segment of three components takes 14 bytes, so offset 40 lies in the compressed data,
  // where FF D9 reads as an end-of-image marker.
  Bytes eoiInScan = good;
  eoiInScan[sos + 40] = 0xFF;
  eoiInScan[sos + 41] = 0xD9;
  struct Case {
    const char* name;
    Bytes file;
    ResultCode open;     // of Open
    ResultCode release;  // of Release after reading all rows when Open succeeded
  };
  // Cutting at sof + 8 loses the low byte of the width. A segment length counts its own two bytes,
  // so 1 is impossible. Offset 4 of the DQT segment holds the table index, which may be 0 to 3,
  // and offset 4 of the SOF holds the bits per sample.
  const Case cases[] = {
      {"empty", Bytes(), kResultNotSupported, kResultOk},
      {"not a JPEG", Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0}, kResultNotSupported, kResultOk},
      {"ends in the SOF", Cut(good, sof + 8), kResultReadFailed, kResultOk},
      {"ends after the SOF", Cut(good, sos), kResultFailed, kResultOk},
      {"segment length 1", WithByte(WithByte(good, 4, 0x00), 5, 0x01), kResultNotSupported, kResultOk},
      {"table index 5", WithByte(good, dqt + 4, 0x05), kResultFailed, kResultOk},
      {"12-bit samples", WithByte(good, sof + 4, 12), kResultFailed, kResultOk},
      {"ends in the scan", Cut(good, sos + (good.size() - sos) / 2), kResultOk, kResultFailed},
      {"EOI in the scan", eoiInScan, kResultOk, kResultFailed},
  };
  for (const Case& c : cases) {
    // Capturing starts before the decoder exists because Open already parses headers, and
    // libjpeg's default handlers print to stderr.
    testing::internal::CaptureStderr();
    OpenDecoder decoder(c.file);
    EXPECT_EQ(decoder.openResult(), c.open) << c.name;
    if (decoder.openResult() == kResultOk) {
      ResultCode result = kResultFailed;
      // Damage in the scan doesn't stop the rows: all of them arrive with a success code, and the
      // release is what reports it.
      decoder.ReadAll(3, 16, &result);
      EXPECT_EQ(result, kResultOk) << c.name;
      EXPECT_EQ(decoder.Release(), c.release) << c.name;
    }
    // Has to run for every case, as googletest allows just one stderr capture at a time.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
  }
}

TEST(IjgDecoderComp, FailedOpenPutsTheStreamBack) {
  Manager manager;
  Bytes file = {0x00, 0x11, 0xFF, 0xD8, 0xFF, 0xE0, 0x00};
  MemStream stream(file);
  // The JPEG starts at offset 2, so going back to the start of the stream instead of to where Open
  // found it would be noticed.
  ASSERT_EQ(Stream_Seek(stream.get(), kSeekBegin, 2), 0);
  ComponentObject* d = manager.Create(kComponentIjgDecoder);
  // The APP0 segment breaks off after one of its two length bytes, which makes this a read
  // failure.
  EXPECT_EQ(d->table->Open(d, stream.get()), kResultReadFailed);
  EXPECT_EQ(Stream_Tell(stream.get()), 2);
  d->table->Release(d);
}

TEST(LibjpegDec, ProbeReadsTheFrame) {
  struct Case {
    Bytes bytes;
    ResultCode result;
    int32_t width = 0, height = 0, bits = 0, baseline = 0;
  };
  // The frame gives height before width: 01 E0 is 480 and 02 80 is 640. The strings end at the
  // component count, so nothing after it is needed. One component means 8 bits, three or four mean
  // 24; C0 and C1 report baseline, C2 doesn't.
  const Case cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xC2, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03}, kResultOk, 640, 480, 24, 0},
      {{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x20, 0x01}, kResultOk, 32, 16, 8, 1},
      {{0xFF, 0xD8, 0xFF, 0xC1, 0x00, 0x14, 0x08, 0x00, 0x10, 0x00, 0x20, 0x04}, kResultOk, 32, 16, 24, 1},
      {{0x89, 0x50, 0x4E, 0x47}, kResultNotSupported},
      {{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02}, kResultNotSupported},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0x00}, kResultReadFailed},
  };
  for (const Case& c : cases) {
    MemStream stream(c.bytes);
    // Starting from -1 exposes an output that a successful probe forgot to set.
    int32_t width = -1, height = -1, bits = -1, baseline = -1;
    EXPECT_EQ(LibjpegDec_ProbeEx(stream.get(), &width, &height, &bits, &baseline), c.result);
    if (c.result != kResultOk) continue;
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(baseline, c.baseline);
  }
  EXPECT_EQ(LibjpegDec_Probe(nullptr, nullptr, nullptr, nullptr), kResultBadArgument);
}

}  // namespace
