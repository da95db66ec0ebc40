// The media filters of the device: the video and audio encoders, the
// microphone's audio capture filter, the multiplexer that writes ".mp4"
// and ".3gp" clips and reports its progress, the media file splitter that
// tells a clip's video codec, and the video decoders that hand out a clip's
// first picture. Their COM server is MediaFilters.dll.
#pragma once

#include "platform/dshow/dshow.h"

// ---------------------------------------------------------------------------
// Filters.

// Multiplexer and file writer (IFileSinkFilter, IMuxProgress): the file's
// extension picks the container, ".3gp" or else ".mp4".
inline constexpr CLSID CLSID_MediaMuxWriter{0x9F01F446, 0x8EEE, 0x40F0, {0xAE, 0xA3, 0x6F, 0x0A, 0x9B, 0x76, 0x52, 0xB9}};
// MPEG-4 video encoder (clips of video format 1, ".mp4").
inline constexpr CLSID CLSID_Mpeg4VideoEncoder{
    0x92CCEC70, 0x263C, 0x4EE3, {0xB1, 0xBA, 0x31, 0x43, 0x9A, 0x23, 0x30, 0x4E}};
// H.263 video encoder (clips of video format 2, ".3gp"): 128 x 96 and
// 176 x 144 frames.
inline constexpr CLSID CLSID_H263VideoEncoder{
    0xA4E3A85E, 0xA8AA, 0x413C, {0xA5, 0xFD, 0x84, 0x03, 0x4B, 0x91, 0x1F, 0xCC}};
// The microphone: 16-bit mono PCM (IPersistPropertyBag, IAMStreamConfig).
inline constexpr CLSID CLSID_AudioRecord{0xE30629D2, 0x27E5, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}};
// Audio encoder: PCM in, AAC out.
inline constexpr CLSID CLSID_MediaAudioEncoder{
    0x38AFE4CA, 0xFC78, 0x4199, {0xA1, 0xED, 0x5D, 0x9E, 0x65, 0x83, 0x3D, 0xDE}};
// Media file splitter (IFileSourceFilter, IMediaCodecQuery).
inline constexpr CLSID CLSID_MediaFileSplitter{
    0x07CA8887, 0x6BA8, 0x433D, {0xA0, 0xBD, 0x90, 0xE6, 0x89, 0x98, 0xEF, 0x37}};
// MPEG-4 and H.263 video decoder (IFrameGrab).
inline constexpr CLSID CLSID_Mpeg4H263Decoder{
    0x90348CBB, 0xD453, 0x4D8D, {0x34, 0x24, 0x34, 0x93, 0x89, 0x06, 0x33, 0x33}};
// H.264 video decoder (IFrameGrab).
inline constexpr CLSID CLSID_H264Decoder{0x2578CFAC, 0xADC2, 0x4068, {0xA9, 0x9C, 0xD3, 0x4B, 0x6A, 0x00, 0x7D, 0xE6}};

// ---------------------------------------------------------------------------
// Types.

// Compressed video subtypes (FOURCC GUIDs).
inline constexpr GUID MEDIASUBTYPE_MP4V{0x5634504D, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_H263{0x33363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_H264{0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_PCM{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_AAC{0x000000FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID FORMAT_WaveFormatEx{0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

#define WAVE_FORMAT_PCM 1u
#define WAVE_FORMAT_AAC 0x00FFu

// The format block of FORMAT_WaveFormatEx; cbSize bytes of codec data
// follow it. Compressed video formats carry their codec data after the
// VIDEOINFOHEADER in the same way.
#pragma pack(push, 1)
typedef struct tWAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
} WAVEFORMATEX;
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

#ifndef VFW_E_INVALID_FILE_FORMAT
#define VFW_E_INVALID_FILE_FORMAT static_cast<HRESULT>(0x8004022Fu)
#endif

// The codes IMediaCodecQuery answers, as four characters.
#define MEDIA_CODEC_MPEG4 0x6D347673u  // "m4vs"
#define MEDIA_CODEC_H263 0x32363320u   // "263 "
#define MEDIA_CODEC_H264 0x32363420u   // "264 "

// ---------------------------------------------------------------------------
// Interfaces.

inline constexpr IID IID_IFileSourceFilter{0x56A868A6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMuxProgress{0x93FA301D, 0x2DC9, 0x40C6, {0x98, 0xD3, 0x33, 0x56, 0x62, 0x40, 0x20, 0xF2}};
inline constexpr IID IID_IMediaCodecQuery{0x5AB4646A, 0x5ECA, 0x45A8, {0x91, 0xD3, 0xE2, 0xEF, 0xF4, 0x07, 0xC6, 0x29}};
inline constexpr IID IID_IFrameGrab{0xB57D713E, 0x72E4, 0x4756, {0xB8, 0xAA, 0x0D, 0x27, 0x27, 0xF8, 0xA6, 0x87}};

struct IFileSourceFilter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) = 0;
  // The name comes in task memory for the caller to free.
  virtual HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) = 0;
};

// What the multiplexer reports after each piece it has written.
typedef struct {
  DWORD dwSize;          // of this record
  DWORD dwStreams;       // streams being written
  DWORD dwElapsedMs;     // stream time written so far
  DWORD dwBytesWritten;  // file size so far
} MUX_PROGRESS;

// Called on the multiplexer's streaming thread.
typedef void (*MUX_PROGRESS_CALLBACK)(const MUX_PROGRESS* progress, void* user);

struct IMuxProgress : IUnknown {
  // NULL stops the reports.
  virtual HRESULT STDMETHODCALLTYPE SetProgressCallback(MUX_PROGRESS_CALLBACK callback, void* user) = 0;
};

struct IMediaCodecQuery : IUnknown {
  // The code of the clip's first video stream (MEDIA_CODEC_*, or its own
  // four-character tag for other codecs); E_FAIL when the file holds none.
  virtual HRESULT STDMETHODCALLTYPE GetVideoCodec(LPCWSTR path, DWORD* code) = 0;
};

struct IFrameGrab : IUnknown {
  // The size of the pictures of the stream the decoder is connected to.
  virtual HRESULT STDMETHODCALLTYPE GetFrameSize(DWORD* width, DWORD* height) = 0;
  // Decodes the stream's first picture and writes it scaled to *width x
  // *height as a bottom-up 24-bit DIB pixel area (B, G, R; rows padded to
  // 4 bytes) at `pixels`, which holds that many rows; `pixelCount` is
  // *width x *height. *result is 0 on success. `code` is the stream's
  // codec code.
  virtual HRESULT STDMETHODCALLTYPE GrabFirstFrame(DWORD* pixelCount, BYTE* pixels, DWORD* width, DWORD* height,
                                                   DWORD* result, DWORD code) = 0;
};
