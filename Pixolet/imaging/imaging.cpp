/*
 * Destroys an image by matching its leading kind tag against a table of destroy functions; an
 * unlisted tag leaves the image untouched.
 */
#include "Pixolet/imaging/imaging.h"

#include "Pixolet/imaging/deferred_image.h"
#include "Pixolet/imaging/tiled_image.h"

namespace {

void DestroyTiled(Image image) { TiledImage_Destroy(reinterpret_cast<TiledImage*>(image)); }

// The destroy function of each image kind.
struct ImageKindOps {
  int32_t kind;
  void (*destroy)(Image image);
};
constexpr ImageKindOps kImageKinds[] = {
    {kImageKindTiled, DestroyTiled},
    {kImageKindDeferred, DeferredImage_Destroy},
};

}  // namespace

void Image_Destroy(Image image) {
  if (!image) return;
  for (const ImageKindOps& ops : kImageKinds) {
    if (ops.kind == Image_Kind(image)) {
      ops.destroy(image);
      // Each pass rereads the tag from the record, so the loop must not continue after
      // destruction.
      return;
    }
  }
}
