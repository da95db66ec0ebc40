// Test entry point: each test process gets a device folder of its own,
// removed at the end unless KEEP_TEST_DEVICE is set.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/device.XXXXXX";
  if (!mkdtemp(pattern.data())) return 2;
  setenv("DEVICE_ROOT", pattern.c_str(), 1);
  // Tests draw on the headless screen unless one asks for the window.
  setenv("DEVICE_DISPLAY", "headless", 0);
  // Device local time is the host's; fix it for tests.
  setenv("TZ", "UTC", 1);
  tzset();
  const int rc = RUN_ALL_TESTS();
  if (!getenv("KEEP_TEST_DEVICE")) {
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
  }
  return rc;
}
