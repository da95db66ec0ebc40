// A recorded clip read back: the media file splitter, which tells the
// clip's video codec and offers its video stream on an output pin, and the
// video decoders, which take that stream and hand out its first picture.
// The clip graph serves first-picture grabs: the splitter delivers no
// samples when run.
#pragma once

#include <string>

#include "platform/dshow/baseclasses/baseclasses.h"
#include "platform/dshow/media.h"

namespace media {

// What a decoder asks the splitter's pin for: the clip it reads.
inline constexpr IID IID_IClipSource{0x3E5D1C2A, 0x7B44, 0x4F1E, {0x9A, 0x61, 0x2C, 0x8D, 0x5B, 0x70, 0x14, 0xE3}};
struct IClipSource : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClipPath(const WCHAR** path) = 0;
};

class CSplitter;

class CSplitterPin : public CBaseOutputPin, public IClipSource {
 public:
  CSplitterPin(CSplitter* filter, CCritSec* lock);
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  STDMETHODIMP GetClipPath(const WCHAR** path) override;

 private:
  CSplitter* const m_pSplitter;
};

class CSplitter : public CBaseFilter, public IFileSourceFilter, public IMediaCodecQuery {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  explicit CSplitter(LPUNKNOWN outer);
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;
  int GetPinCount() override { return m_bLoaded ? 1 : 0; }
  CBasePin* GetPin(int n) override { return m_bLoaded && n == 0 ? &m_Pin : nullptr; }

  // Opens the clip and offers its first video stream.
  STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetVideoCodec(LPCWSTR path, DWORD* code) override;

  const std::u16string& Path() const { return m_Path; }
  // The loaded stream's type.
  const CMediaType& StreamType() const { return m_StreamType; }

 private:
  CCritSec m_Lock;
  CSplitterPin m_Pin;
  bool m_bLoaded = false;
  std::u16string m_Path;
  CMediaType m_StreamType;
};

class CVideoDecoder;

class CDecoderInputPin : public CBaseInputPin {
 public:
  CDecoderInputPin(CVideoDecoder* filter, CCritSec* lock);
  HRESULT CheckMediaType(const CMediaType* type) override;

 private:
  CVideoDecoder* const m_pDecoder;
};

class CVideoDecoder : public CBaseFilter, public IFrameGrab {
 public:
  static CUnknown* CreateMpeg4H263(LPUNKNOWN outer, HRESULT* phr);
  static CUnknown* CreateH264(LPUNKNOWN outer, HRESULT* phr);
  CVideoDecoder(LPUNKNOWN outer, REFCLSID classId, bool h264);
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_Input : nullptr; }

  STDMETHODIMP GetFrameSize(DWORD* width, DWORD* height) override;
  STDMETHODIMP GrabFirstFrame(DWORD* pixelCount, BYTE* pixels, DWORD* width, DWORD* height, DWORD* result,
                              DWORD code) override;

  bool Accepts(const GUID& subtype) const;

 private:
  CCritSec m_Lock;
  CDecoderInputPin m_Input;
  const bool m_bH264;
};

}  // namespace media
