/*
 * Links a streaming side and a window side through one kept copy of the last frame. The pin
 * accepts only 16-bit RGB565 and passes what it receives to TakeFrame, which copies the frame and
 * draws it at once if the window is visible; WM_PAINT reaches the same DrawLocked through
 * WindowProc and Paint. m_DrawLock covers the frame, its header and changes of m_hwnd, since the
 * two sides may run on different threads. The calls that place, style or show the window store
 * their setting first and then go through EnsureWindow, so the window is made on first need with
 * what has been set so far.
 */
#include "platform/dshow/graph/video_renderer.h"

#include <cstring>
#include <new>

#include "platform/dshow/baseclasses/server.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace dsg {

namespace {

constexpr WCHAR kWindowClass[] = u"VideoRenderer";
constexpr LONG kDefaultStyle = static_cast<LONG>(WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
// Styles a video window cannot take.
constexpr DWORD kRefusedStyles = WS_DISABLED | WS_HSCROLL | WS_VSCROLL | WS_MAXIMIZE | WS_MINIMIZE;

// StretchDIBits reads the colour masks straight after the 40-byte header, so the order and packing
// of these two fields must stay as they are.
struct Rgb565Info {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};

// DIB rows are padded to whole 32-bit words. A width of 175 holds 350 bytes of pixels: (2800 + 31)
// / 32 gives 88 words, so 352 bytes, the same as for a width of 176.
LONG RowBytes(LONG width) { return (16 * width + 31) / 32 * 4; }
// A negative biHeight marks a top-down DIB, so -144 and 144 both mean 144 rows.
LONG Rows(const BITMAPINFOHEADER& h) { return h.biHeight < 0 ? -h.biHeight : h.biHeight; }

}  // namespace

// ---------------------------------------------------------------------------
// The input pin.

CRendererPin::CRendererPin(CVideoRenderer* renderer, CCritSec* lock)
    : CRenderedInputPin(u"Renderer pin", renderer, lock, nullptr, u"Input"), m_pRenderer(renderer) {}

// TakeFrame and GetMaxIdealImageSize rely on these checks: they copy a whole VIDEOINFOHEADER out
// of the connected type and compute sizes from it without testing it again. Loosening the test of
// the block size, the width or the height here means adding checks there.
HRESULT CRendererPin::CheckMediaType(const CMediaType* type) {
  if (!IsEqualGUID(type->majortype, MEDIATYPE_Video) || !IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB565))
    return E_FAIL;
  if (!IsEqualGUID(type->formattype, FORMAT_VideoInfo) || !type->pbFormat ||
      type->cbFormat < sizeof(VIDEOINFOHEADER))
    return E_FAIL;
  VIDEOINFOHEADER info;
  std::memcpy(&info, type->pbFormat, sizeof info);
  const BITMAPINFOHEADER& h = info.bmiHeader;
  return h.biBitCount == 16 && h.biWidth > 0 && h.biHeight != 0 ? S_OK : E_FAIL;
}

STDMETHODIMP CRendererPin::Receive(IMediaSample* sample) {
  HRESULT hr = CRenderedInputPin::Receive(sample);
  // Success codes other than S_OK end here too, so a sample that the base class did not take with
  // a plain S_OK is never drawn.
  if (hr != S_OK) return hr;
  BYTE* bits = nullptr;
  hr = sample->GetPointer(&bits);
  if (FAILED(hr)) return hr;
  return m_pRenderer->TakeFrame(bits, sample->GetActualDataLength());
}

// ---------------------------------------------------------------------------
// The filter.

CUnknown* CVideoRenderer::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* renderer = new (std::nothrow) CVideoRenderer(outer);
  // Only running out of memory writes to *phr; on success the caller's value is left alone.
  if (!renderer && phr) *phr = E_OUTOFMEMORY;
  return renderer;
}

void CVideoRenderer::ModuleInit(BOOL loading, const CLSID*) {
  // The class is registered under the same instance that EnsureWindow passes to CreateWindowExW.
  // Windows looks up a class by name and instance together, so both places must agree.
  HINSTANCE instance = pl::Server_ModuleInstance();
  if (!loading) {
    UnregisterClassW(kWindowClass, instance);
    return;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);
}

// m_Lock is declared before m_Pin in the class, so it is already constructed when the pin receives
// it.
CVideoRenderer::CVideoRenderer(LPUNKNOWN outer)
    : CBaseFilter(u"Video renderer", outer, &m_Lock, CLSID_VideoRenderer), m_Pin(this, &m_Lock), m_Style(kDefaultStyle) {}

// The window keeps a raw pointer to this object in GWLP_USERDATA, so it has to go before the
// members do.
CVideoRenderer::~CVideoRenderer() { DestroyVideoWindow(); }

STDMETHODIMP CVideoRenderer::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IVideoWindow)) return GetInterface(static_cast<IVideoWindow*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CVideoRenderer::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CVideoRenderer::TakeFrame(const BYTE* bits, LONG length) {
  std::lock_guard<std::mutex> g(m_DrawLock);
  VIDEOINFOHEADER info;
  const CMediaType& type = m_Pin.CurrentMediaType();
  std::memcpy(&info, type.Format(), sizeof info);
  const BITMAPINFOHEADER& h = info.bmiHeader;
  // For 176 x 144 this is 352 * 144 = 50688 bytes. Surplus bytes in a longer sample are ignored. A
  // shorter one is refused before any member changes, so the previous frame stays available for
  // WM_PAINT.
  const size_t bytes = static_cast<size_t>(RowBytes(h.biWidth)) * static_cast<size_t>(Rows(h));
  if (length < 0 || static_cast<size_t>(length) < bytes) return VFW_E_BUFFER_OVERFLOW;
  m_Header = h;
  m_Frame.assign(bits, bits + bytes);
  m_bHasFrame = true;
  // While the window is hidden a frame costs only the copy; put_Visible invalidates the window
  // when it shows it, which brings up the kept frame.
  if (m_hwnd && IsWindowVisible(m_hwnd)) {
    HDC dc = GetDC(m_hwnd);
    if (dc) {
      DrawLocked(dc);
      ReleaseDC(m_hwnd, dc);
    }
  }
  return S_OK;
}

void CVideoRenderer::DrawLocked(HDC dc) {
  if (!m_bHasFrame) return;
  RECT client{};
  GetClientRect(m_hwnd, &client);
  // Red takes the top 5 bits, green the middle 6 and blue the low 5. BI_BITFIELDS is forced
  // whatever the incoming header says, because GDI reads a 16-bit BI_RGB bitmap as 5-5-5 and
  // ignores the masks.
  Rgb565Info bmi{m_Header, {0xF800, 0x07E0, 0x001F}};
  bmi.header.biCompression = BI_BITFIELDS;
  // The header keeps the sign of biHeight, which tells GDI the row order, while the source height
  // argument is the positive row count.
  StretchDIBits(dc, 0, 0, client.right - client.left, client.bottom - client.top, 0, 0, m_Header.biWidth,
                Rows(m_Header), m_Frame.data(), reinterpret_cast<const BITMAPINFO*>(&bmi), DIB_RGB_COLORS, SRCCOPY);
}

void CVideoRenderer::Paint() {
  PAINTSTRUCT ps{};
  // BeginPaint and EndPaint run even when there is no frame yet: they validate the update region,
  // and without that Windows would go on sending WM_PAINT.
  HDC dc = BeginPaint(m_hwnd, &ps);
  {
    std::lock_guard<std::mutex> g(m_DrawLock);
    if (dc) DrawLocked(dc);
  }
  EndPaint(m_hwnd, &ps);
}

LRESULT CALLBACK CVideoRenderer::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive while CreateWindowExW is still running, as the pointer is stored
  // only after it returns. Those messages get the default handling.
  auto* self = reinterpret_cast<CVideoRenderer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && message == WM_PAINT) {
    self->Paint();
    return 0;
  }
  if (self && message == WM_ERASEBKGND) return 1;  // the frame covers the window
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Made on the calling thread, which handles its messages.
HWND CVideoRenderer::EnsureWindow() {
  if (m_hwnd) return m_hwnd;
  DWORD style = static_cast<DWORD>(m_Style) & ~WS_VISIBLE;
  // WS_CHILD and WS_POPUP exclude each other, and the presence of an owner decides between them
  // whatever m_Style holds. WS_VISIBLE was removed above, so the window starts hidden.
  style = m_hOwner ? (style | WS_CHILD) & ~WS_POPUP : (style | WS_POPUP) & ~WS_CHILD;
  HWND hwnd = CreateWindowExW(static_cast<DWORD>(m_StyleEx), kWindowClass, u"Video", style, m_Place.left, m_Place.top,
                              m_Place.right - m_Place.left, m_Place.bottom - m_Place.top, m_hOwner, nullptr,
                              pl::Server_ModuleInstance(), nullptr);
  if (!hwnd) return nullptr;
  // The object is attached and m_hwnd set before the window is shown, because showing it can lead
  // to WM_PAINT, and Paint needs both.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  {
    std::lock_guard<std::mutex> g(m_DrawLock);
    m_hwnd = hwnd;
  }
  if (m_bVisible) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

void CVideoRenderer::DestroyVideoWindow() {
  HWND hwnd;
  {
    std::lock_guard<std::mutex> g(m_DrawLock);  // waits for a frame being drawn
    hwnd = m_hwnd;
    m_hwnd = nullptr;
  }
  // Destroyed outside the lock, since DestroyWindow sends messages to WindowProc before it returns
  // and one thread cannot take m_DrawLock twice. With m_hwnd already null, TakeFrame no longer
  // draws into this window.
  if (hwnd) DestroyWindow(hwnd);
}

// The rectangle is stored before EnsureWindow so that a window made here starts in the right
// place. Setting left to 10 on the initial 176 x 144 place gives {10, 0, 186, 144}: the size is
// kept and both vertical edges move. A negative size is refused before anything changes; zero is
// allowed.
HRESULT CVideoRenderer::Place(LONG left, LONG top, LONG width, LONG height) {
  if (width < 0 || height < 0) return E_INVALIDARG;
  m_Place = {left, top, left + width, top + height};
  HWND hwnd = EnsureWindow();
  if (!hwnd) return E_FAIL;
  return MoveWindow(hwnd, left, top, width, height, TRUE) ? S_OK : E_FAIL;
}

// Answers from the stored place and not from the window, so it works before a window exists but
// does not see moves made other than through Place.
HRESULT CVideoRenderer::WindowRect(RECT* rect) {
  *rect = m_Place;
  return S_OK;
}

// ---------------------------------------------------------------------------
// IVideoWindow.

STDMETHODIMP CVideoRenderer::put_Caption(BSTR caption) {
  HWND hwnd = EnsureWindow();
  // A null caption clears the title. The text is held by the window alone, not by a member.
  return hwnd && SetWindowTextW(hwnd, caption ? caption : u"") ? S_OK : E_FAIL;
}

STDMETHODIMP CVideoRenderer::get_Caption(BSTR* caption) {
  if (!caption) return E_POINTER;
  // Room for 259 characters and the terminator; a longer title is cut. If no window can be made,
  // the caller gets an empty string.
  WCHAR text[MAX_PATH] = {};
  if (HWND hwnd = EnsureWindow()) GetWindowTextW(hwnd, text, MAX_PATH);
  *caption = SysAllocString(text);
  return *caption ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CVideoRenderer::put_WindowStyle(LONG style) {
  if (static_cast<DWORD>(style) & kRefusedStyles) return E_INVALIDARG;
  // Kept as given, so get_WindowStyle returns the caller's value and not the adjusted one applied
  // below.
  m_Style = style;
  HWND hwnd = EnsureWindow();
  if (!hwnd) return E_FAIL;
  DWORD applied = static_cast<DWORD>(style) & ~WS_VISIBLE;
  applied = m_hOwner ? (applied | WS_CHILD) & ~WS_POPUP : applied;
  // Visibility belongs to put_Visible, so the bit follows the window's present state and the
  // caller's WS_VISIBLE has no effect.
  if (IsWindowVisible(hwnd)) applied |= WS_VISIBLE;
  SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(applied));
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_WindowStyle(LONG* style) {
  if (!style) return E_POINTER;
  *style = m_Style;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_WindowStyleEx(LONG style) {
  m_StyleEx = style;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_WindowStyleEx(LONG* style) {
  if (!style) return E_POINTER;
  *style = m_StyleEx;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_AutoShow(LONG autoShow) {
  m_AutoShow = autoShow;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_AutoShow(LONG* autoShow) {
  if (!autoShow) return E_POINTER;
  *autoShow = m_AutoShow;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_WindowState(LONG state) {
  // All states other than SW_HIDE count as shown, so a request to minimise or maximise just shows
  // the window.
  if (state == SW_HIDE) return put_Visible(OAFALSE);
  return put_Visible(OATRUE);
}

STDMETHODIMP CVideoRenderer::get_WindowState(LONG* state) {
  if (!state) return E_POINTER;
  *state = m_bVisible ? SW_SHOW : SW_HIDE;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_BackgroundPalette(LONG) { return S_OK; }

STDMETHODIMP CVideoRenderer::get_BackgroundPalette(LONG* palette) {
  if (!palette) return E_POINTER;
  *palette = OAFALSE;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_Visible(LONG visible) {
  // OATRUE is -1, so a C-style TRUE of 1 is refused here.
  if (visible != OATRUE && visible != OAFALSE) return E_INVALIDARG;
  // Set before EnsureWindow, which reads it to decide whether a new window is shown.
  m_bVisible = visible == OATRUE;
  HWND hwnd = EnsureWindow();
  if (!hwnd) return E_FAIL;
  ShowWindow(hwnd, m_bVisible ? SW_SHOW : SW_HIDE);
  if (m_bVisible) InvalidateRect(hwnd, nullptr, FALSE);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_Visible(LONG* visible) {
  if (!visible) return E_POINTER;
  *visible = m_bVisible ? OATRUE : OAFALSE;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_Left(LONG left) {
  return Place(left, m_Place.top, m_Place.right - m_Place.left, m_Place.bottom - m_Place.top);
}

STDMETHODIMP CVideoRenderer::get_Left(LONG* left) {
  if (!left) return E_POINTER;
  *left = m_Place.left;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_Width(LONG width) {
  return Place(m_Place.left, m_Place.top, width, m_Place.bottom - m_Place.top);
}

STDMETHODIMP CVideoRenderer::get_Width(LONG* width) {
  if (!width) return E_POINTER;
  *width = m_Place.right - m_Place.left;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_Top(LONG top) {
  return Place(m_Place.left, top, m_Place.right - m_Place.left, m_Place.bottom - m_Place.top);
}

STDMETHODIMP CVideoRenderer::get_Top(LONG* top) {
  if (!top) return E_POINTER;
  *top = m_Place.top;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_Height(LONG height) {
  return Place(m_Place.left, m_Place.top, m_Place.right - m_Place.left, height);
}

STDMETHODIMP CVideoRenderer::get_Height(LONG* height) {
  if (!height) return E_POINTER;
  *height = m_Place.bottom - m_Place.top;
  return S_OK;
}

// The window is made again as a child of the new owner (or as a top-level
// window without one), keeping its place, style and visibility.
STDMETHODIMP CVideoRenderer::put_Owner(OAHWND owner) {
  HWND hwnd = reinterpret_cast<HWND>(owner);
  // Checked before the old window goes, so a bad handle leaves the renderer as it was. Null is
  // valid and means no owner.
  if (hwnd && !IsWindow(hwnd)) return E_INVALIDARG;
  // EnsureWindow returns an existing window unchanged, so the old one must be gone and m_hOwner
  // set before the call for the new parent to take effect.
  DestroyVideoWindow();
  m_hOwner = hwnd;
  return EnsureWindow() ? S_OK : E_FAIL;
}

STDMETHODIMP CVideoRenderer::get_Owner(OAHWND* owner) {
  if (!owner) return E_POINTER;
  *owner = reinterpret_cast<OAHWND>(m_hOwner);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_MessageDrain(OAHWND drain) {
  m_hDrain = reinterpret_cast<HWND>(drain);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_MessageDrain(OAHWND* drain) {
  if (!drain) return E_POINTER;
  *drain = reinterpret_cast<OAHWND>(m_hDrain);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_BorderColor(LONG* color) {
  if (!color) return E_POINTER;
  *color = m_BorderColor;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_BorderColor(LONG color) {
  m_BorderColor = color;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_FullScreenMode(LONG* fullScreen) {
  if (!fullScreen) return E_POINTER;
  *fullScreen = OAFALSE;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_FullScreenMode(LONG fullScreen) { return fullScreen == OAFALSE ? S_OK : E_NOTIMPL; }

STDMETHODIMP CVideoRenderer::SetWindowForeground(LONG) {
  HWND hwnd = EnsureWindow();
  // A child window cannot become the foreground window itself, so its owner is brought forward
  // instead.
  return hwnd && SetForegroundWindow(m_hOwner ? m_hOwner : hwnd) ? S_OK : E_FAIL;
}

// Messages of the owner that concern the video window: none need passing on
// here, as the window has no palette and no cursor of its own.
STDMETHODIMP CVideoRenderer::NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) { return S_OK; }

STDMETHODIMP CVideoRenderer::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
  return Place(left, top, width, height);
}

STDMETHODIMP CVideoRenderer::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  if (!left || !top || !width || !height) return E_POINTER;
  RECT r{};
  WindowRect(&r);
  *left = r.left;
  *top = r.top;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::GetMinIdealImageSize(LONG* width, LONG* height) {
  if (!width || !height) return E_POINTER;
  // DrawLocked scales to whatever client area there is, so one pixel is a valid minimum, but the
  // question is answered only for a connected pin.
  if (!m_Pin.IsConnected()) return VFW_E_NOT_CONNECTED;
  *width = 1;
  *height = 1;
  return S_OK;
}

// Reports the frame's own size, at which it is drawn without stretching. Rows removes the sign of
// a top-down height.
STDMETHODIMP CVideoRenderer::GetMaxIdealImageSize(LONG* width, LONG* height) {
  if (!width || !height) return E_POINTER;
  if (!m_Pin.IsConnected()) return VFW_E_NOT_CONNECTED;
  VIDEOINFOHEADER info;
  std::memcpy(&info, m_Pin.CurrentMediaType().Format(), sizeof info);
  *width = info.bmiHeader.biWidth;
  *height = Rows(info.bmiHeader);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  // put_WindowStyle refuses WS_MINIMIZE and WS_MAXIMIZE and put_WindowState only shows or hides,
  // so the restored place is the current one.
  return GetWindowPosition(left, top, width, height);
}

STDMETHODIMP CVideoRenderer::HideCursor(LONG) { return S_OK; }

STDMETHODIMP CVideoRenderer::IsCursorHidden(LONG* hidden) {
  if (!hidden) return E_POINTER;
  *hidden = OAFALSE;
  return S_OK;
}

}  // namespace dsg
