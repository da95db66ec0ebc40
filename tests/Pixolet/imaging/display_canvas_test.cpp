// DisplayCanvas: a real view of a decoded JPEG rendered into frames that an
// owner lends through its callbacks; dirty rectangles, copies, scrolling,
// the private buffers and the overlay.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/imaging/block_pool_registry.h"
#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_nav.h"
#include "Pixolet/imaging/tiled_image.h"
#include "Pixolet/session/session.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

constexpr WCHAR kPhoto[] = u"\\canvas.jpg";
constexpr int kW = 64, kH = 48;  // the canvas
// The picture is larger than the canvas in both directions, which leaves 160 - 64 = 96 columns and
// 120 - 48 = 72 rows of scroll room. The whole-canvas comparisons need the picture to cover each
// canvas pixel, so imageRect.left has to stay within -96..0 and top within -72..0.
constexpr int kPicW = 160, kPicH = 120;

// Use this inside EXPECT_TRUE. The templates behind EXPECT_EQ look for operator== in the namespace
// of Rect, and would not find one that lives in this unnamed namespace.
bool operator==(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The session's owner: lends one frame at a time and records the calls.
struct Owner {
  std::vector<uint8_t> frame;
  // True from a successful Acquire until Release. TearDown reads it to prove that no frame stays
  // lent once the canvas is destroyed.
  bool lent = false;
  bool refuse = false;
  int acquires = 0, releases = 0, prepares = 0;
  int32_t lastValue = 0;
  std::vector<Rect> presents;
  // The byte Prepare fills the frame with, so a pixel the picture failed to cover would show up as
  // 0x55 and not as leftover data.
  uint8_t background = 0x55;
};

// Sizes the frame to exactly the byte count the canvas asks for, so owner_.frame.size() in the
// tests reports the canvas's own calculation.
int32_t Acquire(uint8_t** buffer, int32_t* bytes, int32_t* value, const Rect*, void* user) {
  auto* o = static_cast<Owner*>(user);
  ++o->acquires;
  // The attempt is counted before it is refused. The outputs stay unwritten and lent stays false,
  // so a refused frame needs no matching Release.
  if (o->refuse) return 1;
  // assign may move the vector's storage, so a pointer from an earlier Acquire must not be used
  // after this. One vector can back only one lent frame at a time.
  o->frame.assign(*bytes, 0);
  o->lent = true;
  *buffer = o->frame.data();
  *value = 77;
  return 0;
}
// Checks that the canvas returns the very pointer it was lent, and records the value so that a
// test can compare it with the 77 from Acquire. The vector keeps its bytes, only the loan ends.
int32_t Release(uint8_t* buffer, void* user, int32_t value) {
  auto* o = static_cast<Owner*>(user);
  EXPECT_EQ(buffer, o->frame.data());
  ++o->releases;
  o->lastValue = value;
  o->lent = false;
  return 0;
}
// Paints the background over size[1] rows of stride bytes each, padding included. The count in
// prepares lets a test see that this ran once for a full render.
int32_t Prepare(uint8_t* buffer, const int32_t* size, PixelFormat, int32_t stride, const Rect*, void* user) {
  auto* o = static_cast<Owner*>(user);
  ++o->prepares;
  std::memset(buffer, o->background, static_cast<size_t>(stride) * size[1]);
  return 0;
}
// Stores the rectangle by value, because the caller's pointer need not outlive the call.
int32_t Present(uint8_t*, const Rect* rect, void* user) {
  static_cast<Owner*>(user)->presents.push_back(*rect);
  return 0;
}

// The document's thunks: each calls the callback of the OutputDesc copy.
int32_t PresentThunk(uint8_t* b, const Rect* r, const OutputDesc* c) { return c->present(b, r, c->user); }
// The thunks receive the OutputDesc where the callback expects its user pointer, and they take
// that pointer from the descriptor. Mind the order: acquire takes user last, release takes it
// before the value.
int32_t AcquireThunk(uint8_t** b, int32_t* n, int32_t* v, const Rect* r, const OutputDesc* c) {
  return c->acquire(b, n, v, r, c->user);
}
int32_t ReleaseThunk(uint8_t* b, const OutputDesc* c, int32_t v) { return c->release(b, c->user, v); }
int32_t PrepareThunk(uint8_t* b, const int32_t* s, PixelFormat f, int32_t st, const Rect* r, const OutputDesc* c) {
  return c->prepare(b, s, f, st, r, c->user);
}

// Bytes in one 24-bit row, rounded up to a multiple of four. Width 64 gives (1536 + 31) / 32 * 4 =
// 192 with no padding, and width 9 gives (216 + 31) / 32 * 4 = 28 for 27 bytes of pixels.
int Stride24(int width) { return (width * 24 + 31) / 32 * 4; }

// Holds the chain of objects a canvas needs: budget, component manager, block pool and view, with
// owner_ as the lender of frames. A test normally calls LoadPicture, then Attach, then renders;
// tests that skip a step do so to check how the canvas answers.
class DisplayCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MemBudget_Create(nullptr, 1 << 26, 0, &budget_), kResultOk);
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    ComponentManager_Register(manager_, kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, 3, IjgDecoderComp_Create);
    ASSERT_EQ(BlockPool_CreateWithRegistry(manager_, &pool_), kResultOk);
    ASSERT_EQ(ImageView_Create(budget_, pool_, &view_), kResultOk);
    // The fields are set by position: size, format, a null pointer, then prepare, present,
    // acquire, release and user. The order of the callbacks differs from the order in which words_
    // is filled below.
    desc_ = {kW, kH, kPixelFormatBgr24, nullptr, Prepare, Present, Acquire, Release, &owner_};
    words_ = {};
    words_.width = kW;
    words_.height = kH;
    words_.pixelFormat = kPixelFormatBgr24;
    words_.present = PresentThunk;
    words_.acquire = AcquireThunk;
    words_.release = ReleaseThunk;
    words_.prepare = PrepareThunk;
    // The thunks are handed this descriptor and read the callbacks and the user pointer from it,
    // so desc_ and owner_ must outlive the canvas. Both are fixture members and live until after
    // TearDown.
    words_.outputCopy = &desc_;
    ASSERT_EQ(DisplayCanvas_Create(budget_, &canvas_), kResultOk);
  }
  // Tears down in reverse order of creation. The canvas goes first because its destruction must
  // hand back a frame it still holds, and the budget goes last because its used counter can be
  // judged only after its users are gone.
  void TearDown() override {
    if (canvas_) DisplayCanvas_Destroy(canvas_);
    EXPECT_FALSE(owner_.lent) << "the frame went back to the owner";
    ImageView_Destroy(view_);
    BlockPool_Destroy(pool_);
    ComponentManager_Destroy(manager_);
    EXPECT_EQ(budget_->used, 0) << "every budget block was given back";
    MemBudget_Destroy(budget_);
  }

  // Decodes a gradient JPEG into the view, shown at scale 1 with its
  // top-left corner at the window's, and keeps the decoded pixels.
  void LoadPicture(const std::vector<uint8_t>* bytes = nullptr) {
    // A test may pass its own JPEG, as the overlay test does. Without one, a 160 x 120 gradient is
    // encoded, whose pixels vary with position so that a shifted picture can be told from a
    // correct one.
    const std::vector<uint8_t> jpeg = bytes ? *bytes : jpegfix::Encode(jpegfix::GradientImage(kPicW, kPicH, 3));
    // written_ survives Renew, so later calls in the same test decode the file written first. Pass
    // custom bytes only on the first load of a test, or the reference decode below would compare a
    // different picture.
    if (!written_) {  // the view keeps the file open once it decoded it
      Stream* s = Stream_OpenFile(kPhoto, kOpenWrite);
      ASSERT_NE(s, nullptr);
      ASSERT_EQ(Stream_Write(s, jpeg.data(), static_cast<int32_t>(jpeg.size())), static_cast<int32_t>(jpeg.size()));
      // Stream_Close reports success with a nonzero value, unlike the calls here that return
      // kResultOk.
      ASSERT_NE(Stream_Close(s), 0);
      written_ = true;
    }
    // The path decode step also reads the overlay block a JPEG may carry.
    ASSERT_EQ(ImageView_DecodeFromPath(view_, kPhoto, 0, 0, 0), kResultOk);
    // The order matters: ComputeVisible works from the scale and imageRect that the geometry reset
    // leaves in the view, and fills in the source and visible rectangles that rendering uses.
    ASSERT_EQ(ImageView_ResetGeometry(view_, kW, kH), kResultOk);
    ASSERT_EQ(ImageView_ComputeVisible(view_->scaleX, &view_->imageRect, &view_->sourceRect, &view_->visibleRect,
                                       view_->width, view_->height, kW, kH),
              kResultOk);
    // The copied pixels are packed top-down with width * 3 bytes per row, 480 for this picture.
    // They become the expected values of later comparisons, so they must be taken before a test
    // changes the view.
    picture_ = jpegfix::Image(view_->width, view_->height, 3);
    const Rect all{0, 0, view_->width, view_->height};
    ASSERT_EQ(TiledImage_CopyRect(TiledImage_FromImage(view_->image), &all, picture_.pixels.data(), view_->width * 3,
                                  1, 1),
              kResultOk);
    // The decoder is the oracle's own library: the tiles are its picture.
    jpegfix::Image reference;
    ASSERT_TRUE(jpegfix::DecodeBgr(jpeg, &reference));
    // A difference of up to 2 per channel is accepted between the two decodes. The render tests
    // compare against picture_, not against this reference, and can therefore demand exact
    // equality.
    ASSERT_LE(jpegfix::MaxDifference(reference, picture_), 2);
  }
  // Hands over words_ as it stands now. A test that changes a thunk or the pixel format sets it
  // first and then attaches, or attaches again.
  void Attach() { ASSERT_EQ(DisplayCanvas_Attach(canvas_, view_, &words_), kResultOk); }
  // A fresh canvas and view for the next case of a table.
  void Renew() {
    // The canvas goes before the view it is attached to. The new pair starts empty, so LoadPicture
    // and Attach must follow; budget, pool, words_, desc_ and the written file are carried over.
    DisplayCanvas_Destroy(canvas_);
    ImageView_Destroy(view_);
    ASSERT_EQ(ImageView_Create(budget_, pool_, &view_), kResultOk);
    ASSERT_EQ(DisplayCanvas_Create(budget_, &canvas_), kResultOk);
  }

  // Pixel (x, y) of a bottom-up 24-bit canvas buffer.
  static const uint8_t* At(const uint8_t* buffer, int x, int y) {
    // Window row y lies on memory row kH - 1 - y. Pixel (5, 47) is therefore at byte 15 of the
    // buffer, while (0, 0) starts at 47 * 192 = 9024. Valid only for buffers of the canvas's size
    // in a 24-bit format.
    return buffer + static_cast<size_t>(kH - 1 - y) * Stride24(kW) + x * 3;
  }
  // What window pixel (x, y) shows: the picture placed at imageRect.
  const uint8_t* Expected(int x, int y) const {
    // With imageRect.left and top at -20, window pixel (0, 0) maps to picture pixel (20, 20).
    // There is no range check, so the window pixel must lie on the picture.
    return picture_.At(x - view_->imageRect.left, y - view_->imageRect.top);
  }
  // The number of pixels of `within` (window coordinates) that differ from
  // the picture.
  int Mismatches(const uint8_t* buffer, const Rect& within) const {
    // Counts pixels, not bytes: one wrong channel or three add 1 alike. The right and bottom edges
    // of the rectangle are exclusive.
    int n = 0;
    for (int y = within.top; y < within.bottom; ++y)
      for (int x = within.left; x < within.right; ++x) n += std::memcmp(At(buffer, x, y), Expected(x, y), 3) != 0;
    return n;
  }
  // Ask for the pointer again after a call that may have acquired a new frame, since Acquire can
  // move the storage.
  uint8_t* Frame() { return owner_.frame.data(); }

  MemBudget* budget_ = nullptr;
  ComponentManager* manager_ = nullptr;
  BlockPool* pool_ = nullptr;
  ImageView* view_ = nullptr;
  DisplayCanvas* canvas_ = nullptr;
  Owner owner_;
  OutputDesc desc_{};
  ImxOutputWords words_{};
  jpegfix::Image picture_;
  bool written_ = false;
};

const Rect kAll{0, 0, kW, kH};

// ---- dirty rectangles --------------------------------------------------------------

TEST_F(DisplayCanvasTest, DirtyRectanglesMergeAppendAndCollapse) {
  struct Case {
    const char* what;
    std::vector<Rect> added;
    std::vector<Rect> expected;
  };
  // Order decides the outcome. A rectangle is united only with a sole entry: {0,0,10,10} and
  // {5,5,20,20} give the outer bounds {0,0,20,20}. With two entries, overlapping the first makes
  // the whole canvas dirty, while overlapping the second just appends, so entries may overlap each
  // other. Four entries fit, and the fifth collapses the list. Edges are exclusive, so right 10
  // and left 10 share no pixel.
  const Case cases[] = {
      {"an overlap with the only one unites", {{0, 0, 10, 10}, {5, 5, 20, 20}}, {{0, 0, 20, 20}}},
      {"touching edges do not overlap", {{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 10, 10}, {10, 0, 20, 10}}},
      {"an overlap with the first of two collapses",
       {{0, 0, 10, 10}, {30, 30, 40, 40}, {5, 5, 12, 12}},
       {{0, 0, kW, kH}}},
      {"an overlap with a later one is appended",
       {{0, 0, 10, 10}, {30, 30, 40, 40}, {35, 35, 45, 45}},
       {{0, 0, 10, 10}, {30, 30, 40, 40}, {35, 35, 45, 45}}},
      {"a fifth rectangle makes the whole canvas dirty",
       {{0, 0, 4, 4}, {10, 0, 14, 4}, {20, 0, 24, 4}, {30, 0, 34, 4}, {40, 0, 44, 4}},
       {{0, 0, kW, kH}}},
      {"empty rectangles are ignored", {{5, 5, 5, 9}, {1, 1, 3, 3}, {8, 8, 9, 8}}, {{1, 1, 3, 3}}},
  };
  words_.width = kW, words_.height = kH;
  // The list needs the canvas size to collapse to the whole canvas, but no view: setting the
  // geometry alone is enough, without Attach.
  ASSERT_EQ(DisplayCanvas_SetGeometry(canvas_, &words_), kResultOk);
  for (const Case& c : cases) {
    DisplayCanvas_ClearDirty(canvas_);
    for (const Rect& r : c.added) ASSERT_EQ(DisplayCanvas_AddDirtyRect(canvas_, &r), kResultOk);
    // The count is asserted before the entries are read, so a wrong count ends the test and no
    // stale entry is compared.
    ASSERT_EQ(canvas_->dirtyCount, static_cast<int32_t>(c.expected.size())) << c.what;
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_TRUE(canvas_->dirty[i] == c.expected[i]) << c.what << " " << i;
  }
  EXPECT_EQ(DisplayCanvas_AddDirtyRect(canvas_, nullptr), kResultBadArgument);
  EXPECT_EQ(DisplayCanvas_AddDirtyRect(nullptr, &kAll), kResultBadArgument);
}

TEST_F(DisplayCanvasTest, DrawingDirtyRectanglesTakesPixelsFromTheNamedSource) {
  LoadPicture();
  Attach();
  // Both copies are requested here because the cases below overwrite them directly, which needs
  // them allocated.
  ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame | kCanvasFront | kCanvasBack, 0), kResultOk);
  const Rect dirty{8, 4, 30, 20};
  const size_t frameBytes = owner_.frame.size();
  struct Case {
    const char* what;
    uint32_t flags;
    // The two fills differ from each other and from the 0xAB put into the frame, so the value
    // found in a pixel names the buffer it came from.
    uint8_t frontFill, backFill;  // what the copies hold before the call
    bool fromFront, fromBack, rendered;
  };
  const Case cases[] = {
      {"1 presents only", kCanvasDirtyPresentOnly, 0x11, 0x22, false, false, false},
      {"0x101 copies from frontCopy", kCanvasDirtyFromFront, 0x11, 0x22, true, false, false},
      {"0x201 copies from backCopy", kCanvasDirtyFromBack, 0x11, 0x22, false, true, false},
      {"0x2401 renders", kCanvasDirtyRedraw, 0x11, 0x22, false, false, true},
  };
  for (const Case& c : cases) {
    // The frame and both copies have the same format and size, so one byte count serves the three
    // fills.
    std::memset(Frame(), 0xAB, frameBytes);
    std::memset(canvas_->frontCopy, c.frontFill, frameBytes);
    std::memset(canvas_->backCopy, c.backFill, frameBytes);
    owner_.presents.clear();
    DisplayCanvas_ClearDirty(canvas_);
    DisplayCanvas_AddDirtyRect(canvas_, &dirty);
    ASSERT_EQ(DisplayCanvas_DrawDirtyRects(canvas_, c.flags), kResultOk) << c.what;
    ASSERT_EQ(owner_.presents.size(), 1u) << c.what;
    // The presented rectangle is the whole canvas, even though only {8,4,30,20} was dirty.
    EXPECT_TRUE(owner_.presents[0] == kAll) << c.what;
    int inside = 0, outsideChanged = 0, rendered = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const uint8_t* p = At(Frame(), x, y);
        const bool in = x >= dirty.left && x < dirty.right && y >= dirty.top && y < dirty.bottom;
        // In the present-only case neither source is set and the wanted value is 0xAB, so the
        // dirty area must be as untouched as its surroundings.
        const uint8_t want = c.fromFront ? c.frontFill : c.fromBack ? c.backFill : 0xAB;
        if (!in) {
          outsideChanged += p[0] != 0xAB || p[1] != 0xAB || p[2] != 0xAB;
        } else if (c.rendered) {
          rendered += std::memcmp(p, Expected(x, y), 3) == 0;
        } else {
          inside += p[0] == want && p[1] == want && p[2] == want;
        }
      }
    }
    // 22 columns times 16 rows give 352 pixels. The counters record matches inside the rectangle,
    // so each of them must be right to reach this number.
    const int area = (dirty.right - dirty.left) * (dirty.bottom - dirty.top);
    EXPECT_EQ(outsideChanged, 0) << c.what;
    EXPECT_EQ(c.rendered ? rendered : inside, area) << c.what;
  }
}

TEST_F(DisplayCanvasTest, DirtyRectanglesCanAlsoRefreshFrontCopy) {
  LoadPicture();
  Attach();
  ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame | kCanvasFront, 0), kResultOk);
  // Clearing the copy removes what the full render put there; picture pixels found in it
  // afterwards must come from the dirty draw.
  std::memset(canvas_->frontCopy, 0, owner_.frame.size());
  const Rect dirty{0, 40, 16, 48};  // the bottom rows: the first memory rows
  DisplayCanvas_AddDirtyRect(canvas_, &dirty);
  ASSERT_EQ(DisplayCanvas_DrawDirtyRects(canvas_, kCanvasSourceRender | kCanvasDirtyToFront), kResultOk);
  EXPECT_EQ(Mismatches(canvas_->frontCopy, dirty), 0);
  // The two probes sit just past the exclusive right edge (x = 16) and just above the top edge (y
  // = 39).
  EXPECT_EQ(At(canvas_->frontCopy, 16, 40)[0], 0) << "only the dirty rectangle was copied";
  EXPECT_EQ(At(canvas_->frontCopy, 0, 39)[0], 0);
}

// ---- full renders --------------------------------------------------------------------

TEST_F(DisplayCanvasTest, RenderFrameFillsTheOwnersFrameAndKeepsTheNamedCopies) {
  LoadPicture();
  Attach();
  ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame | kCanvasFront | kCanvasBack, 0), kResultOk);
  EXPECT_EQ(owner_.acquires, 1);
  // 192 bytes times 48 rows, 9216 in total.
  EXPECT_EQ(owner_.frame.size(), static_cast<size_t>(Stride24(kW)) * kH);
  EXPECT_EQ(owner_.prepares, 1);
  EXPECT_EQ(canvas_->frameValid, 1);
  // No pixel shows the 0x55 background, because the picture covers the canvas and is drawn after
  // Prepare.
  EXPECT_EQ(Mismatches(Frame(), kAll), 0);
  ASSERT_NE(canvas_->frontCopy, nullptr);
  ASSERT_NE(canvas_->backCopy, nullptr);
  EXPECT_EQ(std::memcmp(canvas_->frontCopy, Frame(), owner_.frame.size()), 0);
  EXPECT_EQ(std::memcmp(canvas_->backCopy, Frame(), owner_.frame.size()), 0);
  EXPECT_EQ(DisplayCanvas_IsReady(canvas_), 1);

  // Without the copy bits the copies go; without the frame bit the frame
  // goes back to the owner with the value its acquire gave.
  ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame, 0), kResultOk);
  // The flags describe the complete set of buffers to hold afterwards, so a bit left out frees a
  // buffer that an earlier call created.
  EXPECT_EQ(canvas_->frontCopy, nullptr);
  EXPECT_EQ(canvas_->backCopy, nullptr);
  EXPECT_EQ(owner_.acquires, 1) << "the frame held is used again";
  ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, 0, 0), kResultOk);
  EXPECT_EQ(owner_.releases, 1);
  // The canvas has to remember the value together with the frame, because the frame was acquired
  // two renders earlier.
  EXPECT_EQ(owner_.lastValue, 77);
  EXPECT_EQ(canvas_->frame, nullptr);
}

TEST_F(DisplayCanvasTest, RepaintReusesBackCopyUnlessAFullRenderIsAsked) {
  LoadPicture();
  Attach();
  ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame | kCanvasBack, 0), kResultOk);
  // A marker in backCopy shows where the repainted picture came from.
  std::memset(canvas_->backCopy, 0x3C, Stride24(kW));
  ASSERT_EQ(DisplayCanvas_Repaint(canvas_, kCanvasFrame | kCanvasBack, 0), kResultOk);
  // The marker filled the first 192 bytes of backCopy, which is memory row 0 and therefore the
  // bottom window row, kH - 1.
  EXPECT_EQ(At(Frame(), 5, kH - 1)[1], 0x3C) << "copied from backCopy";
  ASSERT_EQ(DisplayCanvas_Repaint(canvas_, kCanvasFrame | kCanvasBack, 1), kResultOk);
  EXPECT_EQ(Mismatches(Frame(), kAll), 0) << "rendered anew";
  EXPECT_EQ(owner_.releases, 1) << "a full repaint gives every buffer back first";
}

TEST_F(DisplayCanvasTest, RenderFrameRefusalsAndFailures) {
  // Not attached, or without acquire or release thunk: 2.
  EXPECT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame, 0), kResultBadArgument);
  LoadPicture();
  // An attach without a release thunk succeeds; the missing thunk is refused only when a frame is
  // to be rendered.
  words_.release = nullptr;
  Attach();
  EXPECT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame, 0), kResultBadArgument);
  words_.release = ReleaseThunk;
  Attach();
  // The owner refuses the frame: 4 and nothing kept.
  owner_.refuse = true;
  EXPECT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame | kCanvasFront, 0), kResultNoMemory);
  EXPECT_EQ(canvas_->frame, nullptr);
  EXPECT_EQ(canvas_->frontCopy, nullptr);
  owner_.refuse = false;
  // A render that fails gives the frame back too.
  ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame | kCanvasFront, 0), kResultOk);
  // The target's right edge is 72 on a canvas 64 wide. The frame is already held from the
  // successful render, so this reaches the failure path of the drawing itself.
  view_->visibleRect = {0, 0, kW + 8, kH};  // a target that leaves the frame
  EXPECT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame | kCanvasFront, 0), kResultBadArgument);
  EXPECT_EQ(canvas_->frame, nullptr);
  EXPECT_EQ(canvas_->frontCopy, nullptr);
  // Only the failed render gave a frame back. The refused acquire lent nothing and so added no
  // release.
  EXPECT_EQ(owner_.releases, 1);
}

TEST_F(DisplayCanvasTest, EnsureDrawnAndPresentModeChangesDrawOnlyWhenNeeded) {
  LoadPicture();
  Attach();
  ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame, 0), kResultOk);
  // Blanking the frame by hand leaves frameValid set, so a redraw would be visible as picture
  // pixels returning.
  std::memset(Frame(), 0, owner_.frame.size());
  ASSERT_EQ(DisplayCanvas_EnsureDrawn(canvas_), kResultOk);
  EXPECT_EQ(At(Frame(), 0, 0)[0], 0) << "a valid frame is not drawn again";
  // Clearing the flag is what makes the same call draw: the decision rests on frameValid and not
  // on the pixels in the frame.
  canvas_->frameValid = 0;
  owner_.presents.clear();
  ASSERT_EQ(DisplayCanvas_EnsureDrawn(canvas_), kResultOk);
  EXPECT_EQ(Mismatches(Frame(), kAll), 0);
  EXPECT_EQ(canvas_->frameValid, 1);
  EXPECT_EQ(owner_.presents.size(), 1u);

  // Present mode 0 presents nothing; changing back to 1 draws and presents.
  ASSERT_EQ(DisplayCanvas_ChangePresentMode(canvas_, 0), kResultOk);
  owner_.presents.clear();
  // In mode 0 the call returns without reaching the owner's callback, while the frame itself stays
  // held.
  DisplayCanvas_Present(canvas_, &kAll);
  EXPECT_TRUE(owner_.presents.empty());
  // Blanked again so that the change to mode 1 has to draw and cannot merely present what was
  // left.
  std::memset(Frame(), 0, owner_.frame.size());
  ASSERT_EQ(DisplayCanvas_ChangePresentMode(canvas_, 1), kResultOk);
  EXPECT_EQ(Mismatches(Frame(), kAll), 0);
  EXPECT_EQ(canvas_->presentMode, 1);
}

TEST_F(DisplayCanvasTest, RenderRegionNeedsAnAttachedCanvasAndDrawsNothingForEmptyRegions) {
  LoadPicture();
  std::vector<uint8_t> pixels(static_cast<size_t>(Stride24(kW)) * kH, 0x99);
  // The target is a buffer of the test's own. These calls draw into whatever PixelBuffer they are
  // given and need no frame from the owner.
  PixelBuffer buffer{0, 0, pixels.data(), kW, kH, kPixelFormatBgr24, Stride24(kW)};
  Rect source = view_->sourceRect;
  // A canvas without a view gives kResultFailed, a null canvas kResultBadArgument, so a caller can
  // tell the two apart.
  EXPECT_EQ(DisplayCanvas_RenderRegion(canvas_, &source, &kAll, 0, &buffer), kResultFailed);
  EXPECT_EQ(DisplayCanvas_RenderRegion(nullptr, &source, &kAll, 0, &buffer), kResultBadArgument);
  Attach();
  // The width is zero although the height is not, and one empty dimension is enough to skip
  // drawing and still return success.
  Rect empty{0, 0, 0, 0x8000};
  EXPECT_EQ(DisplayCanvas_RenderRegion(canvas_, &empty, &kAll, 0, &buffer), kResultOk);
  EXPECT_EQ(pixels[0], 0x99);
  // RenderRect draws the picture behind a window rectangle, within the clip.
  const Rect rect{10, 10, 40, 30}, clip{20, 0, kW, kH};
  ASSERT_EQ(DisplayCanvas_RenderRect(canvas_, &buffer, &rect, &clip), kResultOk);
  // Rectangle {10,10,40,30} cut by clip {20,0,64,48} leaves {20,10,40,30}. The probes below sit
  // one column outside it on each side: x = 19 lies in the rectangle but not in the clip, x = 40
  // is past the exclusive right edge.
  EXPECT_EQ(Mismatches(pixels.data(), Rect{20, 10, 40, 30}), 0);
  EXPECT_EQ(At(pixels.data(), 19, 15)[0], 0x99);
  EXPECT_EQ(At(pixels.data(), 40, 15)[0], 0x99);
}

// ---- scrolling ----------------------------------------------------------------------------

TEST_F(DisplayCanvasTest, SmallScrollsMoveThePixelsAndRenderOnlyTheUncoveredStrips) {
  struct Case {
    int dx, dy;
  };
  // Both axes and both signs are covered, alone and combined, because the uncovered strips lie at
  // different edges and an overlapping move must copy in a suitable direction.
  const Case cases[] = {{7, 0}, {0, 5}, {9, 6}, {-3, 0}, {0, -4}, {5, -5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dx " << c.dx << " dy " << c.dy);
    LoadPicture();
    Attach();
    // Start inside the picture so that every direction can move.
    ASSERT_EQ(ImageView_Pan(view_, -20, -20), kResultOk);
    ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame | kCanvasFront, 0), kResultOk);
    // A marker pixel the render would not make: it must travel with the move.
    const int mx = 30, my = 20;
    // At returns a const pointer, but the bytes belong to owner_.frame and may be written.
    uint8_t* marker = const_cast<uint8_t*>(At(Frame(), mx, my));
    marker[0] = marker[1] = marker[2] = 0x01;
    owner_.presents.clear();
    const Rect before = view_->imageRect;
    ASSERT_EQ(DisplayCanvas_Scroll(canvas_, c.dx, c.dy), kResultOk);
    // A positive dx moves the window right over the picture, so the picture's left edge goes down:
    // -20 - 7 = -27.
    EXPECT_EQ(view_->imageRect.left, before.left - c.dx);
    EXPECT_EQ(view_->imageRect.top, before.top - c.dy);
    // The content moves against the scroll: with dx 7 and dy 0 the marker goes from (30, 20) to
    // (23, 20), and with 5 and -5 to (25, 25).
    const uint8_t* moved = At(Frame(), mx - c.dx, my - c.dy);
    EXPECT_EQ(moved[0], 0x01);
    EXPECT_EQ(moved[2], 0x01);
    // Apart from the marker the frame shows the picture at its new place.
    EXPECT_EQ(Mismatches(Frame(), kAll), 1);
    // The marker was written to the frame only, so equality here means that frontCopy was brought
    // up to date from the scrolled frame.
    EXPECT_EQ(std::memcmp(canvas_->frontCopy, Frame(), owner_.frame.size()), 0);
    ASSERT_EQ(owner_.presents.size(), 1u);
    EXPECT_TRUE(owner_.presents[0] == kAll);
    // A new view starts at the picture's corner again, which keeps the pans of the cases from
    // adding up.
    Renew();
  }
}

TEST_F(DisplayCanvasTest, ScrollingAFrameOf16BitPixelsMatchesAFreshRender) {
  // The format must be the same in the words the canvas reads and in the descriptor behind them,
  // and must be set before Attach.
  words_.pixelFormat = desc_.pixelFormat = kPixelFormatRgb565;
  // 64 pixels of 16 bits need 128 bytes, so rows have no padding and comparing the whole vectors
  // compares pixels only.
  const int stride = (kW * 16 + 31) / 32 * 4;
  for (const POINT d : {POINT{9, 6}, POINT{-5, -4}, POINT{3, -7}}) {
    SCOPED_TRACE(testing::Message() << "dx " << d.x << " dy " << d.y);
    LoadPicture();
    Attach();
    ASSERT_EQ(ImageView_Pan(view_, -30, -30), kResultOk);
    ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame, 0), kResultOk);
    ASSERT_EQ(owner_.frame.size(), static_cast<size_t>(stride) * kH);
    ASSERT_EQ(DisplayCanvas_Scroll(canvas_, d.x, d.y), kResultOk);
    std::vector<uint8_t> fresh(owner_.frame.size(), 0);
    PixelBuffer buffer{0, 0, fresh.data(), kW, kH, kPixelFormatRgb565, stride};
    // At, Expected and Mismatches assume 24-bit pixels, so the scrolled frame is checked against a
    // second render of the same view into a separate buffer.
    ASSERT_EQ(DisplayCanvas_RenderView(canvas_, 0, &buffer), kResultOk);
    EXPECT_EQ(fresh, owner_.frame);
    Renew();
  }
}

TEST_F(DisplayCanvasTest, AScrollByTheCanvasWidthRedrawsEverythingFromWhatTheCanvasKeeps) {
  struct Case {
    const char* what;
    uint32_t kept;
    int dx;
  };
  // Each distance is at least the canvas width, so no column of the old frame remains usable. The
  // kept buffers differ because each combination gives the canvas a different place to draw the
  // new picture.
  const Case cases[] = {
      {"with backCopy", kCanvasFrame | kCanvasFront | kCanvasBack, kW},
      {"with frontCopy only", kCanvasFrame | kCanvasFront, -kW - 5},
      {"with the frame only", kCanvasFrame, kW + 20},
  };
  for (const Case& c : cases) {
    LoadPicture();
    Attach();
    ASSERT_EQ(ImageView_Pan(view_, -40, 0), kResultOk);  // room on both sides
    ASSERT_EQ(view_->imageRect.left, -40) << c.what;
    ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, c.kept, 0), kResultOk) << c.what;
    // Spoils the old picture, so that pixels reused from the frame would show up as mismatches.
    std::memset(Frame(), 0x01, owner_.frame.size());
    owner_.presents.clear();
    const int left = view_->imageRect.left;
    ASSERT_EQ(DisplayCanvas_Scroll(canvas_, c.dx, 0), kResultOk) << c.what;
    // Only movement is asserted, not the exact distance: -40 - 64 is -104, beyond the -96 at which
    // the picture still covers the canvas.
    EXPECT_NE(view_->imageRect.left, left) << c.what;
    EXPECT_EQ(Mismatches(Frame(), kAll), 0) << c.what;
    // The buffers outside c.kept are null, so each copy is checked only where it exists. backCopy
    // is held against the picture, frontCopy against the frame.
    if (canvas_->backCopy) {
      EXPECT_EQ(Mismatches(canvas_->backCopy, kAll), 0) << c.what;
    }
    if (canvas_->frontCopy) {
      EXPECT_EQ(std::memcmp(canvas_->frontCopy, Frame(), owner_.frame.size()), 0) << c.what;
    }
    EXPECT_FALSE(owner_.presents.empty()) << c.what;
    // Such a scroll leaves one dirty rectangle covering the whole canvas in the list after it has
    // drawn.
    ASSERT_EQ(canvas_->dirtyCount, 1) << c.what;
    EXPECT_TRUE(canvas_->dirty[0] == kAll) << c.what;
    Renew();
  }
}

TEST_F(DisplayCanvasTest, ViewQueriesAndHold) {
  EXPECT_EQ(DisplayCanvas_CanScrollX(canvas_), 0) << "no view";
  int32_t dx = 0, dy = 0;
  EXPECT_EQ(DisplayCanvas_GetLastPan(canvas_, &dx, &dy), kResultBadArgument);
  LoadPicture();
  Attach();
  ASSERT_EQ(ImageView_Pan(view_, -7, -3), kResultOk);
  ASSERT_EQ(DisplayCanvas_GetLastPan(canvas_, &dx, &dy), kResultOk);
  // The last pan is reported with the sign it was given, as the movement of the picture.
  EXPECT_EQ(dx, -7);
  EXPECT_EQ(dy, -3);
  struct Case {
    Rect imageRect;
    int32_t x, y;
  };
  // Size decides, not position. A width equal to the canvas counts as scrollable, 63 columns do
  // not, and {-5,2,90,49} has 95 columns but only 47 rows, so it scrolls in x and not in y.
  const Case cases[] = {{{0, 0, kW, kH}, 1, 1}, {{0, 0, kW - 1, kH + 9}, 0, 1}, {{-5, 2, 90, kH + 1}, 1, 0}};
  for (const Case& c : cases) {
    view_->imageRect = c.imageRect;
    EXPECT_EQ(DisplayCanvas_CanScrollX(canvas_), c.x);
    EXPECT_EQ(DisplayCanvas_CanScrollY(canvas_), c.y);
  }
  ASSERT_EQ(DisplayCanvas_SetHold(canvas_, 1), kResultOk);
  EXPECT_EQ(view_->hold, 1);
  // A null canvas is accepted here and gives success, unlike the other calls in this test.
  EXPECT_EQ(DisplayCanvas_SetHold(nullptr, 1), kResultOk);
}

TEST_F(DisplayCanvasTest, AScrollWhoseBlockLeavesTheFrameIsNotMovedPastIt) {
  LoadPicture();
  Attach();
  ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame, 0), kResultOk);
  // A view window wider than the canvas: the block to move would reach
  // past the frame's rows, and the window cannot be drawn into the frame.
  ASSERT_EQ(ImageView_ResetGeometry(view_, kW * 2, kH), kResultOk);
  ASSERT_EQ(ImageView_ComputeVisible(view_->scaleX, &view_->imageRect, &view_->sourceRect, &view_->visibleRect,
                                     view_->width, view_->height, kW * 2, kH),
            kResultOk);
  EXPECT_EQ(DisplayCanvas_Scroll(canvas_, 4, 0), kResultBadArgument);
  // The view is panned before the frame is touched, and the failure does not undo it. After such
  // an error the view and the frame no longer show the same position.
  EXPECT_EQ(view_->imageRect.left, -4) << "the view itself scrolled";
}

// ---- buffers --------------------------------------------------------------------------------

TEST_F(DisplayCanvasTest, ReleaseBuffersFreesTheCopiesBelowTheAllocationsLevel) {
  LoadPicture();
  Attach();
  struct Case {
    int32_t level;
    bool frontKept, backKept;
  };
  // frontCopy survives from level 2 upwards and backCopy only from level 3, so front can be kept
  // without back but not the reverse.
  const Case cases[] = {{0, false, false}, {1, false, false}, {2, true, false}, {3, true, true}};
  for (const Case& c : cases) {
    // Rendering with all three flags again restores what the previous level freed.
    ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame | kCanvasFront | kCanvasBack, 0), kResultOk);
    ASSERT_EQ(DisplayCanvas_ReleaseBuffers(canvas_, c.level), kResultOk);
    EXPECT_EQ(canvas_->frontCopy != nullptr, c.frontKept) << c.level;
    EXPECT_EQ(canvas_->backCopy != nullptr, c.backKept) << c.level;
    EXPECT_NE(canvas_->frame, nullptr) << "the owner's frame is never released here";
  }
}

TEST_F(DisplayCanvasTest, BackBufferIsHandedOutInTheAskedFormatAndTakenBack) {
  LoadPicture();
  Attach();
  PixelBuffer out{};
  // The format is an input: the caller sets it before the call, and the canvas fills in the
  // pixels, size and stride.
  out.pixelFormat = kPixelFormatBgr24;
  EXPECT_EQ(DisplayCanvas_TakeBackBuffer(canvas_, &out), kResultBadArgument) << "no backCopy yet";
  ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame | kCanvasBack, 0), kResultOk);
  uint8_t* back = canvas_->backCopy;
  ASSERT_EQ(DisplayCanvas_TakeBackBuffer(canvas_, &out), kResultOk);
  EXPECT_EQ(out.pixels, back) << "the same format hands the copy itself";
  EXPECT_EQ(out.width, kW);
  EXPECT_EQ(out.stride, Stride24(kW));
  // Ownership has moved to the caller. The block must be put back, or the budget check in TearDown
  // would find it still in use.
  EXPECT_EQ(canvas_->backCopy, nullptr);
  ASSERT_EQ(DisplayCanvas_PutBackBuffer(canvas_, &out), kResultOk);
  EXPECT_EQ(canvas_->backCopy, back);

  // Another format: a converted block (5:6:5 words, red high); the copy goes.
  PixelBuffer words{};
  words.pixelFormat = kPixelFormatRgb565;
  ASSERT_EQ(DisplayCanvas_TakeBackBuffer(canvas_, &words), kResultOk);
  EXPECT_EQ(canvas_->backCopy, nullptr);
  EXPECT_EQ(words.stride, (kW * 16 + 31) / 32 * 4);
  for (int y : {0, 17, kH - 1}) {
    for (int x : {0, 33, kW - 1}) {
      const uint8_t* bgr = Expected(x, y);
      const uint8_t* w = words.pixels + static_cast<size_t>(kH - 1 - y) * words.stride + x * 2;
      // Blue 0x40, green 0x80 and red 0xC0 would give 24 << 11 | 32 << 5 | 8 = 0xC408. The
      // comparison below reads the word low byte first.
      const uint16_t want = static_cast<uint16_t>((bgr[2] >> 3) << 11 | (bgr[1] >> 2) << 5 | bgr[0] >> 3);
      EXPECT_EQ(w[0] | w[1] << 8, want) << x << "," << y;
    }
  }
  // A buffer of another size cannot become backCopy.
  words.width = kW - 1;
  // A refused buffer stays with the caller, which is why it can be corrected and put back right
  // after.
  EXPECT_EQ(DisplayCanvas_PutBackBuffer(canvas_, &words), kResultBadArgument);
  words.width = kW;
  ASSERT_EQ(DisplayCanvas_PutBackBuffer(canvas_, &words), kResultOk);
  // The canvas takes over the format of the buffer, so backFormat can differ from the canvas's own
  // format until the next render.
  EXPECT_EQ(canvas_->backFormat, kPixelFormatRgb565);
  // A frame rendered from a backCopy of another format is converted back.
  ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame | kCanvasBack, 1), kResultOk);
  EXPECT_EQ(canvas_->backFormat, kPixelFormatBgr24);
  const uint8_t* p = At(Frame(), 33, 17);
  const uint8_t* e = Expected(33, 17);
  // Going through 5:6:5 drops the low 3 bits of blue and red and the low 2 of green, a loss of at
  // most 7 and 3, which these limits allow. An exact match would show a new render instead of a
  // conversion.
  EXPECT_NEAR(p[0], e[0], 8);
  EXPECT_NEAR(p[1], e[1], 4);
  EXPECT_NEAR(p[2], e[2], 8);
}

TEST_F(DisplayCanvasTest, KeepFrameTakesFrontCopyOrCopiesTheFrame) {
  LoadPicture();
  Attach();
  ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame | kCanvasFront, 0), kResultOk);
  uint8_t* front = canvas_->frontCopy;
  ASSERT_EQ(DisplayCanvas_KeepFrame(canvas_), kResultOk);
  // The same pointer shows that the block changed roles without copying pixels, leaving no
  // frontCopy behind.
  EXPECT_EQ(canvas_->backCopy, front);
  EXPECT_EQ(canvas_->frontCopy, nullptr);
  // With both copies gone, the next KeepFrame has to allocate a block and copy the frame into it.
  DisplayCanvas_DropBuffers(canvas_, kCanvasBack);
  ASSERT_EQ(DisplayCanvas_KeepFrame(canvas_), kResultOk);
  ASSERT_NE(canvas_->backCopy, nullptr);
  EXPECT_EQ(std::memcmp(canvas_->backCopy, Frame(), owner_.frame.size()), 0);
  EXPECT_EQ(canvas_->backFormat, kPixelFormatBgr24);
}

TEST(DisplayFormats, StorageBitsAndBytesOfAPixel) {
  struct Case {
    PixelFormat format;
    int32_t bits, bytes;
  };
  // Packed YCbCr (67) is stored in 16 bits but counted as 3 bytes.
  const Case cases[] = {{kPixelFormatGrey8, 8, 1},  {kPixelFormatRgb565, 16, 2}, {kPixelFormatBgr565, 16, 2},
                        {kPixelFormatCbYCrY, 16, 3}, {kPixelFormatBgr24, 24, 3}, {kPixelFormatRgb24, 24, 3},
                        {kPixelFormat666High, 24, 3}};
  // The two functions are not interchangeable: a stride has to come from the bits, since for
  // packed YCbCr the byte count would give rows that are too long.
  for (const Case& c : cases) {
    EXPECT_EQ(PixelFormat_BitsPerPixel(c.format), c.bits) << c.format;
    EXPECT_EQ(PixelFormat_BytesPerPixel(c.format), c.bytes) << c.format;
  }
}

TEST(BufferCopyRect, ClampsTheRectangleAndCopiesWholeRowsOfIt) {
  // A row holds 6 * 3 = 18 bytes of pixels and 2 of padding, so a copy that ran over whole strides
  // would be noticed in bytes 18 and 19.
  constexpr int w = 6, h = 4, stride = 20, bpp = 3;
  std::vector<uint8_t> src(stride * h), dst(stride * h, 0);
  // The source bytes run from 1 to 80 and are never 0, so a 0 in the destination means that
  // nothing was written there.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i + 1);
  struct Case {
    Rect rect, clamped;
  };
  const Case cases[] = {
      {{1, 1, 3, 3}, {1, 1, 3, 3}},
      {{-2, -1, 9, 2}, {0, 0, 6, 2}},
      {{4, 3, 2, 9}, {4, 3, 2, 4}},  // empty: nothing copied
  };
  for (const Case& c : cases) {
    std::fill(dst.begin(), dst.end(), 0);
    Rect r = c.rect;
    ASSERT_EQ(Buffer_CopyRect(src.data(), dst.data(), w, h, &r, stride, bpp), kResultOk);
    // The rectangle is clamped in place, so the caller sees what was copied: {-2,-1,9,2} becomes
    // {0,0,6,2}.
    EXPECT_TRUE(r == c.clamped);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < stride; ++x) {
        // x counts bytes here, so the horizontal edges are scaled by bpp. Rectangle {1,1,3,3}
        // covers bytes 3 to 8 of rows 1 and 2.
        const bool in = y >= r.top && y < r.bottom && x >= r.left * bpp && x < r.right * bpp;
        EXPECT_EQ(dst[y * stride + x], in ? src[y * stride + x] : 0) << x << "," << y;
      }
    }
  }
  Rect r{0, 0, 1, 1};
  EXPECT_EQ(Buffer_CopyRect(nullptr, dst.data(), w, h, &r, stride, bpp), kResultBadArgument);
  EXPECT_EQ(Buffer_CopyRect(src.data(), nullptr, w, h, &r, stride, bpp), kResultBadArgument);
  // Rows wider than the stride would run into the next row.
  EXPECT_EQ(Buffer_CopyRect(src.data(), dst.data(), 7, h, &r, stride, bpp), kResultBadArgument);
}

// ---- overlay ---------------------------------------------------------------------------------

// A 2-bit overlay of one row: pixel values given in order.
struct TestOverlay {
  // The entries hold red, green and blue from the high byte down. Three entries use the values 0
  // to 2, and value 3 stands for transparent.
  std::vector<uint32_t> palette = {0x00C08040, 0x00102030, 0x00FFFFFF};
  std::vector<uint8_t> pixels;
  ViewOverlay record{};
  // Sets pixels of row 0 only; the other rows stay transparent. The list must not be longer than
  // the width, and its values must lie within 0..3.
  TestOverlay(int width, int height, const std::vector<int>& firstRow) {
    const int rowBytes = Overlay_RowBytes(width);
    pixels.assign(static_cast<size_t>(rowBytes) * height, 0xFF);  // all transparent
    for (size_t x = 0; x < firstRow.size(); ++x) {
      uint8_t& b = pixels[x / 4];
      // Clears the pixel's two bits before setting them, because the byte starts as 0xFF. The row
      // 0, 3, 0 turns 0xFF into 0xFC, leaves it at 0xFC, then gives 0xCC.
      b = static_cast<uint8_t>((b & ~(3 << (x % 4 * 2))) | firstRow[x] << (x % 4 * 2));
    }
    // The record points into this object's own vectors. Keep the object alive while the record is
    // in use, and do not copy it, since the copy's record would still point at the first object.
    record = {width, height, 3, palette.data(), pixels.data(), static_cast<int32_t>(pixels.size())};
  }
};

TEST(DisplayCanvasOverlay, WritesPaletteColoursInEachDestinationFormat) {
  // Palette entry 0 is blue 0x40, green 0x80, red 0xC0.
  struct Case {
    PixelFormat format;
    std::vector<uint8_t> bytes;  // of the first drawn pixel; empty: nothing drawn
  };
  // The multi-byte words are stored low byte first. Rgb565 gives 0xC408, Bgr565 swaps the ends to
  // 0x4418. With 6 bits per channel the colours are 48, 32 and 16, which pack to 0x030810 with red
  // high and 0x010830 with blue high. Grey draws nothing and still succeeds.
  const Case cases[] = {
      {kPixelFormatRgb24, {0xC0, 0x80, 0x40}},  {kPixelFormatBgr24, {0x40, 0x80, 0xC0}},
      {kPixelFormat666High, {0x10, 0x08, 0x03}}, {kPixelFormat666Low, {0x30, 0x08, 0x01}},
      {kPixelFormatRgb565, {0x08, 0xC4}},        {kPixelFormatBgr565, {0x18, 0x44}},
      {kPixelFormatGrey8, {}},
  };
  constexpr int w = 40, h = 20;
  TestOverlay overlay(3, 2, {0, 3, 0});
  for (const Case& c : cases) {
    const int bits = PixelFormat_BitsPerPixel(c.format);
    const int stride = (w * bits + 31) / 32 * 4;
    std::vector<uint8_t> buffer(static_cast<size_t>(stride) * h, 0xEE);
    PixelBuffer pb{0, 0, buffer.data(), w, h, c.format, stride};
    ASSERT_EQ(DisplayCanvas_DrawOverlay(&pb, &overlay.record), kResultOk);
    // Overlay row 0 lands on memory row h - 2 - 11, 30 bytes in.
    const size_t at = static_cast<size_t>(h - 2 - 11) * stride + 30;
    // The size of a drawn pixel, or 0 for the format that draws nothing, in which case the loop
    // leaves the expected buffer untouched.
    const size_t px = c.bytes.size();
    std::vector<uint8_t> expected(buffer.size(), 0xEE);
    for (size_t i = 0; i < px; ++i) {
      expected[at + i] = c.bytes[i];           // pixel 0
      expected[at + 2 * px + i] = c.bytes[i];  // pixel 2; pixel 1 is transparent
    }
    // Comparing the entire buffer also catches stray writes, such as one from the transparent row
    // 1. The indent is 30 bytes whatever the format: 10 pixels at 24 bits, 15 at 16 bits.
    EXPECT_EQ(buffer, expected) << "format " << c.format;
  }
  PixelBuffer none{};
  EXPECT_EQ(DisplayCanvas_DrawOverlay(&none, &overlay.record), kResultBadArgument);
}

TEST(DisplayCanvasOverlay, IsCutAtTheBufferEdges) {
  struct Case {
    const char* what;
    int bufferW, bufferH, overlayW, overlayH;
    int pixelsDrawn;       // of overlay row 0
    int memoryRowOfRow0;   // -1: row 0 is cut
  };
  // The first buffer has rows of 60 bytes, so (60 - 30) / 3 = 10 of the 24 pixels fit. In the
  // second, row 0 would fall on 12 - 3 - 11 = -2 and is cut, and the row that does fit is
  // transparent. The third has rows of 28 bytes, shorter than the 30-byte indent.
  const Case cases[] = {
      {"wider than the buffer: cut at the row's end", 20, 30, 24, 2, 10, 30 - 2 - 11},
      {"taller than fits: the rows before the buffer are cut", 20, 12, 8, 3, 8, -1},
      {"a buffer row shorter than the indent draws nothing", 9, 30, 4, 1, 0, 30 - 1 - 11},
  };
  for (const Case& c : cases) {
    const int stride = (c.bufferW * 24 + 31) / 32 * 4;
    std::vector<uint8_t> buffer(static_cast<size_t>(stride) * c.bufferH, 0xEE);
    PixelBuffer pb{0, 0, buffer.data(), c.bufferW, c.bufferH, kPixelFormatBgr24, stride};
    std::vector<int> row(c.overlayW, 2);  // white everywhere in row 0
    TestOverlay overlay(c.overlayW, c.overlayH, row);
    ASSERT_EQ(DisplayCanvas_DrawOverlay(&pb, &overlay.record), kResultOk) << c.what;
    int white = 0;
    // White is the only source of 0xFF, as the buffer was filled with 0xEE, and each drawn pixel
    // adds three such bytes.
    for (uint8_t b : buffer) white += b == 0xFF;
    EXPECT_EQ(white, c.memoryRowOfRow0 < 0 ? 0 : c.pixelsDrawn * 3) << c.what;
    if (c.memoryRowOfRow0 >= 0 && c.pixelsDrawn > 0) {
      EXPECT_EQ(buffer[static_cast<size_t>(c.memoryRowOfRow0) * stride + 30], 0xFF) << c.what;
      // The last byte of the row is written too, so the cut lies exactly at the row's end.
      EXPECT_EQ(buffer[static_cast<size_t>(c.memoryRowOfRow0) * stride + stride - 1], 0xFF) << c.what;
    }
  }
}

// Appends the low 16 bits of v, low byte first; higher bits are dropped.
void PutLe16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

TEST_F(DisplayCanvasTest, TheOverlayAJpegCarriesIsDrawnOverTheWholeWindow) {
  // A 4 x 2 overlay: row 0 = palette 0, transparent, 1, 0; row 1 all 2.
  std::vector<uint8_t> jpeg = jpegfix::Encode(jpegfix::GradientImage(kPicW, kPicH, 3));
  // Takes off the two-byte end marker, so that the overlay block comes before it. The marker is
  // appended again at the end.
  jpeg.resize(jpeg.size() - 2);
  const uint8_t tag[10] = {'O', 'v', 'e', 'r', 'l', 'a', 'y', 'T', 'a', 'g'};
  jpeg.insert(jpeg.end(), tag, tag + 10);
  // Marks where the counted part starts, after the opening tag.
  const size_t body = jpeg.size();
  PutLe16(&jpeg, 4);
  PutLe16(&jpeg, 2);
  PutLe16(&jpeg, 3);
  // Each colour goes out as two 16-bit halves, low half first, so 0x00C08040 becomes the bytes 40
  // 80 C0 00.
  for (uint32_t e : {0x00C08040u, 0x00102030u, 0x00FFFFFFu}) PutLe16(&jpeg, e & 0xFFFF), PutLe16(&jpeg, e >> 16);
  // Row 0: values 0, 3, 1, 0 (first pixel in the lowest bits); row 1: 2, 2, 2, 2.
  for (uint8_t b : {0x1C, 0, 0, 0, 0xAA, 0, 0, 0}) jpeg.push_back(b);
  // The length is taken before it is appended itself: 6 bytes of header, 12 of palette and 8 of
  // pixels make 26, without the tag.
  PutLe16(&jpeg, static_cast<uint32_t>(jpeg.size() - body));
  // The closing tag is the opening one with each byte subtracted from 255, so 'O' (79) becomes
  // 176.
  for (uint8_t t : tag) jpeg.push_back(static_cast<uint8_t>(255 - t));
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  LoadPicture(&jpeg);
  // The overlay belongs to the view, and RenderFrame draws it without being asked for it
  // separately.
  ASSERT_NE(view_->overlay, nullptr);
  Attach();
  ASSERT_EQ(DisplayCanvas_RenderFrame(canvas_, kCanvasFrame, 0), kResultOk);
  // Row 0 lies on memory row kH - 2 - 11, i.e. window row 12; row 1 above.
  const int y0 = kH - 1 - (kH - 2 - 11);
  const uint8_t c0[3] = {0x40, 0x80, 0xC0}, c1[3] = {0x30, 0x20, 0x10}, c2[3] = {0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(At(Frame(), 10, y0), c0, 3), 0);
  EXPECT_EQ(std::memcmp(At(Frame(), 11, y0), Expected(11, y0), 3), 0) << "transparent";
  EXPECT_EQ(std::memcmp(At(Frame(), 12, y0), c1, 3), 0);
  EXPECT_EQ(std::memcmp(At(Frame(), 13, y0), c0, 3), 0);
  for (int x = 10; x < 14; ++x) EXPECT_EQ(std::memcmp(At(Frame(), x, y0 - 1), c2, 3), 0);
  // Row 0 has three opaque pixels and row 1 has four. A count of 7 also shows that the rest of the
  // window is the plain picture.
  EXPECT_EQ(Mismatches(Frame(), kAll), 7) << "only the overlay's opaque pixels differ";
}

}  // namespace
