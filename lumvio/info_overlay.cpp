// The on-screen overlay: label lines, counts and status icons drawn into the
// bands above and below the preview.
#include "lumvio/info_overlay.h"

#include <algorithm>

#include "lumvio/resource_ids.h"
#include "lumvio/storage.h"
#include "platform/base/wstr.h"
#include "platform/gdi/gdi.h"
#include "platform/resource/resource.h"

namespace {

// Layout of one size class, chosen by the screen's width.
struct SizeClassLayout {
  int fontHeight;  // pixels
  int iconSize;    // pixels, square
  int countWidth;  // photos-left area
  int timeWidth;   // time-left and recorded-time area
};
constexpr SizeClassLayout kLayouts[] = {
    {22, 32, 75, 80},  // 0: screen at least kWideScreen pixels wide
    {14, 16, 50, 63},  // 1: narrower
};
constexpr int kWideScreen = 240;
constexpr int kLineLeft = 5;          // label lines start this far into a band
constexpr int kFirstSlotExtra = 10;   // the rightmost status slot is wider
constexpr int kPhotoStatusSlots = 2;  // storage, colour effect
constexpr int kVideoStatusSlots = 3;  // recording, storage, sound
constexpr UINT kTextFormat = DT_SINGLELINE | DT_VCENTER;
constexpr int kSecondsPerHour = 3600;

struct Size {
  int width;
  int height;
};
// Resolution indexes the resolution line knows; other indexes draw nothing.
constexpr struct {
  int index;
  Size size;
} kPhotoSizes[] = {{1, {160, 120}}, {3, {320, 240}}, {5, {640, 480}}, {6, {1280, 1024}}},
  kVideoSizes[] = {{0, {128, 96}}, {2, {176, 144}}};

template <typename Table>
const Size* FindSize(const Table& table, int index) {
  for (const auto& entry : table)
    if (entry.index == index) return &entry.size;
  return nullptr;
}

}  // namespace

void FormatTimeLeft(DWORD seconds, WCHAR* out, int chars) {
  if (!out || chars <= 0) return;
  const unsigned s = seconds;
  if (s >= kSecondsPerHour) {
    swprintf(out, chars, u": %u:%.2u:%.2u", s / kSecondsPerHour, s / 60 % 60, s % 60);
  } else {
    swprintf(out, chars, u": %.2u:%.2u", s / 60, s % 60);
  }
}

void FormatRecordedTime(int seconds, WCHAR* out, int chars) {
  if (!out || chars <= 0) return;
  const unsigned s = seconds > 0 ? static_cast<unsigned>(seconds) : 0;
  swprintf(out, chars, u" %u:%.2u:%.2u", s / kSecondsPerHour, s / 60 % 60, s % 60);
}

void DrawIconCentered(HINSTANCE module, HDC dc, UINT iconId, const RECT* rect, int iconSize) {
  if (!dc || !rect) return;
  HICON icon = LoadIconW(module, MAKEINTRESOURCEW(iconId));
  if (!icon) return;
  // Centred and rounded down, but never left of or above the rectangle.
  const int x = rect->left + std::max(0, (rect->right - rect->left - iconSize) / 2);
  const int y = rect->top + std::max(0, (rect->bottom - rect->top - iconSize) / 2);
  DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

CInfoOverlay::CInfoOverlay(RECT* topBand, RECT* bottomBand)
    : m_szText{},
      m_szLine{},
      m_pSettings(nullptr),
      m_nSizeClass(0),
      m_hResModule(nullptr),
      m_pTopBand(topBand),
      m_pBottomBand(bottomBand),
      m_hFont(nullptr),
      m_nFontClass(-1),
      m_hOldFont(nullptr) {}

CInfoOverlay::~CInfoOverlay() { ReleaseFont(); }

BOOL CInfoOverlay::SetSettings(CameraSettings* settings) {
  if (!settings) return FALSE;
  m_pSettings = settings;
  return TRUE;
}

void CInfoOverlay::SetResourceModule(HINSTANCE module) { m_hResModule = module; }

void CInfoOverlay::ReleaseFont() {
  if (!m_hFont) return;
  DeleteObject(m_hFont);
  m_hFont = nullptr;
  m_nFontClass = -1;
}

BOOL CInfoOverlay::BeginDraw(HDC dc) {
  if (!dc || !m_pSettings || !m_pTopBand || !m_pBottomBand) return FALSE;
  m_nSizeClass = GetDeviceCaps(dc, HORZRES) >= kWideScreen ? 0 : 1;
  // The font is made once; only a change of screen width makes it anew.
  if (m_hFont && m_nFontClass != m_nSizeClass) ReleaseFont();
  if (!m_hFont) {
    LOGFONTW font{};
    font.lfHeight = -kLayouts[m_nSizeClass].fontHeight;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfPitchAndFamily = FF_SWISS | VARIABLE_PITCH;
    m_hFont = CreateFontIndirectW(&font);
    m_nFontClass = m_hFont ? m_nSizeClass : -1;
  }
  m_hOldFont = m_hFont ? SelectObject(dc, m_hFont) : nullptr;
  return TRUE;
}

// The caller's font goes back into the DC, so that the overlay's font is
// never left selected where ReleaseFont could not delete it.
void CInfoOverlay::EndDraw(HDC dc) {
  if (m_hOldFont) SelectObject(dc, m_hOldFont);
  m_hOldFont = nullptr;
}

int CInfoOverlay::IconSize() const { return kLayouts[m_nSizeClass].iconSize; }

BOOL CInfoOverlay::VideoMmsRules(BOOL mmsSize) const {
  return m_pSettings->captureMode == kCaptureModeMmsVideo || mmsSize;
}

void CInfoOverlay::DrawTextIn(HDC dc, const WCHAR* text, RECT rect) {
  DrawTextW(dc, text, -1, &rect, kTextFormat);
}

// m_szText = the label text `id` (empty when the module lacks it).
const WCHAR* CInfoOverlay::LoadLabel(UINT id) {
  m_szText[0] = 0;
  LoadStringW(m_hResModule, id, m_szText, kTextChars);
  return m_szText;
}

void CInfoOverlay::DrawResolution(HDC dc, BOOL mmsSize) {
  const CameraSettings& s = *m_pSettings;
  const Size* size = nullptr;
  if (s.captureMode == kCaptureModePhoto) {
    size = FindSize(kPhotoSizes, s.photoResolution);
  } else {
    size = FindSize(kVideoSizes, VideoMmsRules(mmsSize) ? s.mmsVideoResolution : s.videoResolution);
  }
  if (!size) return;
  swprintf(m_szLine, kTextChars, u"%s: %dx%d", LoadLabel(kTextSizeLabel), size->width, size->height);
  // The line ends where the count or time and its icon begin, so that a
  // long label never covers them.
  RECT line = *m_pTopBand;
  line.left += kLineLeft;
  line.right -= TopRightWidth() + IconSize();
  DrawTextIn(dc, m_szLine, line);
}

// Width of the text area at the top band's right: the photo count in photo
// mode, a time in the video modes.
int CInfoOverlay::TopRightWidth() const {
  const SizeClassLayout& layout = kLayouts[m_nSizeClass];
  return m_pSettings->captureMode == kCaptureModePhoto ? layout.countWidth : layout.timeWidth;
}

// A text area of `width` pixels at the top band's right edge.
RECT CInfoOverlay::TopRightArea(int width) const {
  RECT area = *m_pTopBand;
  area.left = area.right - width;
  return area;
}

void CInfoOverlay::DrawIconLeftOf(HDC dc, UINT iconId, const RECT& area) {
  const RECT square = {area.left - IconSize(), area.top, area.left, area.bottom};
  DrawIconCentered(m_hResModule, dc, iconId, &square, IconSize());
}

void CInfoOverlay::DrawLeftCount(HDC dc, BOOL mmsSize) {
  const CameraSettings& s = *m_pSettings;
  if (s.captureMode == kCaptureModePhoto) {
    const DWORD left = GetLeftPhotoCount(s.photoStorage == kStorageCard, s.photoResolution, s.photoQuality);
    swprintf(m_szText, kTextChars, u": %u", static_cast<unsigned>(left));
    const RECT area = TopRightArea(TopRightWidth());
    DrawTextIn(dc, m_szText, area);
    DrawIconLeftOf(dc, kIconPhotosLeft, area);
    return;
  }
  const BOOL onCard = s.videoStorage == kStorageCard;
  DWORD seconds;
  UINT icon;
  if (VideoMmsRules(mmsSize)) {
    seconds = GetLeftVideoTimeLimited(onCard, s.mmsVideoResolution, s.videoFormat, s.mmsSizeLimit);
    icon = kIconMmsClipTime;
  } else {
    seconds = GetLeftVideoTime(onCard, s.videoResolution, s.videoFormat);
    icon = kIconVideoTime;
  }
  FormatTimeLeft(seconds, m_szText, kTextChars);
  const RECT area = TopRightArea(TopRightWidth());
  DrawTextIn(dc, m_szText, area);
  DrawIconLeftOf(dc, icon, area);
}

void CInfoOverlay::DrawZoom(HDC dc) {
  swprintf(m_szLine, kTextChars, u"%s: %d.0x", LoadLabel(kTextZoomLabel), m_pSettings->zoom);
  // Ends where the status icons begin.
  const int slots = m_pSettings->captureMode == kCaptureModePhoto ? kPhotoStatusSlots : kVideoStatusSlots;
  RECT line = *m_pBottomBand;
  line.left += kLineLeft;
  line.right -= kFirstSlotExtra + slots * IconSize();
  DrawTextIn(dc, m_szLine, line);
}

void CInfoOverlay::DrawStatusIcons(HDC dc, BOOL recording) {
  const CameraSettings& s = *m_pSettings;
  UINT slots[kVideoStatusSlots] = {};  // right to left; 0 leaves a slot empty
  if (s.captureMode == kCaptureModePhoto) {
    slots[0] = s.photoStorage == kStorageCard ? kIconStorageCard : kIconStorageDevice;
    slots[1] = s.colorEffect == 1 ? UINT{kIconEffect} : 0u;
  } else {
    slots[0] = recording ? UINT{kIconRecording} : 0u;
    slots[1] = s.videoStorage == kStorageCard ? kIconStorageCard : kIconStorageDevice;
    slots[2] = s.audioOn ? kIconSoundOn : kIconSoundOff;
  }
  RECT slot = *m_pBottomBand;
  slot.left = slot.right - (IconSize() + kFirstSlotExtra);
  for (UINT icon : slots) {
    if (icon) DrawIconCentered(m_hResModule, dc, icon, &slot, IconSize());
    slot.right = slot.left;
    slot.left -= IconSize();
  }
}

void CInfoOverlay::DrawPreview(HDC dc, BOOL mmsSize) {
  if (!BeginDraw(dc)) return;
  DrawLeftCount(dc, mmsSize);
  DrawZoom(dc);
  DrawStatusIcons(dc, FALSE);
  DrawResolution(dc, mmsSize);
  EndDraw(dc);
}

void CInfoOverlay::DrawRecording(HDC dc, int recordedSeconds, BOOL mmsSize) {
  if (!BeginDraw(dc)) return;
  FormatRecordedTime(recordedSeconds, m_szText, kTextChars);
  const RECT area = TopRightArea(kLayouts[m_nSizeClass].timeWidth);
  DrawTextIn(dc, m_szText, area);
  DrawIconLeftOf(dc, VideoMmsRules(mmsSize) ? kIconMmsClipTime : kIconVideoTime, area);
  DrawZoom(dc);
  DrawStatusIcons(dc, TRUE);
  DrawResolution(dc, mmsSize);
  EndDraw(dc);
}

void CInfoOverlay::DrawReview(HDC dc, int clipSeconds) {
  if (!BeginDraw(dc)) return;
  FormatRecordedTime(clipSeconds, m_szText, kTextChars);
  DrawTextIn(dc, m_szText, TopRightArea(kLayouts[m_nSizeClass].timeWidth));
  EndDraw(dc);
}
