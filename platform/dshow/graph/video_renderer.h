// The video renderer: draws each RGB565 frame it receives into its window
// on the screen, scaled to the window's client area, on the thread that
// delivers the frame. The window is a child of the owner given with
// put_Owner (a hidden top-level window before that); WM_PAINT draws the
// last frame again.
#pragma once

#include <mutex>
#include <vector>

#include "platform/dshow/baseclasses/baseclasses.h"
#include "platform/dshow/capture.h"

namespace dsg {

class CVideoRenderer;

class CRendererPin : public CRenderedInputPin {
 public:
  CRendererPin(CVideoRenderer* renderer, CCritSec* lock);
  // RGB565 video with a VIDEOINFOHEADER, bottom-up or top-down.
  HRESULT CheckMediaType(const CMediaType* type) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;

 private:
  CVideoRenderer* const m_pRenderer;
};

class CVideoRenderer : public CBaseFilter, public IVideoWindow {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  // The window class is registered while the module is loaded.
  static void ModuleInit(BOOL loading, const CLSID* classId);

  explicit CVideoRenderer(LPUNKNOWN outer);
  ~CVideoRenderer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }

  // A frame of the connected type: kept, then drawn.
  HRESULT TakeFrame(const BYTE* bits, LONG length);

  // IDispatch: no type information.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IVideoWindow
#define DSG_VW_METHOD(name, params, args) STDMETHODIMP name params override;
#include "platform/dshow/graph/video_window_methods.inc"
#undef DSG_VW_METHOD

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND EnsureWindow();
  void DestroyVideoWindow();
  // Draws the kept frame into the window; under m_DrawLock.
  void DrawLocked(HDC dc);
  void Paint();
  HRESULT Place(LONG left, LONG top, LONG width, LONG height);
  HRESULT WindowRect(RECT* rect);

  CCritSec m_Lock;
  CRendererPin m_Pin;

  // The window and the last frame, shared with the delivering thread.
  std::mutex m_DrawLock;
  HWND m_hwnd = nullptr;
  std::vector<BYTE> m_Frame;
  BITMAPINFOHEADER m_Header{};
  bool m_bHasFrame = false;

  // What the window is given; kept when it is made again for a new owner.
  HWND m_hOwner = nullptr;
  HWND m_hDrain = nullptr;
  LONG m_Style;
  LONG m_StyleEx = 0;
  RECT m_Place{0, 0, 176, 144};
  bool m_bVisible = false;
  LONG m_BorderColor = 0;
  LONG m_AutoShow = OATRUE;
};

}  // namespace dsg
