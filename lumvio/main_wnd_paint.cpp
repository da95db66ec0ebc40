// Painting of the main window: the busy text, the review picture in the
// preview band, and the overlay in the bands above and below.
#include "Pixolet/framework/plat_string.h"
#include "lumvio/dib.h"
#include "lumvio/info_overlay.h"
#include "lumvio/main_wnd.h"

namespace {

constexpr int kBytesPerPixel = 3;
constexpr BYTE kWhite = 0xFF;

// Bytes of a 24-bit row, padded to whole 32-bit words.
LONG RowBytes24(LONG width) { return (width * kBytesPerPixel + 3) / 4 * 4; }

// A review picture whose header is one the block can hold: 24 bits and a
// size within the block's 176 x 144.
bool IsValidReview(const BITMAPINFOHEADER* review) {
  return review && review->biSize == sizeof(BITMAPINFOHEADER) && review->biBitCount == kReviewBits &&
         review->biWidth > 0 && review->biHeight > 0 && review->biWidth <= kReviewWidth &&
         review->biHeight <= kReviewHeight;
}

}  // namespace

int CMainWnd::OnPaint() {
  if (!IsWindowAlive()) return -1;
  if (m_rcPreview.right <= m_rcPreview.left || m_rcPreview.bottom <= m_rcPreview.top) InitCameraRect();
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(m_hWnd, &paint);
  HDC memory = CreateCompatibleDC(dc);
  if (m_bBusyText) {
    m_bBusyText = FALSE;
    PaintBusyText(dc);
  } else {
    if (m_bReviewShown) PaintReview(dc, memory);
    PaintOverlay(dc);
  }
  if (memory) DeleteDC(memory);
  EndPaint(m_hWnd, &paint);
  return 0;
}

void CMainWnd::PaintBusyText(HDC dc) {
  WCHAR text[MAX_PATH] = {};
  if (LoadStringW(m_hResModule, kTextBusy, text, MAX_PATH) <= 0) return;
  RECT band = m_rcPreview;
  DrawTextW(dc, text, -1, &band, DT_VCENTER | DT_CENTER | DT_SINGLELINE);
}

// The review picture goes into a white picture of the client's size: its
// rows at the top of the preview band, centred by whole pixels when the
// client is wider. The copy takes the picture's own size from its header
// and keeps inside the band and the client area.
void CMainWnd::PaintReview(HDC dc, HDC memory) {
  m_bEraseSuppressed = FALSE;
  RECT client{};
  GetClientRect(m_hWnd, &client);
  const LONG width = client.right - client.left;
  const LONG height = client.bottom - client.top;
  if (!memory || width <= 0 || height <= 0 || !IsValidReview(m_pReview)) return;
  BITMAPINFO info{};
  FillBitmapInfoHeader(&info.bmiHeader, width, height, kReviewBits);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section || !bits) {
    if (section) DeleteObject(section);
    return;
  }
  const LONG targetStride = RowBytes24(width);
  BYTE* target = static_cast<BYTE*>(bits);
  Plat_MemSet(target, kWhite, static_cast<size_t>(targetStride) * static_cast<size_t>(height));

  const LONG reviewWidth = m_pReview->biWidth;
  const LONG reviewHeight = m_pReview->biHeight;
  const LONG reviewStride = RowBytes24(reviewWidth);
  const BYTE* review = reinterpret_cast<const BYTE*>(m_pReview) + m_pReview->biSize;
  const LONG left = width > reviewWidth ? (width - reviewWidth) / 2 : 0;
  const LONG columns = reviewWidth < width - left ? reviewWidth : width - left;
  const LONG top = m_rcPreview.top;
  const LONG bandBottom = m_rcPreview.bottom < height ? m_rcPreview.bottom : height;
  for (LONG row = 0; row < reviewHeight; ++row) {
    const LONG y = top + row;  // client row, top first
    if (y < 0 || y >= bandBottom) continue;
    // Both pictures are bottom-up.
    const BYTE* from = review + static_cast<size_t>(reviewHeight - 1 - row) * static_cast<size_t>(reviewStride);
    BYTE* to = target + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(targetStride) +
               static_cast<size_t>(left) * kBytesPerPixel;
    Plat_MemCpy(to, from, static_cast<size_t>(columns) * kBytesPerPixel);
  }
  HGDIOBJ previous = SelectObject(memory, section);
  BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, previous);
  DeleteObject(section);
}

void CMainWnd::PaintOverlay(HDC dc) {
  if (!m_bOverlayEnabled || !m_pOverlay) return;
  switch (m_nViewState) {
    case kViewVideoReview:
      m_pOverlay->DrawReview(dc, m_nRecordedSeconds);
      break;
    case kViewRecording:
      m_pOverlay->DrawRecording(dc, m_nRecordedSeconds, m_bMmsSize);
      break;
    default:
      m_pOverlay->DrawPreview(dc, m_bMmsSize);
      break;
  }
}
