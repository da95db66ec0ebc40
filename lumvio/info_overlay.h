// CInfoOverlay: the on-screen overlay of the main window. It writes the
// current resolution, the photos or recording time left, the zoom and a row
// of status icons into the bands above and below the preview. Texts and
// icons come from the resource module by id.
#pragma once

#include "lumvio/settings.h"
#include "platform/base/types.h"

// Loads icon `iconId` of `module` and draws it at `iconSize` pixels
// centred in `rect` (rounded down, never left of or above the rectangle).
void DrawIconCentered(HINSTANCE module, HDC dc, UINT iconId, const RECT* rect, int iconSize);

// Time texts of the top band: the time left as ": mm:ss", or ": h:mm:ss"
// from an hour on; the recorded time always as " h:mm:ss" (negative counts
// as 0). `out` holds `chars` WCHARs and is always terminated.
void FormatTimeLeft(DWORD seconds, WCHAR* out, int chars);
void FormatRecordedTime(int seconds, WCHAR* out, int chars);

class CInfoOverlay {
 public:
  // The bands are the main window's own rectangles; the overlay reads them
  // at every draw and never owns them.
  CInfoOverlay(RECT* topBand, RECT* bottomBand);
  ~CInfoOverlay();
  CInfoOverlay(const CInfoOverlay&) = delete;
  CInfoOverlay& operator=(const CInfoOverlay&) = delete;

  // FALSE for a NULL record.
  BOOL SetSettings(CameraSettings* settings);
  void SetResourceModule(HINSTANCE module);

  // The previews and the photo review: left count, zoom, status icons and
  // resolution.
  void DrawPreview(HDC dc, BOOL mmsSize);
  // Recording: the recorded time instead of the left count.
  void DrawRecording(HDC dc, int recordedSeconds, BOOL mmsSize);
  // Clip review: only the clip's time.
  void DrawReview(HDC dc, int clipSeconds);
  // Deletes the font if there is one; the next draw creates it again.
  void ReleaseFont();

  // Size class of the last draw: 0 for a screen at least 240 pixels wide.
  int SizeClass() const { return m_nSizeClass; }
  // The font made on first use; NULL before and after ReleaseFont.
  HFONT Font() const { return m_hFont; }

 private:
  // Size class from the DC, font made and selected; FALSE when there is
  // nothing to draw with (no DC, settings or bands).
  BOOL BeginDraw(HDC dc);
  void EndDraw(HDC dc);
  void DrawResolution(HDC dc, BOOL mmsSize);
  void DrawLeftCount(HDC dc, BOOL mmsSize);
  void DrawZoom(HDC dc);
  void DrawStatusIcons(HDC dc, BOOL recording);
  void DrawTextIn(HDC dc, const WCHAR* text, RECT rect);
  void DrawIconLeftOf(HDC dc, UINT iconId, const RECT& area);
  const WCHAR* LoadLabel(UINT id);
  int TopRightWidth() const;
  RECT TopRightArea(int width) const;
  int IconSize() const;
  // The MMS video resolution and size limit apply: MMS video mode, or a
  // clip meant for an MMS.
  BOOL VideoMmsRules(BOOL mmsSize) const;

  static constexpr int kTextChars = 260;
  WCHAR m_szText[kTextChars];
  WCHAR m_szLine[kTextChars];
  CameraSettings* m_pSettings;
  int m_nSizeClass;
  HINSTANCE m_hResModule;
  RECT* m_pTopBand;
  RECT* m_pBottomBand;
  HFONT m_hFont;
  int m_nFontClass;    // size class m_hFont was made for; -1 without a font
  HGDIOBJ m_hOldFont;  // the DC's own font while a draw runs
};
