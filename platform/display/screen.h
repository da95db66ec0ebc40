// The device's one screen: 16-bit RGB565 pixels, rows top first, in a
// record that every process of the device maps, so that whatever any
// program draws is what every process (a test taking a screenshot, the
// display window) sees.
//
// The screen's profile (its size) is a device setting kept in the private
// folder; the work area is the screen less the shell's title bar at the top
// and its soft-key bar at the bottom.
//
// Internal to the platform library.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace pl {

struct ScreenProfile {
  UINT id;         // DEVCTL_SCREEN_*
  LONG width;      // pixels
  LONG height;     // pixels
  LONG titleBar;   // pixels at the top, drawn by the shell
  LONG softKeys;   // pixels at the bottom, drawn by the shell
  int dotsPerInch;
};

inline constexpr int kScreenBitsPerPixel = 16;

// The profile with id `id`, or nullptr.
const ScreenProfile* ScreenProfile_Find(UINT id);
// The profile now in force on the device.
const ScreenProfile& Screen_Profile();
// Stores the device setting and applies it to the screen at once (which is
// then cleared to black). False for an unknown id or when the setting cannot
// be written.
bool Screen_SetProfile(UINT id);

// The whole screen and the area that top-level windows get by default.
RECT Screen_Bounds();
RECT Screen_WorkArea();

// Exclusive access to the screen's pixels, across the processes of the
// device. While it is held the size cannot change. A writer calls
// MarkChanged so that the display shows the change.
class ScreenAccess {
 public:
  ScreenAccess();
  ~ScreenAccess();
  ScreenAccess(const ScreenAccess&) = delete;
  ScreenAccess& operator=(const ScreenAccess&) = delete;

  // False when the screen could not be mapped (no device folder).
  bool Ok() const { return m_pixels != nullptr; }
  uint16_t* Pixels() const { return m_pixels; }
  LONG Width() const { return m_width; }
  LONG Height() const { return m_height; }
  // The generation as of the start of this access.
  uint64_t Generation() const { return m_generation; }
  void MarkChanged() { m_changed = true; }

 private:
  uint16_t* m_pixels = nullptr;
  LONG m_width = 0;
  LONG m_height = 0;
  uint64_t m_generation = 0;
  bool m_changed = false;
};

// Counts every change of the screen's pixels or size; the display redraws
// when it moves.
uint64_t Screen_Generation();

}  // namespace pl
