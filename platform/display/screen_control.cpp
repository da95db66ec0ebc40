// Device control of the screen: profile, reading it, saving it as a PNG
// file, and the display backend.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/devctl/screen.h"
#include "platform/display/display_host.h"
#include "platform/display/screen.h"

namespace pl {

namespace {

// Samples per pixel in the PNG: red, green and blue, with no alpha.
constexpr int kPngChannels = 3;

// A 5- or 6-bit channel widened to 8 bits by repeating its top bits, so
// that full intensity stays full (0x1F -> 0xFF).
inline uint8_t Widen5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// The 6-bit form of the same widening, used for green: 0x20 gives 0x80 | 0x02 = 0x82, and 0x3F
// gives 0xFF.
inline uint8_t Widen6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// A private copy of the screen, rows packed one after another, so pixel (x, y) is at y * width +
// x.
struct ScreenCopy {
  std::vector<uint16_t> pixels;
  LONG width = 0;
  LONG height = 0;
};

// The ScreenAccess object lives only as long as this copy, so the slow work of encoding and
// writing the file runs without it. On failure the output keeps its old contents.
bool CopyScreen(ScreenCopy* out) {
  ScreenAccess screen;
  if (!screen.Ok()) return false;
  out->width = screen.Width();
  out->height = screen.Height();
  // The size is widened before the multiplication, so that the product is formed as size_t and not
  // as LONG.
  out->pixels.assign(screen.Pixels(), screen.Pixels() + static_cast<size_t>(out->width) * out->height);
  return true;
}

// Turns one row of 5-6-5 pixels into RGB bytes. For example 0xF800 has v >> 11 = 31 and zeros
// below, which gives FF 00 00.
std::vector<png_byte> RgbRow(const uint16_t* row, LONG width) {
  std::vector<png_byte> rgb(static_cast<size_t>(width) * kPngChannels);
  for (LONG x = 0; x < width; ++x) {
    const unsigned v = row[x];
    rgb[x * kPngChannels + 0] = Widen5(v >> 11);
    rgb[x * kPngChannels + 1] = Widen6((v >> 5) & 0x3F);
    rgb[x * kPngChannels + 2] = Widen5(v & 0x1F);
  }
  return rgb;
}

// libpng reports errors by long jump; nothing with a destructor may be
// live in this function's frame across the jump.
bool WritePng(FILE* file, const ScreenCopy& copy, const std::vector<std::vector<png_byte>>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A libpng error in any call below comes back here with a nonzero value. The null check stands
  // first, so a failed info struct takes the same way out without setting the jump.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(copy.width), static_cast<png_uint_32>(copy.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (const auto& row : rows) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Saves in three stages: copy the screen, convert every row, then write. The rows are finished
// before WritePng starts, because its frame may hold no vector when libpng jumps; this also means
// that a failed copy creates no file.
bool SavePng(const char* path) {
  ScreenCopy copy;
  if (!path || !CopyScreen(&copy)) return false;
  std::vector<std::vector<png_byte>> rows;
  rows.reserve(static_cast<size_t>(copy.height));
  for (LONG y = 0; y < copy.height; ++y) rows.push_back(RgbRow(&copy.pixels[static_cast<size_t>(y) * copy.width], copy.width));
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  const bool written = WritePng(file, copy, rows);
  // Closing flushes what is still buffered, so a full disk may show only here. The file counts as
  // saved only if both steps succeeded; otherwise the partial file is removed.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) std::remove(path);
  return written && closed;
}

}  // namespace

}  // namespace pl

using namespace pl;

BOOL DevCtl_SetScreenProfile(UINT profile) { return Screen_SetProfile(profile) ? TRUE : FALSE; }

UINT DevCtl_GetScreenProfile() { return Screen_Profile().id; }

// Takes right and bottom as the size, which relies on bounds that start at 0, 0. Either pointer
// may be null when the caller wants only the other value.
BOOL DevCtl_GetScreenSize(UINT* width, UINT* height) {
  const RECT bounds = Screen_Bounds();
  if (width) *width = static_cast<UINT>(bounds.right);
  if (height) *height = static_cast<UINT>(bounds.bottom);
  return TRUE;
}

// The count is in pixels, not bytes: a 176 x 220 screen needs 38720. A smaller buffer is refused
// untouched, and in a larger one the elements past the screen keep their values.
BOOL DevCtl_ReadScreen(WORD* pixels, size_t count) {
  if (!pixels) return FALSE;
  ScreenAccess screen;
  if (!screen.Ok()) return FALSE;
  const size_t needed = static_cast<size_t>(screen.Width()) * screen.Height();
  if (count < needed) return FALSE;
  std::copy(screen.Pixels(), screen.Pixels() + needed, pixels);
  return TRUE;
}

BOOL DevCtl_SaveScreenPng(const char* hostPath) { return SavePng(hostPath) ? TRUE : FALSE; }

UINT DevCtl_GetDisplayBackend() { return Display_Backend(); }

BOOL DevCtl_SetDisplayBackend(UINT backend) { return Display_SetBackend(backend) ? TRUE : FALSE; }

BOOL DevCtl_IsDisplayShown() { return Display_IsShown() ? TRUE : FALSE; }
