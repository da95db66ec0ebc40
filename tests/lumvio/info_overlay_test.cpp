// The on-screen overlay: what it draws where in the bands above and below
// the preview, at both screen sizes, and its time texts. Drawings are
// compared pixel for pixel with the same texts and icons put by hand at the
// places the layout gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lumvio/info_overlay.h"
#include "lumvio/resource_ids.h"
#include "lumvio/storage.h"
#include "platform/base/utf.h"
#include "platform/devctl/files.h"
#include "platform/devctl/screen.h"
#include "platform/platform.h"

namespace {

// A white 32-bit picture of the screen's size in a memory device context.
class Canvas {
 public:
  // Builds a 32-bit DIB section so the tests can read pixels straight from memory. A negative
  // height puts row 0 at the top, so pixel (x, y) is m_bits[y * m_width + x], and 32-bit rows need
  // no padding. A new section is zeroed, which is black, hence the white fill.
  Canvas(int width, int height) : m_width(width), m_height(height) {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = -height;  // top-down
    info.biPlanes = 1;
    info.biBitCount = 32;
    void* bits = nullptr;
    m_bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    m_bits = static_cast<uint32_t*>(bits);
    m_dc = CreateCompatibleDC(nullptr);
    m_old = SelectObject(m_dc, m_bitmap);
    const RECT all = {0, 0, width, height};
    FillRect(m_dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // The bitmap must leave the DC before it can be deleted. It also owns the memory behind m_bits,
  // so that pointer dies here too.
  ~Canvas() {
    SelectObject(m_dc, m_old);
    DeleteDC(m_dc);
    DeleteObject(m_bitmap);
  }
  HDC Dc() const { return m_dc; }
  // Returns a copy, so a snapshot taken before a draw stays unchanged and can be compared with the
  // canvas afterwards.
  std::vector<uint32_t> Pixels() const {
    return std::vector<uint32_t>(m_bits, m_bits + static_cast<size_t>(m_width) * m_height);
  }
  // Pixels inside `r` that are not white.
  int Inked(const RECT& r) const {
    // Right and bottom edges are exclusive and nothing is clipped, so `r` must lie inside the
    // canvas. The mask drops the top byte, which is no part of the colour.
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += (m_bits[y * m_width + x] & 0xFFFFFF) != 0xFFFFFF;
    return n;
  }

 private:
  int m_width, m_height;
  HBITMAP m_bitmap;
  uint32_t* m_bits;
  HDC m_dc;
  HGDIOBJ m_old;
};

HINSTANCE Resources() { return GetModuleHandleW(nullptr); }

// The buffer starts zeroed, so an id without a string gives an empty label rather than stray
// characters.
std::u16string Label(UINT id) {
  WCHAR text[260] = {};
  LoadStringW(Resources(), id, text, 260);
  return text;
}

// A negative lfHeight asks for a character height instead of a cell height. These fields must
// equal those of the overlay's own font, or the pixel comparisons fail. The caller deletes the
// font after selecting it out of its DC.
HFONT OverlayFont(int height) {
  LOGFONTW font{};
  font.lfHeight = -height;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfPitchAndFamily = FF_SWISS | VARIABLE_PITCH;
  return CreateFontIndirectW(&font);
}

// DT_VCENTER works only together with DT_SINGLELINE. DrawTextW clips to the rectangle, so its
// right edge is part of the expected picture and not just a bound.
void Text(HDC dc, const std::u16string& text, RECT r) { DrawTextW(dc, text.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER); }
// Zero width and height without DI_DEFAULTSIZE draw the icon at its own size. LoadIconW hands out
// shared icons, so nothing is destroyed here.
void Icon(HDC dc, UINT id, int x, int y) {
  DrawIconEx(dc, x, y, LoadIconW(Resources(), MAKEINTRESOURCEW(id)), 0, 0, 0, nullptr, DI_NORMAL);
}

// Values that each leave a visible trace: resolution 6 reads 1280x1024, zoom 2 reads 2.0x, the
// device storage and the effect each bring an icon. Resolution and quality also feed the expected
// photo count.
CameraSettings PhotoSettings() {
  CameraSettings s{};
  s.captureMode = kCaptureModePhoto;
  s.photoResolution = 6;
  s.photoQuality = 1;
  s.photoStorage = kStorageDevice;
  s.colorEffect = 1;
  s.zoom = 2;
  return s;
}

// The counts of photos and time left follow the free space; the host's own
// changes while other tests write, so the device reports fixed figures.
class FixedFreeSpace : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(DevCtl_SetFreeSpace(nullptr, 48ull << 20, 1ull << 30));
    ASSERT_TRUE(DevCtl_SetFreeSpace(u"\\Storage Card", 96ull << 20, 1ull << 30));
  }
};
// Initialised before main runs, so the environment is registered before RUN_ALL_TESTS starts.
// googletest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kFixedFreeSpace =
    ::testing::AddGlobalTestEnvironment(new FixedFreeSpace);

// Resolution 2 reads 176x144 and zoom 1 reads 1.0x. Storage on the card and audio off each add an
// icon to the bottom band.
CameraSettings VideoSettings() {
  CameraSettings s{};
  s.captureMode = kCaptureModeVideo;
  s.videoResolution = 2;
  s.mmsVideoResolution = 0;
  s.videoStorage = kStorageCard;
  s.videoFormat = kVideoFormat3gp;
  s.audioOn = 0;
  s.zoom = 1;
  return s;
}

TEST(InfoOverlay, DrawsThePhotoPreviewOnAWideScreen) {
  ASSERT_TRUE(DevCtl_SetScreenProfile(DEVCTL_SCREEN_240X320));
  // Bands of a 240 x 320 client with the 144-pixel preview in the middle.
  RECT top = {0, 0, 240, 88}, bottom = {0, 232, 240, 320};
  CameraSettings settings = PhotoSettings();
  CInfoOverlay overlay(&top, &bottom);
  ASSERT_TRUE(overlay.SetSettings(&settings));
  overlay.SetResourceModule(Resources());
  Canvas drawn(240, 320);
  overlay.DrawPreview(drawn.Dc(), FALSE);
  EXPECT_EQ(overlay.SizeClass(), 0);

  // By hand: 22-pixel font, 32-pixel icons, a 75-pixel count area.
  Canvas want(240, 320);
  HFONT font = OverlayFont(22);
  HGDIOBJ old = SelectObject(want.Dc(), font);
  const std::u16string left = u": " + pl::Utf8ToUtf16(std::to_string(GetLeftPhotoCount(FALSE, 6, 1)));
  // The count area is the right 75 pixels: 240 - 75 = 165. Its icon sits directly to the left at
  // 165 - 32 = 133, centred in the band at (88 - 32) / 2 = 28.
  Text(want.Dc(), left, {165, 0, 240, 88});
  Icon(want.Dc(), kIconPhotosLeft, 133, 28);
  // The label lines end where the right-hand items begin.
  Text(want.Dc(), Label(kTextZoomLabel) + u": 2.0x", {5, 232, 166, 320});
  // The first slot covers x 198 to 240, and the 32-pixel icon is centred in it: 198 + (42 - 32) /
  // 2 = 203. The next slot is only as wide as the icon, so the effect starts at 198 - 32 = 166,
  // which is also where the zoom line ends.
  Icon(want.Dc(), kIconStorageDevice, 203, 260);  // first slot, 42 wide
  Icon(want.Dc(), kIconEffect, 166, 260);
  Text(want.Dc(), Label(kTextSizeLabel) + u": 1280x1024", {5, 0, 133, 88});
  // The font has to be out of the DC before it is deleted.
  SelectObject(want.Dc(), old);
  DeleteObject(font);

  EXPECT_TRUE(drawn.Pixels() == want.Pixels());
  // An icon that failed to load would be absent from both canvases, and they would still compare
  // equal. The ink counts rule that out.
  EXPECT_GT(drawn.Inked({203, 260, 235, 292}), 0) << "storage icon";
  EXPECT_GT(drawn.Inked({133, 28, 165, 60}), 0) << "photos-left icon";
  EXPECT_GT(drawn.Inked({5, 232, 100, 320}), 0) << "zoom line";
}

TEST(InfoOverlay, DrawsTheRecordingOnANarrowScreen) {
  ASSERT_TRUE(DevCtl_SetScreenProfile(DEVCTL_SCREEN_176X220));
  // The same 144-pixel preview on a 220-pixel screen leaves (220 - 144) / 2 = 38 pixels for each
  // band.
  RECT top = {0, 0, 176, 38}, bottom = {0, 182, 176, 220};
  CameraSettings settings = VideoSettings();
  CInfoOverlay overlay(&top, &bottom);
  ASSERT_TRUE(overlay.SetSettings(&settings));
  overlay.SetResourceModule(Resources());
  Canvas drawn(176, 220);
  overlay.DrawRecording(drawn.Dc(), 3725, FALSE);
  EXPECT_EQ(overlay.SizeClass(), 1);

  // By hand: 14-pixel font, 16-pixel icons, a 63-pixel time area.
  Canvas want(176, 220);
  HFONT font = OverlayFont(14);
  HGDIOBJ old = SelectObject(want.Dc(), font);
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The area starts at 176 - 63 = 113, and its
  // icon at 113 - 16 = 97, with (38 - 16) / 2 = 11 pixels above it.
  Text(want.Dc(), u" 1:02:05", {113, 0, 176, 38});
  Icon(want.Dc(), kIconVideoTime, 97, 11);
  Text(want.Dc(), Label(kTextZoomLabel) + u": 1.0x", {5, 182, 118, 220});
  // The slot starts at 176 - 26 = 150 and leaves 5 pixels on either side of the icon. The
  // following slots are 16 wide, giving 150 - 16 = 134 and 134 - 16 = 118, where the zoom line
  // ends.
  Icon(want.Dc(), kIconRecording, 155, 193);  // first slot, 26 wide
  Icon(want.Dc(), kIconStorageCard, 134, 193);
  Icon(want.Dc(), kIconSoundOff, 118, 193);
  Text(want.Dc(), Label(kTextSizeLabel) + u": 176x144", {5, 0, 97, 38});
  SelectObject(want.Dc(), old);
  DeleteObject(font);

  EXPECT_TRUE(drawn.Pixels() == want.Pixels());
  EXPECT_GT(drawn.Inked({155, 193, 171, 209}), 0) << "recording icon";
}

TEST(InfoOverlay, ShowsOnlyTheClipTimeInTheClipReview) {
  ASSERT_TRUE(DevCtl_SetScreenProfile(DEVCTL_SCREEN_240X320));
  RECT top = {0, 0, 240, 88}, bottom = {0, 232, 240, 320};
  CameraSettings settings = VideoSettings();
  CInfoOverlay overlay(&top, &bottom);
  ASSERT_TRUE(overlay.SetSettings(&settings));
  overlay.SetResourceModule(Resources());
  Canvas drawn(240, 320);
  overlay.DrawReview(drawn.Dc(), 3600);

  Canvas want(240, 320);
  HFONT font = OverlayFont(22);
  HGDIOBJ old = SelectObject(want.Dc(), font);
  // The time area is 80 pixels wide here, 240 - 80 = 160, and has no icon beside it.
  Text(want.Dc(), u" 1:00:00", {160, 0, 240, 88});
  SelectObject(want.Dc(), old);
  DeleteObject(font);
  EXPECT_TRUE(drawn.Pixels() == want.Pixels());
  EXPECT_GT(drawn.Inked({160, 0, 240, 88}), 0);
  EXPECT_EQ(drawn.Inked({0, 232, 240, 320}), 0) << "no zoom line or icons";
}

TEST(InfoOverlay, MakesItsFontOnceForTheScreenWidth) {
  // The wide profile comes back after the narrow one, so the font must be replaced at each change
  // of size class and not merely on first use.
  struct Case {
    UINT profile;
    int sizeClass;
    LONG height;
  } cases[] = {{DEVCTL_SCREEN_240X320, 0, -22}, {DEVCTL_SCREEN_176X220, 1, -14}, {DEVCTL_SCREEN_240X320, 0, -22}};
  // The bands stay 176 wide in all three cases, so the expected heights can only follow the screen
  // profile.
  RECT top = {0, 0, 176, 38}, bottom = {0, 182, 176, 220};
  CameraSettings settings = PhotoSettings();
  CInfoOverlay overlay(&top, &bottom);
  ASSERT_TRUE(overlay.SetSettings(&settings));
  overlay.SetResourceModule(Resources());
  EXPECT_EQ(overlay.Font(), nullptr) << "made on first use";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizeClass);
    ASSERT_TRUE(DevCtl_SetScreenProfile(c.profile));
    Canvas canvas(240, 320);
    // SelectObject returns the object it replaces. Swapping a stock font in and out therefore
    // reveals the DC's own font and leaves it selected for the comparison after the draws.
    HGDIOBJ own = SelectObject(canvas.Dc(), GetStockObject(SYSTEM_FONT));
    SelectObject(canvas.Dc(), own);
    overlay.DrawPreview(canvas.Dc(), FALSE);
    const HFONT first = overlay.Font();
    overlay.DrawPreview(canvas.Dc(), FALSE);
    EXPECT_EQ(overlay.SizeClass(), c.sizeClass);
    EXPECT_EQ(overlay.Font(), first) << "the font is kept between draws";
    // The DC has its own font back after each draw.
    EXPECT_EQ(SelectObject(canvas.Dc(), own), own);
    LOGFONTW font{};
    ASSERT_EQ(GetObjectW(first, sizeof font, &font), static_cast<int>(sizeof font));
    EXPECT_EQ(font.lfHeight, c.height);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(font.lfPitchAndFamily, FF_SWISS | VARIABLE_PITCH);
  }
  // Never left selected, so a released font is really deleted.
  const HFONT released = overlay.Font();
  overlay.ReleaseFont();
  EXPECT_EQ(overlay.Font(), nullptr);
  LOGFONTW gone{};
  EXPECT_EQ(GetObjectW(released, sizeof gone, &gone), 0);
}

// The resource module is set, so the refused null settings are the only thing lacking. All three
// draws must then leave every pixel as it was.
TEST(InfoOverlay, DrawsNothingWithoutSettings) {
  RECT top = {0, 0, 240, 88}, bottom = {0, 232, 240, 320};
  CInfoOverlay overlay(&top, &bottom);
  EXPECT_FALSE(overlay.SetSettings(nullptr));
  overlay.SetResourceModule(Resources());
  Canvas canvas(240, 320);
  const std::vector<uint32_t> before = canvas.Pixels();
  overlay.DrawPreview(canvas.Dc(), FALSE);
  overlay.DrawRecording(canvas.Dc(), 5, TRUE);
  overlay.DrawReview(canvas.Dc(), 5);
  EXPECT_TRUE(canvas.Pixels() == before);
}

// Time left drops the hours below 3600 seconds, while recorded time shows them even at zero. Hours
// do not roll over into days: 360000 / 3600 gives 100.
TEST(InfoOverlay, FormatsTimesWithHoursFromAnHourOn) {
  struct Case {
    int seconds;
    const char16_t* left;
    const char16_t* recorded;
  } cases[] = {
      {0, u": 00:00", u" 0:00:00"},          {59, u": 00:59", u" 0:00:59"},
      {3599, u": 59:59", u" 0:59:59"},       {3600, u": 1:00:00", u" 1:00:00"},
      {86399, u": 23:59:59", u" 23:59:59"},  {360000, u": 100:00:00", u" 100:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    WCHAR text[32];
    FormatTimeLeft(static_cast<DWORD>(c.seconds), text, 32);
    EXPECT_EQ(std::u16string(text), c.left);
    FormatRecordedTime(c.seconds, text, 32);
    EXPECT_EQ(std::u16string(text), c.recorded);
  }
  WCHAR text[32];
  // A negative recorded time is shown as zero.
  FormatRecordedTime(-5, text, 32);
  EXPECT_EQ(std::u16string(text), u" 0:00:00");
}

// In the last case the icon exceeds the 20-pixel rectangle by 12. Plain centring would shift it by
// -6 to (4, 14), but it has to stay at (10, 20) and overflow to the right and bottom.
TEST(DrawIconCentered, CentresRoundingDownButNeverOutsideTheTopLeft) {
  ASSERT_TRUE(DevCtl_SetScreenProfile(DEVCTL_SCREEN_240X320));
  struct Case {
    RECT rect;
    int x, y;
  } cases[] = {
      {{10, 20, 47, 55}, 12, 21},  // 5 and 3 spare pixels: 2 and 1 before the icon
      {{10, 20, 42, 52}, 10, 20},  // exactly the icon
      {{10, 20, 30, 40}, 10, 20},  // smaller than the icon
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Canvas drawn(240, 320), want(240, 320);
    DrawIconCentered(Resources(), drawn.Dc(), kIconRecording, &c.rect, 32);
    Icon(want.Dc(), kIconRecording, c.x, c.y);
    EXPECT_TRUE(drawn.Pixels() == want.Pixels());
    EXPECT_GT(drawn.Inked({c.x, c.y, c.x + 32, c.y + 32}), 0);
  }
  Canvas canvas(240, 320);
  const std::vector<uint32_t> before = canvas.Pixels();
  const RECT r = {0, 0, 64, 64};
  DrawIconCentered(Resources(), canvas.Dc(), 9999, &r, 32);  // no such icon
  EXPECT_TRUE(canvas.Pixels() == before);
}

}  // namespace
