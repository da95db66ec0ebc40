// Icon groups: WORD 0, WORD image count, then per image WORD width, WORD
// height and width x height little-endian DWORD pixels.
#include "platform/resource/icon_group.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/resource/resource_format.h"

// Headers and pixels are copied out with memcpy and no byte swapping, so they come out right only
// where memory order matches the stored order.
static_assert(std::endian::native == std::endian::little, "icon pixels are little-endian words");

namespace pl {

namespace {

struct ImageSpan {
  int width = 0;
  int height = 0;
  size_t pixelOffset = 0;  // bytes from the start of the group
};

// The images of the group, each checked to lie inside it.
bool ReadImages(const BYTE* data, size_t size, std::vector<ImageSpan>* images) {
  IconGroupHeader h{};
  if (!data || size < sizeof h) return false;
  std::memcpy(&h, data, sizeof h);
  // Rejecting a count of zero guarantees Closest at least one image, whose index 0 it starts from.
  if (h.reserved != 0 || h.imageCount == 0) return false;
  size_t pos = sizeof h;
  for (WORD i = 0; i < h.imageCount; ++i) {
    IconImageHeader ih{};
    // pos never passes size, so this unsigned subtraction cannot wrap; pos + sizeof ih is not
    // formed.
    if (size - pos < sizeof ih) return false;
    std::memcpy(&ih, data + pos, sizeof ih);
    pos += sizeof ih;
    if (ih.width == 0 || ih.height == 0 || ih.width > kMaxIconSide || ih.height > kMaxIconSide) return false;
    const size_t bytes = size_t{ih.width} * ih.height * sizeof(uint32_t);
    if (size - pos < bytes) return false;
    images->push_back(ImageSpan{ih.width, ih.height, pos});
    pos += bytes;
  }
  return pos == size;
}

// Compares larger sides only. For side 32, images of 16 and 48 are both 16 away and 48 wins; with
// equal larger sides the earlier image stays.
int Closest(const std::vector<ImageSpan>& images, int side) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(images.size()); ++i) {
    const int a = std::max(images[i].width, images[i].height);
    const int b = std::max(images[best].width, images[best].height);
    if (std::abs(a - side) < std::abs(b - side) || (std::abs(a - side) == std::abs(b - side) && a > b)) best = i;
  }
  return best;
}

}  // namespace

// On failure neither out nor index is written. The whole group is checked first, so damage in an
// image that would not be chosen also fails the call.
bool IconGroup_Pick(const BYTE* data, size_t size, int side, IconImage* out, int* index) {
  std::vector<ImageSpan> images;
  if (!ReadImages(data, size, &images)) return false;
  const int i = Closest(images, side);
  const ImageSpan& img = images[static_cast<size_t>(i)];
  out->width = img.width;
  out->height = img.height;
  out->argb.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
  std::memcpy(out->argb.data(), data + img.pixelOffset, out->argb.size() * sizeof(uint32_t));
  *index = i;
  return true;
}

}  // namespace pl
