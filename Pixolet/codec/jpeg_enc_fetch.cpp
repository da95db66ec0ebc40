// Filling the sample blocks of one MCU: colour conversion and chroma
// averaging of B,G,R rows, grey rows, or component planes. Samples outside
// the picture repeat the nearest sample inside it (the last valid one of
// the row, and the last valid row below), per component.
#include <algorithm>

#include "Pixolet/codec/jpeg_enc_state.h"
#include "Pixolet/codec/jpeg_mem.h"

namespace {

constexpr int32_t kBlockSide = 8;
constexpr int32_t kBgrBytes = 3;

struct Rgb {
  int32_t r, g, b;
};

Rgb PixelAt(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y) {
  const uint8_t* p = pixels + static_cast<intptr_t>(y) * stride + x * kBgrBytes;
  return {p[2], p[1], p[0]};
}

// The chroma sample of group (x0, y0) of sx x sy pixels, nx x ny of them
// inside the picture: a group cut by the picture's last row takes its left
// pixel alone; otherwise the valid pixels are averaged (1, 2 or 4 of them).
Rgb GroupAverage(const uint8_t* pixels, int32_t stride, int32_t x0, int32_t y0, int32_t nx, int32_t ny, int32_t sy) {
  if (ny < sy) return PixelAt(pixels, stride, x0, y0);
  Rgb sum = {0, 0, 0};
  for (int32_t dy = 0; dy < ny; ++dy) {
    for (int32_t dx = 0; dx < nx; ++dx) {
      const Rgb p = PixelAt(pixels, stride, x0 + dx, y0 + dy);
      sum.r += p.r;
      sum.g += p.g;
      sum.b += p.b;
    }
  }
  const int32_t shift = (nx * ny == 4) ? 2 : (nx * ny == 2 ? 1 : 0);
  return {sum.r >> shift, sum.g >> shift, sum.b >> shift};
}

uint8_t Convert(const int32_t* table, int32_t rSection, int32_t gSection, int32_t bSection, const Rgb& p) {
  return static_cast<uint8_t>(
      (table[rSection * 256 + p.r] + table[gSection * 256 + p.g] + table[bSection * 256 + p.b]) >>
      kRgbYccFractionBits);
}

void FillLumaBlocks(JpegEncState* state, const uint8_t* pixels, int32_t stride, int32_t w, int32_t h) {
  const int32_t* table = state->color->table;
  const JpegEncComponent& luma = state->components[0];
  for (int32_t by = 0; by < luma.mcuV; ++by) {
    for (int32_t bx = 0; bx < luma.mcuH; ++bx) {
      uint8_t* block = state->samples->blocks[by * luma.mcuH + bx];
      for (int32_t i = 0; i < kBlockSide; ++i) {
        const int32_t y = std::min(by * kBlockSide + i, h - 1);
        for (int32_t j = 0; j < kBlockSide; ++j) {
          const int32_t x = std::min(bx * kBlockSide + j, w - 1);
          block[i * kBlockSide + j] = Convert(table, kRgbYccRY, kRgbYccGY, kRgbYccBY, PixelAt(pixels, stride, x, y));
        }
      }
    }
  }
}

void FillChromaBlocks(JpegEncState* state, const uint8_t* pixels, int32_t stride, int32_t w, int32_t h) {
  const int32_t* table = state->color->table;
  const int32_t sx = state->maxH, sy = state->maxV;
  const int32_t columns = (w + sx - 1) / sx, rows = (h + sy - 1) / sy;
  const int32_t first = state->components[0].mcuBlocks;
  uint8_t* cb = state->samples->blocks[first];
  uint8_t* cr = state->samples->blocks[first + 1];
  for (int32_t i = 0; i < kBlockSide; ++i) {
    const int32_t cy = std::min(i, rows - 1);
    for (int32_t j = 0; j < kBlockSide; ++j) {
      const int32_t cx = std::min(j, columns - 1);
      const int32_t x0 = cx * sx, y0 = cy * sy;
      const Rgb p = GroupAverage(pixels, stride, x0, y0, std::min(sx, w - x0), std::min(sy, h - y0), sy);
      cb[i * kBlockSide + j] = Convert(table, kRgbYccRCb, kRgbYccGCb, kRgbYccBCb, p);
      cr[i * kBlockSide + j] = Convert(table, kRgbYccRCr, kRgbYccGCr, kRgbYccBCr, p);
    }
  }
}

// One block of a plane from (col0, row0) on, repeating the plane's last
// column and row; all zero when no column of it lies inside the plane.
void CopyPlaneBlock(const JpegPlaneSet* planes, int32_t c, int32_t col0, int32_t row0, uint8_t* block) {
  const int32_t width = planes->widths[c], rows = planes->rows[c];
  if (col0 >= width || rows <= 0) {
    JpegMem_Fill(block, 0, kJpegBlockSize);
    return;
  }
  for (int32_t i = 0; i < kBlockSide; ++i) {
    const int32_t y = std::min(row0 + i, rows - 1);
    const uint8_t* line = planes->planes[c] + static_cast<intptr_t>(y) * planes->strides[c];
    for (int32_t j = 0; j < kBlockSide; ++j) block[i * kBlockSide + j] = line[std::min(col0 + j, width - 1)];
  }
}

template <typename CopyFn>
void ForEachComponentBlock(JpegEncState* state, int32_t mcuX, int32_t mcuY, CopyFn copy) {
  int32_t b = 0;
  for (int32_t c = 0; c < state->componentCount; ++c) {
    const JpegEncComponent& component = state->components[c];
    for (int32_t by = 0; by < component.mcuV; ++by)
      for (int32_t bx = 0; bx < component.mcuH; ++bx)
        copy(c, (mcuX * component.mcuH + bx) * kBlockSide, (mcuY * component.mcuV + by) * kBlockSide,
             state->samples->blocks[b++]);
  }
}

}  // namespace

void JpegEnc_ConvertBgrBlocks(JpegEncState* state, const uint8_t* pixels, int32_t stride, int32_t w, int32_t h) {
  FillLumaBlocks(state, pixels, stride, w, h);
  FillChromaBlocks(state, pixels, stride, w, h);
}

void JpegEnc_FetchGreyBlocks(JpegEncState* state, const uint8_t* pixels, int32_t stride, int32_t w, int32_t h) {
  uint8_t* block = state->samples->blocks[0];
  for (int32_t i = 0; i < kBlockSide; ++i) {
    const uint8_t* line = pixels + static_cast<intptr_t>(std::min(i, h - 1)) * stride;
    for (int32_t j = 0; j < kBlockSide; ++j) block[i * kBlockSide + j] = line[std::min(j, w - 1)];
  }
}

void JpegEnc_GatherBlocks(JpegEncState* state, const JpegPlaneSet* planes, int32_t mcuX, int32_t mcuY) {
  // Every block lies inside its plane: plain row copies.
  ForEachComponentBlock(state, mcuX, mcuY, [planes](int32_t c, int32_t col0, int32_t row0, uint8_t* block) {
    for (int32_t i = 0; i < kBlockSide; ++i)
      JpegMem_Copy(block + i * kBlockSide, planes->planes[c] + static_cast<intptr_t>(row0 + i) * planes->strides[c] + col0,
                   kBlockSide);
  });
}

void JpegEnc_GatherEdgeBlocks(JpegEncState* state, const JpegPlaneSet* planes, int32_t mcuX, int32_t mcuY) {
  ForEachComponentBlock(state, mcuX, mcuY, [planes](int32_t c, int32_t col0, int32_t row0, uint8_t* block) {
    CopyPlaneBlock(planes, c, col0, row0, block);
  });
}
