#include "Pixolet/imaging/imaging.h"

#include "Pixolet/imaging/tiled_image.h"

namespace {

void DestroyTiled(Image image) { TiledImage_Destroy(reinterpret_cast<TiledImage*>(image)); }

// The destroy function of each image kind. Deferred images (kind 84) join
// this table with their own destroy function.
struct ImageKindOps {
  int32_t kind;
  void (*destroy)(Image image);
};
constexpr ImageKindOps kImageKinds[] = {
    {kImageKindTiled, DestroyTiled},
};

}  // namespace

void Image_Destroy(Image image) {
  if (!image) return;
  for (const ImageKindOps& ops : kImageKinds) {
    if (ops.kind == Image_Kind(image)) {
      ops.destroy(image);
      return;
    }
  }
}
