// What the Bluetooth devices around the test's device saw and received,
// read through device control.
#pragma once

#include <string>
#include <vector>

#include "platform/devctl/bluetooth.h"
#include "tests/support/test_device.h"

namespace bttest {

// The device's journal, one request a line, oldest first.
inline std::vector<std::string> Journal(const char16_t* address) {
  std::vector<std::string> lines;
  char line[300];
  const UINT count = DevCtl_BluetoothJournal(address, 0, line, sizeof line);
  for (UINT i = 0; i < count; ++i) {
    DevCtl_BluetoothJournal(address, i, line, sizeof line);
    lines.push_back(line);
  }
  return lines;
}

inline bool JournalHas(const char16_t* address, const std::string& entry) {
  for (const std::string& line : Journal(address))
    if (line == entry) return true;
  return false;
}

// The bytes of the object the device received under `name`; empty when
// it has none.
inline std::string Received(const char16_t* address, const char16_t* name) {
  char path[1024];
  return DevCtl_BluetoothReceivedPath(address, name, path, sizeof path) ? testdev::ReadHostFile(path) : "";
}

}  // namespace bttest
