// CStillSinkPin: the still sink's input pin. It takes 16-bit RGB565 or
// UYVY video with a VIDEOINFOHEADER whose frame fits the program's buffer,
// and copies each arriving frame into the buffer (when one is set) and
// signals the event (when one is set, once).
//
// The buffer and the event, and the frame layout of the connection, change
// only under the receive lock, which Receive holds for the whole copy.
#pragma once

#include "filters/render_filter/frame_copy.h"
#include "filters/render_filter/plat_object.h"
#include "platform/dshow/baseclasses/baseclasses.h"

class CStillSinkPin : public CRenderedInputPin, public CPlatObject {
 public:
  CStillSinkPin(CBaseFilter* filter, CCritSec* filterLock, CCritSec* receiveLock, HRESULT* phr);

  // E_FAIL for any other type; nothing is kept: a type is kept only when
  // a connection is made with it (SetMediaType).
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT BreakConnect() override;

  STDMETHODIMP Receive(IMediaSample* sample) override;
  // The copy never waits for anything.
  STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  // Under the receive lock (CStillSink::SetParam, TakeBuffer).
  void SetStillEvent(HANDLE event) { m_hStillEvent = event; }
  void SetFrameBuffer(BYTE* buffer) { m_pFrameBuffer = buffer; }
  BYTE* TakeFrameBuffer();

 private:
  CCritSec* const m_pReceiveLock;
  BITMAPINFOHEADER m_FrameHeader = {};  // of the connection's type
  StillFrameLayout m_Layout = {};
  BYTE* m_pFrameBuffer = nullptr;  // the program's; never freed here
  HANDLE m_hStillEvent = nullptr;  // the program's; never closed here
};
