// A manager with the engine, the libjpeg-backed codecs and the camera
// session, as Pixolet_Init makes it, for driving camera slots directly.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pixolet/session/imx_camera.h"
#include "Pixolet/session/session.h"

namespace camera_test {

class CameraFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A camera session opened on the manager (released by TearDown unless
  // released before).
  ImxSession* OpenCamera();
  void Release(ImxSession* s);
  // ModeSet(160, 120, format, plain) and a file capture of width x height.
  ResultCode Begin(ImxSession* s, int32_t width, int32_t height, PixelFormat format, const std::u16string& path,
                   int32_t singleCall = 1);
  // Registers an encoder of priority 9 that encodes for real but whose
  // release (which finishes the file) answers a write failure.
  void InjectFailingEncoder();

  ComponentManager* manager_ = nullptr;
  ImxSettings settings_ = {0x140000, 1};
  std::vector<ImxSession*> open_;
};

// Host-side helpers on device paths.
std::string ReadDeviceFile(const std::u16string& path);
void WriteDeviceFile(const std::u16string& path, const std::string& bytes);
bool DeviceFileExists(const std::u16string& path);
// Rows of 24-bit B, G, R of one colour.
std::vector<uint8_t> SolidBgr(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r);

}  // namespace camera_test
