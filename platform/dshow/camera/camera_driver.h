// The camera driver of the device: the one camera device ("CAM1:"), its
// device-wide settings (present, picture file, still delay, withheld
// still) and what its sensor sees for a frame number and size.
//
// The capture filter module calls these; they are part of the platform
// library, as a camera driver is part of the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/types.h"

namespace pl {

inline constexpr char16_t kCameraLegacyName[] = u"CAM1:";
inline constexpr char16_t kCameraDeviceKey[] = u"Drivers\\BuiltIn\\Camera";
inline constexpr char16_t kCameraDeviceName[] = u"$device\\CAM1";
inline constexpr int kCameraFps = 15;
inline constexpr int kCameraMinZoom = 1;
inline constexpr int kCameraMaxZoom = 4;
inline constexpr int kCameraEffectCount = 5;  // 0 none, 1 mono, 2 sepia, 3 negative, 4 cool

struct CameraSettings {
  bool present = true;
  std::string picture;  // host path of a JPEG; empty for the synthetic scene
  uint32_t stillDelayMs = 0;
  bool stillWithheld = false;
};

// The device's settings as stored now (defaults when none are stored).
CameraSettings Camera_ReadSettings();
bool Camera_WriteSettings(const CameraSettings& settings);

// Whether `legacyName` names the camera device and the camera is plugged in.
bool Camera_IsDevice(const WCHAR* legacyName);

// The frame number shown at device time `deviceMs`, and the device time at
// which frame `frame` begins.
uint32_t Camera_FrameAt(int64_t deviceMs);
int64_t Camera_FrameStartMs(uint32_t frame);

// What the sensor sees: `width` x `height` RGB565 words, rows top first,
// `strideWords` apart, for the given zoom (1-4) and effect (0-4). The
// picture file of the settings replaces the synthetic scene when it can be
// read. False for sizes that are not positive or controls out of range.
bool Camera_Render(uint32_t frame, int width, int height, int zoom, int effect, uint16_t* pixels,
                   size_t strideWords);

// The picture file decoded, for DevCtl_SetCameraPicture's check.
bool CameraPicture_CanDecode(const std::string& hostPath);

}  // namespace pl
