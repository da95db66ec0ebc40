// The multiplexer and file writer: compressed video and audio in, an
// ".mp4" or ".3gp" file out (by the file name's extension). The file is
// created when the filter leaves the stopped state and finished when it
// stops; it holds nothing until the first samples have come. After each
// piece written the progress callback hears the stream time and file size
// so far.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/baseclasses/baseclasses.h"
#include "platform/dshow/media.h"
#include "platform/dshow/media/ff_io.h"

namespace media {

class CMuxWriter;

class CMuxInputPin : public CBaseInputPin {
 public:
  CMuxInputPin(CMuxWriter* filter, CCritSec* lock, LPCWSTR name, bool video);
  HRESULT CheckMediaType(const CMediaType* type) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override { return S_OK; }
  bool IsVideo() const { return m_bVideo; }

 private:
  CMuxWriter* const m_pMux;
  const bool m_bVideo;
};

class CMuxWriter : public CBaseFilter, public IFileSinkFilter, public IMuxProgress {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  explicit CMuxWriter(LPUNKNOWN outer);
  ~CMuxWriter() override;
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;

  STDMETHODIMP SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;
  STDMETHODIMP SetProgressCallback(MUX_PROGRESS_CALLBACK callback, void* user) override;

  HRESULT Write(CMuxInputPin* pin, IMediaSample* sample);

 private:
  struct Pending {
    int stream;
    std::vector<uint8_t> data;
    REFERENCE_TIME start;
    bool key;
  };
  // The streams once every connected input has delivered; false when the
  // file cannot be started.
  bool StartFile();
  bool AddStream(CMuxInputPin* pin);
  HRESULT WritePacket(const Pending& p);
  void Report();
  void Finish();
  int StreamOf(CMuxInputPin* pin) const;

  CCritSec m_Lock;
  CMuxInputPin m_Video;
  CMuxInputPin m_Audio;
  std::u16string m_FileName;

  std::mutex m_ReportLock;  // one progress report at a time
  std::mutex m_WriteLock;   // everything below
  DeviceIo m_Io;
  AVFormatContext* m_pFormat = nullptr;
  bool m_bOpen = false;      // the file exists and takes samples
  bool m_bStarted = false;   // its header is written
  bool m_bFailed = false;    // a write failed: the rest is dropped
  bool m_bSeenVideo = false;
  bool m_bSeenAudio = false;
  std::vector<Pending> m_Pending;
  int m_VideoStream = -1;
  int m_AudioStream = -1;
  int64_t m_LastDts[2] = {INT64_MIN, INT64_MIN};
  REFERENCE_TIME m_Elapsed = 0;
  MUX_PROGRESS_CALLBACK m_pCallback = nullptr;
  void* m_pUser = nullptr;
};

}  // namespace media
