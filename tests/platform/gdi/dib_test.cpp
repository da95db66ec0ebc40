// CreateDIBSection's formats and limits, GetObjectW on bitmaps, and
// CreateCompatibleBitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "tests/platform/gdi/gdi_test_util.h"

using namespace gtestgdi;

namespace {

// One header to offer to CreateDIBSection. A negative height asks for a top-down bitmap, and the
// masks matter for BI_BITFIELDS.
struct InfoCase {
  const char* name;
  LONG width, height;
  WORD bits;
  DWORD compression;
  DWORD masks[3];
  bool accepted;
  LONG stride;  // when accepted
};

// The stride is the row's bytes rounded up to a multiple of 4: 3 pixels of 16 bits are 6 bytes and
// become 8, 5 pixels of 24 bits are 15 and become 16. The last case would need 30000 * 30000 * 4 =
// 3,600,000,000 bytes, more than a signed 32-bit size can hold. INT32_MIN has no positive
// counterpart, so its row count can't be formed.
const InfoCase kInfoCases[] = {
    {"16 BI_RGB", 3, 2, 16, BI_RGB, {}, true, 8},
    {"16 565", 3, -2, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, true, 8},
    {"16 555 masks", 4, 2, 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, true, 8},
    {"24", 5, 2, 24, BI_RGB, {}, true, 16},
    {"32", 3, 1, 32, BI_RGB, {}, true, 12},
    {"32 masks", 3, 1, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, true, 12},
    {"16 odd masks", 3, 2, 16, BI_BITFIELDS, {0x001F, 0x07E0, 0xF800}, false, 0},
    {"8-bit palette", 3, 2, 8, BI_RGB, {}, false, 0},
    {"24 with masks", 3, 2, 24, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, false, 0},
    {"zero width", 0, 2, 24, BI_RGB, {}, false, 0},
    {"zero height", 3, 0, 24, BI_RGB, {}, false, 0},
    {"most negative height", 3, INT32_MIN, 24, BI_RGB, {}, false, 0},
    {"past the size limit", 30000, 30000, 32, BI_RGB, {}, false, 0},
};

TEST(GdiDibSection, AcceptsTheFormatsOfTheDeviceAndRefusesTheRest) {
  for (const InfoCase& c : kInfoCases) {
    SCOPED_TRACE(c.name);
    DibInfo info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = c.width;
    info.header.biHeight = c.height;
    info.header.biPlanes = 1;
    info.header.biBitCount = c.bits;
    info.header.biCompression = c.compression;
    // The masks follow the header directly, which is where a BI_BITFIELDS bitmap keeps them.
    std::copy(std::begin(c.masks), std::end(c.masks), info.masks);
    // Starts as a non-null dummy, so that the null expected after a refusal must have been written
    // by the call.
    void* bits = reinterpret_cast<void*>(1);
    HBITMAP bm = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!c.accepted) {
      EXPECT_EQ(bm, nullptr);
      EXPECT_EQ(bits, nullptr);
      continue;
    }
    ASSERT_NE(bm, nullptr);
    DIBSECTION ds{};
    // The buffer size selects the answer: a DIBSECTION here, just the BITMAP part further down.
    // The return value is the number of bytes filled in.
    ASSERT_EQ(GetObjectW(bm, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBm.bmWidth, c.width);
    EXPECT_EQ(ds.dsBm.bmHeight, c.height < 0 ? -c.height : c.height);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, c.stride);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bits);
    // The header keeps the sign that bmHeight drops: for the 565 case bmHeight is 2 and biHeight
    // is -2.
    EXPECT_EQ(ds.dsBmih.biHeight, c.height);
    EXPECT_EQ(ds.dsBmih.biSizeImage, static_cast<DWORD>(c.stride * (c.height < 0 ? -c.height : c.height)));
    // The pixels start zeroed and are all writable.
    const auto* p = static_cast<const uint8_t*>(bits);
    // Reads biSizeImage bytes, row padding included. ASSERT stops at the first non-zero byte
    // instead of reporting thousands.
    for (DWORD i = 0; i < ds.dsBmih.biSizeImage; ++i) ASSERT_EQ(p[i], 0);
    BITMAP plain{};
    EXPECT_EQ(GetObjectW(bm, sizeof(plain), &plain), static_cast<int>(sizeof(plain)));
    EXPECT_EQ(plain.bmBits, bits);
    EXPECT_TRUE(DeleteObject(bm));
  }
}

TEST(GdiDibSection, ASectionHandleOrAPaletteTableIsRefused) {
  // This header is a valid one, so each refusal below comes from the one argument that differs.
  DibInfo info = MakeInfo(Format::k24, 2, 2, false);
  void* bits = nullptr;
  const auto* bmi = reinterpret_cast<const BITMAPINFO*>(&info);
  EXPECT_EQ(CreateDIBSection(nullptr, bmi, DIB_PAL_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, bmi, DIB_RGB_COLORS, &bits, reinterpret_cast<HANDLE>(8), 0), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(GdiCompatibleBitmap, TakesTheFormatOfTheDeviceContextsSurface) {
  struct Case {
    HDC dc;
    WORD bits;
  };
  HDC screen = GetDC(nullptr);
  HDC fresh = CreateCompatibleDC(screen);
  Dib dib24(Format::k24, 2, 2);
  // The fresh memory context has had no bitmap selected into it and is still expected to give the
  // screen's 16 bits. Desktop Windows would give a monochrome bitmap here.
  const Case cases[] = {{screen, 16}, {fresh, 16}, {dib24.Dc(), 24}};
  for (const Case& c : cases) {
    HBITMAP bm = CreateCompatibleBitmap(c.dc, 5, 3);
    ASSERT_NE(bm, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(bm, sizeof(info), &info), static_cast<int>(sizeof(info)));
    EXPECT_EQ(info.bmWidth, 5);
    EXPECT_EQ(info.bmHeight, 3);
    EXPECT_EQ(info.bmBitsPixel, c.bits);
    // Unlike a DIB section, a compatible bitmap exposes no pointer to its pixels.
    EXPECT_EQ(info.bmBits, nullptr);
    DeleteObject(bm);
  }
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, 5, 3), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(screen, -1, 3), nullptr);
  // A context from CreateCompatibleDC is deleted, while one from GetDC is released.
  DeleteDC(fresh);
  ReleaseDC(nullptr, screen);
}

}  // namespace
