// The camera's device-wide settings: one small text file in the device's
// private folder, written aside and renamed into place so that a reader in
// another process never sees half of it.
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/base/utf.h"
#include "platform/devctl/camera.h"
#include "platform/device/device.h"
#include "platform/dshow/camera/camera_driver.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"

namespace pl {

namespace {

constexpr char kSettingName[] = "camera";

std::string SettingPath() { return Device_PrivateDir() + "/" + kSettingName; }

// from_chars leaves `value` untouched when the text does not start with a digit or the number
// exceeds 32 bits, so both cases give 0. Characters after the digits are ignored: "250x" gives
// 250.
uint32_t ParseNumber(const std::string& text) {
  uint32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// A key that is not known is skipped, and a repeated key takes its last value. The flags are true
// for any text but exactly "0", an empty value included.
void ApplyLine(const std::string& key, const std::string& value, CameraSettings* s) {
  if (key == "present") s->present = value != "0";
  if (key == "picture") s->picture = value;
  if (key == "still_delay_ms") s->stillDelayMs = ParseNumber(value);
  if (key == "still_withheld") s->stillWithheld = value != "0";
}

}  // namespace

// A missing file leaves the stream failed, so the loop never runs and the defaults are returned; a
// key absent from the file keeps its default too.
CameraSettings Camera_ReadSettings() {
  CameraSettings settings;
  std::ifstream in(SettingPath(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // The split is at the first '=', so a path may hold more of them: "picture=/a=b.jpg" gives
    // "/a=b.jpg".
    const size_t eq = line.find('=');
    if (eq != std::string::npos) ApplyLine(line.substr(0, eq), line.substr(eq + 1), &settings);
  }
  return settings;
}

bool Camera_WriteSettings(const CameraSettings& s) {
  const std::string path = SettingPath();
  // The process id keeps two processes from writing the same temporary file.
  const std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
  {
    // The block closes the stream before the rename. A failed flush returns early and leaves the
    // earlier settings in place.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << "present=" << (s.present ? 1 : 0) << '\n'
        << "picture=" << s.picture << '\n'
        << "still_delay_ms=" << s.stillDelayMs << '\n'
        << "still_withheld=" << (s.stillWithheld ? 1 : 0) << '\n';
    if (!out.flush()) return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool Camera_IsDevice(const WCHAR* legacyName) {
  return legacyName && EqualsNoCase(legacyName, kCameraLegacyName) && Camera_ReadSettings().present;
}

// The division rounds down, and Camera_FrameStartMs rounds up to match it: frame 1 starts at 67
// ms, since 67 * 15 / 1000 is 1 while 66 * 15 / 1000 is 0.
uint32_t Camera_FrameAt(int64_t deviceMs) {
  return deviceMs <= 0 ? 0 : static_cast<uint32_t>(deviceMs * kCameraFps / 1000);
}

// The first millisecond whose frame number is `frame`.
int64_t Camera_FrameStartMs(uint32_t frame) { return (static_cast<int64_t>(frame) * 1000 + kCameraFps - 1) / kCameraFps; }

}  // namespace pl

// A write replaces the whole file, so the settings are read first to carry the other values over.
void DevCtl_SetCameraPresent(BOOL present) {
  pl::CameraSettings s = pl::Camera_ReadSettings();
  s.present = present != FALSE;
  pl::Camera_WriteSettings(s);
}

BOOL DevCtl_IsCameraPresent() { return pl::Camera_ReadSettings().present ? TRUE : FALSE; }

// A null or empty path selects the synthetic scene. Any other path is checked before the write, so
// a refused file leaves the stored picture unchanged.
BOOL DevCtl_SetCameraPicture(const char* hostPath) {
  pl::CameraSettings s = pl::Camera_ReadSettings();
  const std::string path = hostPath ? hostPath : "";
  if (!path.empty()) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    if (!pl::CameraPicture_CanDecode(path)) {
      SetLastError(ERROR_BAD_FORMAT);
      return FALSE;
    }
  }
  s.picture = path;
  return pl::Camera_WriteSettings(s) ? TRUE : FALSE;
}

// The filter reads the delay when a still is triggered, so a still already armed keeps its due
// time.
void DevCtl_SetStillDelay(DWORD delayMs) {
  pl::CameraSettings s = pl::Camera_ReadSettings();
  s.stillDelayMs = delayMs;
  pl::Camera_WriteSettings(s);
}

void DevCtl_WithholdStill(BOOL withhold) {
  pl::CameraSettings s = pl::Camera_ReadSettings();
  s.stillWithheld = withhold != FALSE;
  pl::Camera_WriteSettings(s);
}

DWORD DevCtl_CameraFrameNumber() { return pl::Camera_FrameAt(pl::Clock_NowMs()); }

BOOL DevCtl_RenderCameraFrame(DWORD frame, LONG width, LONG height, LONG zoom, LONG effect, WORD* pixels,
                              size_t count) {
  if (!pixels || width <= 0 || height <= 0) return FALSE;
  // `count` is in words and the rows are packed without gaps: 176 x 144 needs 25344. The sign
  // checks come first because a negative size would turn huge in the cast.
  if (count < static_cast<size_t>(width) * static_cast<size_t>(height)) return FALSE;
  return pl::Camera_Render(frame, width, height, zoom, effect, pixels, static_cast<size_t>(width)) ? TRUE : FALSE;
}
